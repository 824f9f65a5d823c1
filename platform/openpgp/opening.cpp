#include "platform/openpgp/opening.h"

namespace platform::openpgp {

std::unique_ptr<DecryptedData> openEntry(const PublicKeyEntry& entry,
                                         const PrivateKey& key,
                                         EncryptedData& data) {
    return openEncryptedData(recoverSessionKey(entry, key), data);
}

}  // namespace platform::openpgp
