// Packet framing and the object reader (RFC 4880 §4.2, §11): every object of a packet stream,
// literal content read through, compressed data opened and read as packets again, signatures
// encoded and parsed back.
#include "fuzz/fuzz_support.h"
#include "platform/openpgp/object_reader.h"
#include "platform/openpgp/packets/signature.h"

namespace {

using platform::openpgp::ObjectKind;

// The filter nests no deeper than this either; a few levels reach every decompressor.
constexpr int kMaxDepth = 4;
// Objects read from one stream: a bound on run time, not on what the reader accepts.
constexpr int kMaxObjects = 4096;

void readObjects(std::unique_ptr<platform::io::InputStream> source, std::size_t chunk, int depth) {
    platform::openpgp::ObjectReader reader(std::move(source));
    for (int count = 0; count < kMaxObjects; ++count) {
        std::optional<platform::openpgp::Object> object = reader.next();
        if (!object) {
            return;
        }
        switch (object->kind()) {
            case ObjectKind::LiteralData:
                fuzz::drainCounting(object->literalContent(), chunk);
                break;
            case ObjectKind::CompressedData:
                if (depth < kMaxDepth) {
                    readObjects(object->compressedData().open(), chunk, depth + 1);
                }
                break;
            case ObjectKind::SignatureGroup:
                for (const platform::openpgp::Signature& signature : object->signatures()) {
                    std::vector<std::uint8_t> packet = signature.encoded();
                    platform::openpgp::Signature again = platform::openpgp::Signature::parse(
                        signature.body(), platform::openpgp::SignatureMode::Payload);
                    if (again.hashAlgorithm() != signature.hashAlgorithm() ||
                        packet.size() < signature.body().size()) {
                        std::abort();
                    }
                }
                break;
            case ObjectKind::EncryptedDataList: {
                platform::openpgp::EncryptedDataList& list = object->encryptedDataList();
                (void)list.entries.size();
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded(
        [&] { readObjects(std::make_unique<fuzz::TrickleInput>(octets, chunk), chunk, 0); });
}
