// The ASCII armor reader (RFC 4880 §6.2) under short reads, and the armor writer's output read
// back.
#include "fuzz/fuzz_support.h"
#include "platform/openpgp/armor_reader.h"
#include "platform/openpgp/armor_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        fuzz::guarded([&] {
            // Octets decoded ahead of a fault may go with it: the fault fails the message.
            fuzz::decodeTwoWays<platform::openpgp::ArmorReader>(
                octets, chunk, fuzz::Agreement::UpToFailure);
        });
        fuzz::VectorOutput armored;
        platform::openpgp::ArmorWriter writer(armored);
        writer.write(octets);
        writer.close();
        fuzz::Drained back =
            fuzz::decodeTwoWays<platform::openpgp::ArmorReader>(armored.octets, chunk);
        if (back.failure ||
            !std::equal(back.octets.begin(), back.octets.end(), octets.begin(), octets.end())) {
            std::abort();  // written armor that does not read back
        }
    });
}
