// The secret keyring loader (RFC 4880 §11.2, §5.5.3) and the unlocking of every key it finds
// with the empty passphrase, as the filter does.
#include "fuzz/fuzz_support.h"
#include "platform/crypto/library.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/keyring.h"

// Initializes the crypto library once before any input runs; each input then becomes a keyring
// read in short pieces, whose rings are looked up by key ID and whose secret keys are unlocked.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::crypto::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        fuzz::TrickleInput file(octets, chunk);
        platform::openpgp::SecretKeyRingCollection rings =
            platform::openpgp::SecretKeyRingCollection::read(file);
        platform::openpgp::Unlocker unlocker("");
        for (const platform::openpgp::SecretKeyRing& ring : rings) {
            // Only a null lookup aborts, so two rings sharing an ID pass; an ID of 0 is exempt.
            if (ring.keyId() != 0 && rings.findRing(ring.keyId()) == nullptr) {
                std::abort();
            }
            for (const platform::openpgp::SecretKeyPacket& key : ring.secretKeys()) {
                // The inner guard confines a Failure to one key; otherwise the outer one would end
                // the run before the remaining keys are tried.
                fuzz::guarded([&] { (void)unlocker.unlock(key); });
            }
        }
    });
}
