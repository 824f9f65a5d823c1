// The secret keyring collection (transferable secret keys, RFC 4880 §11.2) read from a raw,
// unarmored keyring file, with its rings indexed by primary key ID.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/key_ring.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace platform::openpgp {

class SecretKeyRingCollection {
  public:
    // An empty collection.
    SecretKeyRingCollection() = default;

    // Reads the file to its end. The file's octets are held in wiped memory while they are
    // parsed, since unprotected keys are stored in the clear. Throws an OpenPGP failure:
    // "invalid header encountered" (an armored file among others), "unknown object in stream:
    // N" for a packet that starts no object, "secret key ring expected, found K" for another
    // kind of object, "unknown PGP public key algorithm encountered", the signature texts of
    // keyring mode; failures of reading pass through unchanged.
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

  private:
    void add(SecretKeyRing ring);

    std::vector<SecretKeyRing> rings_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace platform::openpgp
