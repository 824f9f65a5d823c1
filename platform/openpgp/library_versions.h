// The versions of the libraries behind the OpenPGP layer: the cryptographic ones, then the
// decompressors (zlib, bzip2 and, where the build linked it, ISA-L).
#pragma once

#include "platform/crypto/library_versions.h"

#include <vector>

namespace platform::openpgp {

std::vector<crypto::LibraryVersion> libraryVersions();

}  // namespace platform::openpgp
