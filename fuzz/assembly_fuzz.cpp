// The result assembly (RFC 3156 §5, RFC 1847) over a fuzzed plaintext and signature list, taken
// from a decrypted payload through the payload loop, behind a fixed encrypted message's headers.
#include "fuzz/decryptor_access.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/plain_decrypted_data.h"
#include "platform/io/memory_input.h"

#include <string_view>

namespace {

constexpr std::string_view kMessage =
    "Return-Path: <alice@example.org>\r\n"
    "From: Alice <alice@example.org>\r\n"
    "To: Bob <bob@example.org>\r\n"
    "Subject: fuzz\r\n"
    "Message-ID: <fuzz@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n"
    " boundary=\"b\"\r\n"
    "Content-Description: encrypted\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: application/pgp-encrypted\r\n"
    "\r\n"
    "Version: 1\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "-----BEGIN PGP MESSAGE-----\r\n"
    "-----END PGP MESSAGE-----\r\n"
    "--b--\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DecryptorFuzzAccess::startUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    fuzz::guarded([&] {
        fuzz::PlainDecryptedData decrypted(octets, chunk);
        platform::io::MemoryInput in(kMessage);
        Decryptor::DecryptedMessage result(in);
        std::vector<platform::openpgp::Signature> signatures;
        if (!DecryptorFuzzAccess::readPayload(decrypted, result, signatures)) {
            return;
        }
        if (DecryptorFuzzAccess::assemble(result, signatures)) {
            fuzz::writeResult(result);
        }
    });
    return 0;
}
