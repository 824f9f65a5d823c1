// What --list-keys prints: one line per key of the keyring, in the order in which key selection
// visits them, with whether the filter can decrypt with it and if not, why.
#pragma once

#include "platform/openpgp/keyring.h"

#include <string>

namespace filter {

// The lines, each ending in a line feed, for every secret key (primary key, then its secret
// subkeys) and every public subkey held in a ring. *anyDecrypts is set when at least one key
// can decrypt.
std::string listKeys(const platform::openpgp::SecretKeyRingCollection& keys, bool* anyDecrypts);

}  // namespace filter
