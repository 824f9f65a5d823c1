// Choosing the secret key for a message's encrypted-data list (RFC 9580 §5.1): first the
// recipients named by key ID (version 6 entries: by fingerprint), then the wildcard recipients
// (key ID 0, "speculative" key IDs; a version 6 entry without a fingerprint), for which every
// secret key that can decrypt is tried, within a budget.
#include "filter/decryptor.h"
#include "platform/core/failure.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/public_key_algorithms.h"

#include <map>
#include <string>
#include <variant>

using platform::Failure;
using platform::FailureKind;
using platform::openpgp::DecryptedData;
using platform::openpgp::ObjectKind;
using platform::openpgp::PrivateKey;
using platform::openpgp::PublicKeyEntry;
using platform::openpgp::SecretKeyPacket;

namespace {

// Each wildcard entry may cost a private-key operation per key, and a sender can list any
// number of them for a few octets each: past this many, further wildcard entries are passed
// over. Real messages hide at most a handful of recipients.
constexpr int kMaxWildcardEntries = 32;

// The encrypted-data list among the first two objects: exactly one leading object of another
// kind (in practice a marker packet) is passed over.
std::optional<platform::openpgp::Object> findEncryptedDataList(
    platform::openpgp::ObjectReader& objects) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<platform::openpgp::Object> object = objects.next();
        if (object && object->kind() == ObjectKind::EncryptedDataList) {
            return object;
        }
    }
    return std::nullopt;
}

std::unique_ptr<DecryptedData> open(const PublicKeyEntry& entry,
                                    const PrivateKey* key,
                                    platform::openpgp::EncryptedData& data) {
    if (key == nullptr) {
        throw Failure(FailureKind::OpenPgp, "secret key has no secret material");
    }
    return platform::openpgp::openEntry(entry, *key, data);
}

// Unlocked keys of the wildcard trial, so that many wildcard entries cost one unlock per key.
class UnlockCache {
  public:
    explicit UnlockCache(const platform::openpgp::Unlocker& unlocker) : unlocker_(unlocker) {}

    // The private key, or null for a stub; an unlock failure is thrown again on every call.
    const PrivateKey* unlock(const SecretKeyPacket& key) {
        auto found = cache_.find(&key);
        if (found == cache_.end()) {
            Entry entry;
            try {
                entry.key = unlocker_.unlock(key);
            } catch (const Failure& failure) {
                entry.failure = failure;
            }
            found = cache_.emplace(&key, std::move(entry)).first;
        }
        if (found->second.failure) {
            throw *found->second.failure;
        }
        return found->second.key.get();
    }

  private:
    struct Entry {
        std::unique_ptr<PrivateKey> key;
        std::optional<Failure> failure;
    };

    const platform::openpgp::Unlocker& unlocker_;
    std::map<const SecretKeyPacket*, Entry> cache_;
};

}  // namespace

std::unique_ptr<DecryptedData> Decryptor::selectKey(
    platform::openpgp::ObjectReader& objects) const {
    std::optional<platform::openpgp::Object> object = findEncryptedDataList(objects);
    if (!object) {
        return nullptr;
    }
    platform::openpgp::EncryptedDataList& list = object->encryptedDataList();
    std::unique_ptr<DecryptedData> decrypted = openList(list);
    if (decrypted && !decrypted->integrityProtected()) {
        // The integrity rule (DecryptedData::integrityProtected): unprotected data is opened,
        // which settles the key choice, and then refused, so that it is reported.
        throw Failure(FailureKind::OpenPgp, "message is not integrity protected");
    }
    return decrypted;
}

std::unique_ptr<DecryptedData> Decryptor::openList(
    platform::openpgp::EncryptedDataList& list) const {
    const platform::openpgp::Unlocker unlocker("");

    // Pass 1. A password entry is passed over: the filter has no password, and a message
    // encrypted to a password and to the user's key must still decrypt.
    for (const platform::openpgp::SessionKeyEntry& slot : list.entries) {
        const auto* entry = std::get_if<PublicKeyEntry>(&slot);
        if (entry == nullptr || entry->keyId == 0) {
            continue;
        }
        for (const platform::openpgp::SecretKeyRing& ring : skrc) {
            // A version 6 entry names its key by fingerprint (RFC 9580 §5.1.1).
            const SecretKeyPacket* key = entry->fingerprint.empty()
                                             ? ring.findSecretKey(entry->keyId)
                                             : ring.findSecretKey(entry->fingerprint);
            if (key == nullptr) {
                continue;
            }
            // The first of the user's keys that a message names decides: a failure to unlock
            // or open it is reported, not hidden behind a trial of the others.
            std::unique_ptr<PrivateKey> privateKey = unlocker.unlock(*key);
            return open(*entry, privateKey.get(), list.data);
        }
    }

    // Pass 2: every key whose algorithm can open a session key against the first
    // kMaxWildcardEntries wildcard entries, each key unlocked at most once; a key that cannot
    // open the entry (locked, a stub, another algorithm, simply the wrong key) fails quietly.
    // Each trial costs a private-key operation (2.4 ms for RSA-4096): past limits_.keyTrials
    // the message fails, so that a keyring of many keys cannot keep the filter busy for
    // seconds, and the user learns why hidden-recipient mail is not decrypted.
    UnlockCache keys(unlocker);
    int wildcards = 0;
    int trials = 0;
    for (const platform::openpgp::SessionKeyEntry& slot : list.entries) {
        const auto* entry = std::get_if<PublicKeyEntry>(&slot);
        if (entry == nullptr || entry->keyId != 0) {
            continue;
        }
        if (++wildcards > kMaxWildcardEntries) {
            break;
        }
        for (const platform::openpgp::SecretKeyRing& ring : skrc) {
            for (const SecretKeyPacket& key : ring.secretKeys()) {
                if (!platform::openpgp::encryptsSessionKeys(key.algorithm)) {
                    continue;  // signing-only: never unlocked for a trial
                }
                if (++trials > limits_.keyTrials) {
                    throw Failure(FailureKind::OpenPgp,
                                  "too many private-key trials for hidden recipients: more than " +
                                      std::to_string(limits_.keyTrials));
                }
                try {
                    return open(*entry, keys.unlock(key), list.data);
                } catch (const Failure&) {
                    // Absorbed: the next key is tried. std::bad_alloc is not a Failure and
                    // passes through.
                }
            }
        }
    }
    return nullptr;
}
