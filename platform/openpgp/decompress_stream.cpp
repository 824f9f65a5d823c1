#include "platform/openpgp/decompress_stream.h"

#include "platform/core/failure.h"
#include "platform/openpgp/bunzip2_stream.h"
#include "platform/openpgp/inflate_stream.h"

#include <string>

namespace platform::openpgp {

std::unique_ptr<io::InputStream> openDecompressed(CompressionAlgorithm algorithm,
                                                  std::unique_ptr<io::InputStream> compressed) {
    switch (algorithm) {
        case CompressionAlgorithm::Uncompressed:
            return compressed;
        case CompressionAlgorithm::Zip:
            return openInflater(DeflateFormat::Raw, std::move(compressed));
        case CompressionAlgorithm::Zlib:
            return openInflater(DeflateFormat::Zlib, std::move(compressed));
        case CompressionAlgorithm::Bzip2:
            return openBunzip2(std::move(compressed));
    }
    throw Failure(FailureKind::OpenPgp,
                  "can't recognise compression algorithm: " + std::to_string(wireOctet(algorithm)));
}

}  // namespace platform::openpgp
