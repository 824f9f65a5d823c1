// libgcrypt's MPIs and S-expressions held by CHandle, and the reading of an MPI from octets,
// for the public-key code of this folder.
#pragma once

#include "platform/crypto/c_handle.h"

#include <cstdint>
#include <span>

#include <gcrypt.h>

namespace platform::crypto {

using Mpi = CHandle<gcry_mpi_t, gcry_mpi_release>;
using Sexp = CHandle<gcry_sexp_t, gcry_sexp_release>;

// Reads an unsigned big-endian value into `out`. A secret one is read from a copy in
// libgcrypt's secure memory, which makes libgcrypt keep the MPI there too; the copy is wiped.
gcry_error_t scanMpi(Mpi& out, std::span<const std::uint8_t> value, bool secret);

}  // namespace platform::crypto
