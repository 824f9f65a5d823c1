// The payload loop behind decryption (RFC 4880 §11.3) over a decrypted-data stream given
// directly: literal data, one-pass signatures, signatures, compressed data nested up to the
// filter's limit, and whatever has no place in a payload.
#include "fuzz/decryptor_access.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/plain_decrypted_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DecryptorFuzzAccess::startUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        fuzz::PlainDecryptedData decrypted(octets, chunk);
        platform::io::ByteBuffer plaintext;
        std::vector<platform::openpgp::Signature> signatures;
        DecryptorFuzzAccess::readPayload(decrypted, plaintext, signatures);
    });
}
