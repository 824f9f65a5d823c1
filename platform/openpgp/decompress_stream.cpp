#include "platform/openpgp/decompress_stream.h"

#include "platform/failure.h"
#include "platform/openpgp/bunzip2_stream.h"
#include "platform/openpgp/inflate_stream.h"

#include <string>

namespace platform::openpgp {

std::unique_ptr<io::InputStream> openDecompressed(std::uint8_t algorithm,
                                                  std::unique_ptr<io::InputStream> compressed) {
    switch (algorithm) {
        case 0:
            return compressed;
        case 1:
            return openInflater(DeflateFormat::Raw, std::move(compressed));
        case 2:
            return openInflater(DeflateFormat::Zlib, std::move(compressed));
        case 3:
            return openBunzip2(std::move(compressed));
        default:
            throw Failure(FailureKind::OpenPgp,
                          "can't recognise compression algorithm: " + std::to_string(algorithm));
    }
}

}  // namespace platform::openpgp
