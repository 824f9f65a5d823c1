// Content-Type field values (RFC 2045 §5.1): parsing, then formatting and parsing again, which
// must give the same type, subtype and parameters.
#include "fuzz/fuzz_support.h"
#include "platform/mime/content_type.h"
#include "platform/mime/header_list.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view value = fuzz::text(fuzz::Octets(data, size));
    return fuzz::guarded([&] {
        platform::mime::ContentType type = platform::mime::ContentType::parse(value);
        (void)type.match(std::optional<std::string_view>(value));
        (void)type.parameter("boundary");
        std::string formatted = type.format();
        platform::mime::ContentType again = platform::mime::ContentType::parse(formatted);
        if (!platform::mime::equalsIgnoreCase(again.primaryType(), type.primaryType()) ||
            !platform::mime::equalsIgnoreCase(again.subType(), type.subType())) {
            std::abort();  // a formatted type that reads back as another
        }
        for (const auto& [name, parameterValue] : type.parameters().entries()) {
            if (again.parameter(name) != std::optional<std::string_view>(parameterValue)) {
                std::abort();
            }
        }
    });
}
