// Transferable keys as the object reader groups them (RFC 4880 §11.1, §11.2): a secret key
// ring (its secret keys, primary first, and the public subkeys held apart) and a public key
// ring. User IDs, attributes, signatures and trust packets are parsed with a ring and dropped.
#pragma once

#include "platform/openpgp/packets/key_packet_parser.h"
#include "platform/openpgp/packets/key_packets.h"

#include <cstdint>
#include <vector>

namespace platform::openpgp {

class SecretKeyRing {
  public:
    // keys: the primary key first, then the secret subkeys in file order; never empty.
    SecretKeyRing(std::vector<SecretKeyPacket> keys, std::vector<PublicKeyPacket> publicSubkeys)
        : keys_(std::move(keys)), publicSubkeys_(std::move(publicSubkeys)) {}

    std::uint64_t keyId() const { return keys_.front().keyId; }

    const SecretKeyPacket& primaryKey() const { return keys_.front(); }

    // Primary key, then the secret subkeys, in file order.
    const std::vector<SecretKeyPacket>& secretKeys() const { return keys_; }

    // The first secret key with this key ID, or null.
    const SecretKeyPacket* findSecretKey(std::uint64_t keyId) const {
        for (const SecretKeyPacket& k : keys_) {
            if (k.keyId == keyId) {
                return &k;
            }
        }
        return nullptr;
    }

    // Public subkeys (tag 14) found inside the ring: never candidates for decryption.
    const std::vector<PublicKeyPacket>& publicSubkeys() const { return publicSubkeys_; }

  private:
    std::vector<SecretKeyPacket> keys_;
    std::vector<PublicKeyPacket> publicSubkeys_;
};

class PublicKeyRing {
  public:
    // keys: the primary key first, then the subkeys.
    explicit PublicKeyRing(std::vector<PublicKeyPacket> keys) : keys_(std::move(keys)) {}

    std::uint64_t keyId() const { return keys_.front().keyId; }

    const std::vector<PublicKeyPacket>& keys() const { return keys_; }

  private:
    std::vector<PublicKeyPacket> keys_;
};

}  // namespace platform::openpgp
