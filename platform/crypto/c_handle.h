// Ownership of an object of a C library (OpenSSL, libgcrypt): a std::unique_ptr whose deleter is
// the library's own release function, so that the object is released once on every path,
// failures included.
#pragma once

#include <memory>
#include <type_traits>

namespace platform::crypto {

template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* object) const noexcept {
        Release(object);
    }
};

// Pointer is the library's pointer type as its API spells it (BIGNUM*, gcry_sexp_t).
template <class Pointer, auto Release>
using CHandle = std::unique_ptr<std::remove_pointer_t<Pointer>, Releaser<Release>>;

}  // namespace platform::crypto
