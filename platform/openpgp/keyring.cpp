#include "platform/openpgp/keyring.h"

#include "platform/core/failure.h"
#include "platform/crypto/secret_bytes.h"
#include "platform/crypto/secret_input.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/object_reader.h"

#include <cstring>
#include <string>

namespace platform::openpgp {

SecretKeyRingCollection SecretKeyRingCollection::read(io::InputStream& file) {
    std::size_t size = 0;
    crypto::SecretBytes octets = crypto::readAllSecret(file, 65536, &size);
    io::MemoryInput input(octets.view().first(size));
    ObjectReader reader(input);
    SecretKeyRingCollection collection;
    while (std::optional<Object> object = reader.next()) {
        if (object->kind() != ObjectKind::SecretKeyRing) {
            fail(FailureKind::OpenPgp,
                 "secret key ring expected, found " + std::string(objectKindName(object->kind())));
        }
        collection.add(std::move(object->secretKeyRing()));
    }
    return collection;
}

void SecretKeyRingCollection::add(SecretKeyRing ring) {
    // A primary key without an identity (key ID 0: a v4 key of an unknown algorithm, whose
    // public part cannot be told from its secret part) names no ring: such rings are kept side
    // by side, so that one never replaces another and takes its usable subkeys with it.
    if (ring.keyId() == 0) {
        rings_.push_back(std::move(ring));
        return;
    }
    auto [it, inserted] = index_.emplace(ring.keyId(), rings_.size());
    if (inserted) {
        rings_.push_back(std::move(ring));
    } else {
        rings_[it->second] = std::move(ring);
    }
}

void SecretKeyRingCollection::addAll(SecretKeyRingCollection later) {
    for (SecretKeyRing& ring : later.rings_) {
        add(std::move(ring));
    }
}

const SecretKeyRing* SecretKeyRingCollection::findRing(std::uint64_t primaryKeyId) const {
    auto it = index_.find(primaryKeyId);
    return it == index_.end() ? nullptr : &rings_[it->second];
}

}  // namespace platform::openpgp
