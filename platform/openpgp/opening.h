// Opening a public-key entry with a private key: session key recovery (session_key.h), then
// the encrypted data opened with the session key (encrypted_data.h).
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/encrypted_data.h"
#include "platform/openpgp/packets/key_packets.h"
#include "platform/openpgp/private_key.h"
#include "platform/openpgp/session_key.h"

#include <memory>

namespace platform::openpgp {

// recoverSessionKey, then openEncryptedData: reads from data.body only after the session key
// has been recovered and checked.
std::unique_ptr<DecryptedData> openEntry(const PublicKeyEntry& entry,
                                         const PrivateKey& key,
                                         EncryptedData& data);

}  // namespace platform::openpgp
