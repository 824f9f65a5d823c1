// Unlocking secret keys with a passphrase (RFC 4880 §5.5.3, §3.7).
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/packets/key_packets.h"
#include "platform/openpgp/private_key.h"

#include <memory>
#include <string_view>

namespace platform::openpgp {

class Unlocker {
  public:
    explicit Unlocker(std::string_view passphrase);
    // The private key, or null for a key whose stored secret material is empty (a stub).
    // Throws an OpenPGP failure with the texts of the unlocking rules.
    std::unique_ptr<PrivateKey> unlock(const SecretKeyPacket& key) const;

  private:
    crypto::SecretBytes passphrase_;
};

}  // namespace platform::openpgp
