// The encrypted data packet that follows a run of session key packets, and its opening with a
// recovered session key: a symmetrically encrypted data packet (tag 9, RFC 4880 §5.7), a
// symmetrically encrypted integrity protected data packet (tag 18) of version 1 (CFB and a
// modification detection code, RFC 9580 §5.13.1) or version 2 (AEAD chunks, §5.13.2), or the
// AEAD encrypted data packet (tag 20, version 1) that GnuPG 2.3+ and RNP write.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/session_key.h"
#include "platform/openpgp/wire_names.h"

#include <memory>
#include <vector>

namespace platform::openpgp {

struct EncryptedData {
    PacketTag tag = PacketTag::SymmetricallyEncryptedData;  // 9, 18 or 20
    // The whole packet body (for tags 18 and 20 beginning with its version octet), packet
    // framing (partial lengths, indeterminate length) already removed. Read lazily by whoever
    // opens it.
    std::unique_ptr<io::InputStream> body;
    // The fixed fields at the body's head (version, algorithms, salt or IV) once an opening
    // attempt has read them; a failed attempt leaves body and head for the next key.
    std::vector<std::uint8_t> head = {};
};

// The decrypted-data stream and the check that completes it.
class DecryptedData {
  public:
    virtual ~DecryptedData() = default;
    // The plaintext packets: without the random prefix and the held-back modification
    // detection code packet (tag 18 version 1); only chunks whose tag matched (AEAD).
    virtual io::InputStream& stream() = 0;
    // The integrity rule, stated once: whether the packet kind protects what it holds.
    // True for tags 18 and 20; false for tag 9, whose ciphertext can be changed to change its
    // plaintext undetected: the EFAIL exposure (CVE-2017-17688). The caller refuses
    // unprotected data once the key choice is settled, so that such a message is reported,
    // not passed over as one for another key. Data stored under algorithm 0 inside tag 18 is
    // taken as the sender stored it: nothing is encrypted, so there is no secret for a
    // changed ciphertext to leak and no MDC to check.
    virtual bool integrityProtected() const = 0;

    // Whether stream() passes its data on a checked block at a time (the MDC's buffer, AEAD
    // chunks), so that what it gives before a failure does not depend on how much each read
    // asks for: then it can be read ahead of its reader on another thread (io::ReadAhead)
    // without changing what the reader sees.
    virtual bool readsInBlocks() const { return false; }

    // Drains the rest of the decrypted data and completes its check: the MDC's SHA-1 and
    // header (tag 18 version 1), every chunk's tag and the final tag (AEAD). Throws an OpenPGP
    // failure on a mismatch. A no-op for unprotected and unencrypted data.
    virtual void verify() = 0;
};

// Throws an OpenPGP failure: "cannot recognise cipher"; "unsupported encrypted data version:
// N" for a tag 18 version other than 1 or 2 and a tag 20 version other than 1; "unsupported
// AEAD algorithm: N"; "unsupported AEAD chunk size: N" for a chunk size octet above 16 (SEIPD
// version 2) or 21 (tag 20); "session key without cipher for encrypted data that names none"
// for a version 6 entry's key on other than SEIPD version 2 data; "Exception starting
// decryption" with the cause attached for a key the cipher rejects and data shorter than its
// fixed fields. Later reads of the stream fail "authentication tag mismatch" (AEAD) for any
// tag that does not match, truncation included.
std::unique_ptr<DecryptedData> openEncryptedData(const SessionKey& session, EncryptedData& data);

}  // namespace platform::openpgp
