// The PGP/MIME decryption filter (RFC 3156): reads one encrypted message on standard input,
// decrypts it with the invoking user's secret keyring and writes the decrypted message to
// standard output, as multipart/signed with the signatures in one armored block when the
// payload was signed.
#pragma once

#include "filter/plaintext_facts.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/input_stream.h"
#include "platform/mime/content_type.h"
#include "platform/mime/part_allowance.h"
#include "platform/mime/structure_scan.h"
#include "platform/openpgp/chunk_allowance.h"
#include "platform/openpgp/keyring.h"
#include "platform/openpgp/object_reader.h"
#include "platform/openpgp/opening.h"
#include "platform/openpgp/packets/signature.h"

#include <cstdint>
#include <memory>
#include <vector>

class Decryptor {
  public:
    // The process entry. A single argument --version, --help or --list-keys runs that option;
    // any other arguments are ignored. The result is the exit status: 0 when the decrypted
    // message was written (the one write of the run, then standard output is closed), 1
    // otherwise.
    static int main(int argc, char** argv);

    // How much work a message may make: past each limit the message fails with a report that
    // names it. Tests set smaller ones to reach them with small messages.
    struct Limits {
        std::uint64_t chunks = platform::openpgp::kMaxMessageChunks;
        // Body parts of the input message and the decrypted entity together.
        std::size_t bodyParts = platform::mime::kMaxBodyParts;
        int multipartDepth = platform::mime::kMaxMultipartDepth;
        // Private-key operations of key selection's pass 2 (the wildcard entries).
        int keyTrials = kMaxKeyTrials;
    };

    static constexpr int kMaxKeyTrials = 64;

    // Nothing is read yet: the keyring is read only for a message that is PGP/MIME.
    Decryptor() = default;

    explicit Decryptor(const Limits& limits) : limits_(limits) {}

    // Reads the secret keyring ($HOME/.gnupg/secring.gpg) into skrc unless it has been read
    // already; decrypt calls it once the message is known to be PGP/MIME.
    void loadKeyring();

    class DecryptedMessage;

    // The decrypted message, assembled and gathered for the one write; none for a message it
    // cannot decrypt. Writes nothing. Everything else that goes wrong is thrown.
    [[nodiscard]] std::unique_ptr<DecryptedMessage> decrypt(platform::io::InputStream& in);

    class ByteArrayDataSource;
    class MyCommandMap;
    class StableIdMessage;

  private:
    // The fuzz targets (fuzz/) drive the payload loop and the result assembly directly.
    friend struct DecryptorFuzzAccess;
    using CopyBuffer = std::unique_ptr<std::uint8_t[]>;

    static constexpr bool WORKAROUND = true;
    static const platform::mime::ContentType multipart;
    static const platform::mime::ContentType multipart_encrypted;
    static const platform::mime::ContentType application_pgpencrypted;
    static const platform::mime::ContentType application_octetstream;

    static void startUp();

    // Moves everything `in` gives to `out`: into the memory `out` lends (spare()) when it lends
    // some, otherwise through `buffer` (65536 octets, made when first needed); returns the
    // buffer. Neither stream is closed.
    static CopyBuffer copy(platform::io::InputStream& in,
                           platform::io::OutputStream& out,
                           CopyBuffer buffer);

    // The steps of decrypt.
    // The input message's body parts take one each of `parts`.
    [[nodiscard]] std::unique_ptr<platform::openpgp::ObjectReader> recognise(
        StableIdMessage& message, platform::mime::PartAllowance& parts) const;
    [[nodiscard]] std::unique_ptr<platform::openpgp::DecryptedData> selectKey(
        platform::openpgp::ObjectReader& objects) const;
    [[nodiscard]] std::unique_ptr<platform::openpgp::DecryptedData> openList(
        platform::openpgp::EncryptedDataList& list) const;
    // The literal data joined into `plaintext`, which fails past `ceiling` octets. With
    // `readAheadInto`, the buffer behind `plaintext` (a large message), the decrypted data is
    // read ahead on a second thread where that gives the same result, and that thread also
    // faults in the buffer's fresh pages ahead of the writes. The payload's chunks are counted
    // in `chunks` when given (the message's allowance), else in an allowance of their own.
    // With `structure`, the plaintext's MIME structure is read as it grows, so that past a limit
    // of it the message fails before the rest is decrypted; with `facts` too, those of a signed
    // payload are gathered on the way as far as they can be (PlaintextFacts::finish does the rest).
    [[nodiscard]] static bool readPayload(
        platform::openpgp::DecryptedData& decrypted,
        platform::io::ByteBuffer& plaintext,
        std::vector<platform::openpgp::Signature>& signatures,
        std::size_t ceiling,
        platform::io::ByteBuffer* readAheadInto = nullptr,
        std::shared_ptr<platform::openpgp::ChunkAllowance> chunks = nullptr,
        platform::mime::StructureScan* structure = nullptr,
        filter::PlaintextFacts* facts = nullptr);
    // Builds the result from result.message and result.plaintext into result.entity and
    // result.output, signed with those of the payload's signatures that a reader can verify;
    // false when they cannot be described by one micalg value.
    [[nodiscard]] static bool assemble(
        DecryptedMessage& result,
        const std::vector<platform::openpgp::Signature>& payloadSignatures);

    platform::openpgp::SecretKeyRingCollection skrc;
    bool keyringLoaded = false;
    Limits limits_;
};
