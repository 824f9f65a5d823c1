// Reading a multipart content into its body parts (RFC 2046 section 5.1.1).
//
// The delimiter is "--" + boundary. Lines (ending at LF, CR or CR LF) are compared with it after
// the SP and HT at their end are removed. Lines before the first delimiter line are the preamble;
// each delimiter line begins a body part, the close delimiter (delimiter + "--") ends the last,
// and the line break before a delimiter line belongs to the delimiter. A missing close delimiter
// is accepted: the last part then runs to the end. Body parts are views of the content.
#pragma once

#include "platform/mime/body_part.h"
#include "platform/mime/part_allowance.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mime {

// The work of one read, for tests that hold the scan linear in the content's size whatever the
// boundary's length: the octets that the line and delimiter searches examined, counting each
// search's whole delimiter once (memmem reads it to prepare).
struct MultipartScanWork {
    std::size_t octetsExamined = 0;
};

// Handed each body part's octets, header block and content, in order.
using PartVisitor = std::function<void(std::span<const std::uint8_t>)>;

// The body parts of `content` one at a time, as readMultipart finds them: each is handed to
// `visit` before the next is looked for, so that nothing of the parts is held. Throws as
// readMultipart does, and what `visit` throws.
void forEachPart(std::span<const std::uint8_t> content,
                 std::optional<std::string_view> boundary,
                 const PartVisitor& visit,
                 MultipartScanWork* work = nullptr);

// The body parts of `content`. Without a boundary, the first line that begins with "--" and is
// longer than two characters is the first delimiter line, except that a line of more than four
// characters made only of "-" is passed over. Throws the MIME failure "Missing start boundary"
// when no delimiter line comes before the end or a close delimiter comes first. `work`, when
// given, receives the count of octets examined; with `parts`, each body part takes one of it
// as it is found.
std::vector<BodyPart> readMultipart(std::span<const std::uint8_t> content,
                                    std::optional<std::string_view> boundary,
                                    MultipartScanWork* work = nullptr,
                                    PartAllowance* parts = nullptr);

// The first body part of `content`, the one readMultipart gives first, found without looking
// for the parts after it: the delimiter line that ends it is the last line searched. Throws as
// readMultipart does; no part after the first can make it fail.
BodyPart readFirstPart(std::span<const std::uint8_t> content,
                       std::optional<std::string_view> boundary,
                       MultipartScanWork* work = nullptr);

// A multipart read from content on first demand; the content must outlive it.
class MultipartReader {
  public:
    // `boundary` as a content type's parameter() gives it; none for a type without one. With
    // `parts`, which must outlive the reader, each body part takes one of it.
    MultipartReader(std::span<const std::uint8_t> content,
                    std::optional<std::string_view> boundary,
                    PartAllowance* parts = nullptr)
        : content_(content), allowance_(parts) {
        if (boundary) {
            boundary_.emplace(*boundary);
        }
    }

    // The number of body parts; reads the content on the first call (see readMultipart).
    std::size_t count() { return parts().size(); }

    // The part at `index`, which must be below count().
    const BodyPart& part(std::size_t index) { return parts()[index]; }

    const std::vector<BodyPart>& parts();

  private:
    std::span<const std::uint8_t> content_;
    PartAllowance* allowance_;
    std::optional<std::string> boundary_;
    std::optional<std::vector<BodyPart>> parts_;  // read on first demand
};

}  // namespace platform::mime
