// Opening a public-key entry with a private key: session key recovery (session_key.h) and the
// symmetric decryption of the encrypted data packet (RFC 4880 §5.1, §5.7, §5.13, §13.9).
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/encrypted_data.h"
#include "platform/openpgp/packets/key_packets.h"
#include "platform/openpgp/private_key.h"
#include "platform/openpgp/session_key.h"

#include <memory>

namespace platform::openpgp {

// The decrypted-data stream and, for integrity protected data, the check of its modification
// detection code.
class DecryptedData {
  public:
    virtual ~DecryptedData() = default;
    // The plaintext packets, without the random prefix and (tag 18) without the held-back
    // 22-octet modification detection code packet.
    virtual io::InputStream& stream() = 0;
    // False for tag 9 data and for symmetric algorithm 0 inside tag 9.
    virtual bool integrityProtected() const = 0;
    // Tag 18: drains the rest of the decrypted data and compares the SHA-1 and the 0xD3 0x14
    // header; throws an OpenPGP failure on a mismatch. A no-op otherwise.
    virtual void verify() = 0;
};

// recoverSessionKey, then openEncryptedData: reads from data.body only after the session key
// has been recovered and checked.
std::unique_ptr<DecryptedData> openEntry(const PublicKeyEntry& entry,
                                         const PrivateKey& key,
                                         EncryptedData& data);

// The encrypted data opened with a recovered session key. Throws an OpenPGP failure with the
// opening texts ("cannot recognise cipher", "Exception starting decryption", ...).
std::unique_ptr<DecryptedData> openEncryptedData(const SessionKey& session, EncryptedData& data);

}  // namespace platform::openpgp
