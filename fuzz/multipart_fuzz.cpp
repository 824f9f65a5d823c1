// The multipart reader (RFC 2046 §5.1.1) with and without a boundary, and each body part's
// headers and decoded content. Input: a length octet, that many boundary octets (a length of
// 0 reads without a boundary), then the content.
#include "fuzz/fuzz_support.h"
#include "platform/mime/body_part.h"
#include "platform/mime/multipart_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    std::optional<std::string> boundary;
    if (!octets.empty()) {
        std::size_t length = std::min<std::size_t>(octets[0], octets.size() - 1);
        if (length != 0) {
            boundary = std::string(fuzz::text(octets.subspan(1, length)));
        }
        octets = octets.subspan(1 + length);
    }
    return fuzz::guarded([&] {
        platform::mime::MultipartReader reader(octets, boundary);
        for (std::size_t i = 0; i < reader.count(); ++i) {
            const platform::mime::BodyPart& part = reader.part(i);
            const auto* begin = part.content().data();
            if (!part.content().empty() &&
                (begin < octets.data() ||
                 begin + part.content().size() > octets.data() + octets.size())) {
                std::abort();  // a part that is not a view of the content
            }
            (void)part.contentType();
            fuzz::guarded([&] {
                std::unique_ptr<platform::io::InputStream> decoded = part.openDecodedContent();
                fuzz::drainCounting(*decoded, chunk);
            });
        }
    });
}
