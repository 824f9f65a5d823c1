// A MIME entity nested in `levels` multipart/mixed entities, one part each, with the boundaries
// b0 (innermost) to b<levels-1>: the shape of the nesting limit's tests in every layer. Header
// only, so that the MIME tests, which link no support library, share it too.
#pragma once

#include <string>

namespace testsupport {

inline std::string nestedMultipart(int levels, const std::string& inner) {
    std::string entity = inner;
    for (int i = 0; i < levels; ++i) {
        std::string b = "b" + std::to_string(i);
        entity = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" +
                 entity + "\r\n--" + b + "--\r\n";
    }
    return entity;
}

}  // namespace testsupport
