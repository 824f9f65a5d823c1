// Transferable keys as the object reader groups them (RFC 9580 §10.1, §10.2): a secret key ring
// (its secret keys, primary first, and the public subkeys held apart) and a public key ring;
// and the secret keyring collection read from a raw, unarmored keyring file, with its rings
// indexed by primary key ID. User IDs, attributes, signatures and trust packets are parsed with
// a ring and dropped.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/packets/key_packets.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::openpgp {

class SecretKeyRing {
  public:
    // keys: the primary key first, then the secret subkeys in file order; never empty.
    SecretKeyRing(std::vector<SecretKeyPacket> keys, std::vector<PublicKeyPacket> publicSubkeys)
        : keys_(std::move(keys)), publicSubkeys_(std::move(publicSubkeys)) {}

    std::uint64_t keyId() const { return keys_.front().keyId; }

    const SecretKeyPacket& primaryKey() const { return keys_.front(); }

    // Primary key, then the secret subkeys, in file order; unusable keys among them.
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

    // The first secret key with this fingerprint, or null.
    const SecretKeyPacket* findSecretKey(std::span<const std::uint8_t> fingerprint) const {
        for (const SecretKeyPacket& k : keys_) {
            if (!k.fingerprint.empty() && std::ranges::equal(k.fingerprint, fingerprint)) {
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

class SecretKeyRingCollection {
  public:
    // An empty collection.
    SecretKeyRingCollection() = default;

    // Reads the file to its end. The file's octets are held in wiped memory while they are
    // parsed, since unprotected keys are stored in the clear. A key of a version or algorithm
    // this reader does not know is held as an unusable key, not refused. Throws an OpenPGP
    // failure: "invalid header encountered" (an armored file among others), "unknown object in
    // stream: N" for a packet that starts no object, "secret key ring expected, found K" for
    // another kind of object, the signature texts of keyring mode, "truncated packet body" for
    // a known key whose fields do not fit; failures of reading pass through unchanged.
    static SecretKeyRingCollection read(io::InputStream& file);

    // The rings in file order of each primary key ID's first occurrence; a later ring with the
    // same primary key ID has replaced the earlier one in its place.
    const std::vector<SecretKeyRing>& rings() const { return rings_; }

    std::vector<SecretKeyRing>::const_iterator begin() const { return rings_.begin(); }

    std::vector<SecretKeyRing>::const_iterator end() const { return rings_.end(); }

    std::size_t size() const { return rings_.size(); }

    bool empty() const { return rings_.empty(); }

    // The ring whose primary key has this key ID, or null.
    const SecretKeyRing* findRing(std::uint64_t primaryKeyId) const;

    // Takes in the rings of a collection read after this one (the next armor block of the same
    // file), as if they had come later in one file.
    void addAll(SecretKeyRingCollection later);

  private:
    void add(SecretKeyRing ring);

    std::vector<SecretKeyRing> rings_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace platform::openpgp
