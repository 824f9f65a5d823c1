// Header blocks and whole messages (RFC 5322 §2.2, RFC 2045 §3): the block reader over octets,
// the line reader over a stream with short reads, and the message reader with the header
// access the filter uses; the addresses of the whole input read as an address list (§3.4).
#include "fuzz/fuzz_support.h"
#include "platform/io/memory_input.h"
#include "platform/mime/address_list.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/mime_message.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        platform::mime::HeaderBlock block = platform::mime::readHeaderBlock(octets);
        if (block.end > octets.size()) {
            std::abort();
        }
        (void)block.headers.first("Content-Type");
        (void)block.headers.joined("version", " ");

        fuzz::TrickleInput lines(octets, chunk);
        platform::mime::HeaderList read = platform::mime::readHeaderLines(lines);
        (void)read.first("Message-ID");

        fuzz::TrickleInput whole(octets, chunk);
        platform::mime::MimeMessage message(whole);
        (void)message.contentType();
        (void)message.content();
        message.headers().remove("Content-Type");
        message.headers().set("Message-Id", std::optional<std::string>("<fuzz@example>"));

        // A set: sorted, each once, never empty, no upper-case ASCII letter.
        if (auto addresses = platform::mime::addrSpecSet(fuzz::text(octets))) {
            if (!std::is_sorted(addresses->begin(), addresses->end()) ||
                std::adjacent_find(addresses->begin(), addresses->end()) != addresses->end()) {
                std::abort();
            }
            for (const std::string& address : *addresses) {
                if (address.empty() || std::any_of(address.begin(), address.end(), [](char c) {
                        return c >= 'A' && c <= 'Z';
                    })) {
                    std::abort();
                }
            }
        }
    });
}
