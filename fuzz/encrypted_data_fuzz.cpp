// Opening encrypted data with a fixed session key (RFC 9580 §5.13; the AEAD encrypted data
// packet, tag 20), the decrypted stream read through with a fuzzed read size and verified.
// The first octet picks the packet (bit 0: tag 18, else tag 20) and the key (bit 1: a version 6
// entry's key, which names no cipher; else a version 3 AES-128 key), the second the read size;
// the rest is the packet body. The seeds (fuzz/seeds/make-encrypted-data.py) are packets made
// for this key, so that mutations reach the chunk and tag logic behind the fixed fields.
#include "fuzz/fuzz_support.h"
#include "platform/openpgp/encrypted_data.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::openpgp;
    if (size < 2) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::size_t chunk = std::size_t{data[1]} + 1;
    fuzz::Octets body(data + 2, size - 2);
    return fuzz::guarded([&] {
        std::array<std::uint8_t, 16> key{};
        key.fill(0x5A);
        SessionKey session;
        if ((choice & 2) == 0) {
            session.algorithm = SymmetricAlgorithm::Aes128;
        }
        session.key = platform::crypto::SecretBytes(key);
        EncryptedData encrypted;
        encrypted.tag = (choice & 1) != 0 ? PacketTag::SymmetricallyEncryptedIntegrityProtectedData
                                          : PacketTag::AeadEncryptedData;
        encrypted.body = std::make_unique<fuzz::TrickleInput>(body, chunk);
        std::unique_ptr<DecryptedData> opened = openEncryptedData(session, encrypted);
        fuzz::drainCounting(opened->stream(), chunk);
        opened->verify();
    });
}
