// Start-up of the cryptographic libraries: libgcrypt's version check, its random source
// (the system's non-blocking device), secure memory without warnings, a log handler that keeps
// it silent on standard error, and an out-of-memory handler that lets the failure surface.
#pragma once

namespace platform::crypto {

// Idempotent; call before any other crypto function.
void initialize();

}  // namespace platform::crypto
