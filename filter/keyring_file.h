// The user's secret keyring file: where it is, and reading it as the filter and --list-keys do.
#pragma once

#include "platform/openpgp/keyring.h"

#include <cstdint>
#include <string>

namespace filter {

// The keyring file may not be larger than this: it is read whole into memory.
inline constexpr std::uint64_t kKeyringCeiling = std::uint64_t{64} << 20;

// The home directory followed by "/.gnupg/secring.gpg". Throws an I/O failure when no home
// directory is known.
std::string keyringPath();

// Reads the keyring file at `path`: a regular file (links followed) of at most kKeyringCeiling
// octets, binary transferable secret keys, or the same in one ASCII armor block
// ("-----BEGIN PGP PRIVATE KEY BLOCK-----" after optional white space) whose checksum is
// checked. Fails with "PATH: not a regular file", "PATH: keyring exceeds 67108864 octets",
// "no secret key in PATH" for a file without a single secret key, and the keyring reader's
// and the armor reader's texts.
platform::openpgp::SecretKeyRingCollection readKeyring(const std::string& path);

}  // namespace filter
