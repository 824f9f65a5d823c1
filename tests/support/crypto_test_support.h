// Helpers for the key and session-key tests: octet strings from hex, OpenPGP MPIs, session data,
// trickling streams, and freshly generated RSA and ElGamal keys with their public-key
// encryption, so that every ciphertext comes from a library other than the code under test.
#pragma once

#include "platform/core/failure.h"
#include "platform/crypto/library.h"
#include "platform/io/input_stream.h"
#include "platform/openpgp/packets/key_packets.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

namespace cryptotest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

// The octets of a libgcrypt MPI, unsigned big-endian.
inline Bytes octetsOf(gcry_mpi_t value) {
    unsigned char* buffer = nullptr;
    std::size_t length = 0;
    gcry_mpi_aprint(GCRYMPI_FMT_USG, &buffer, &length, value);
    Bytes out(buffer, buffer + length);
    gcry_free(buffer);
    return out;
}

// The public point d * G (0x04 x y) on a libgcrypt Weierstrass curve ("NIST P-256", ...),
// computed without libgcrypt's random generator, whose pool LeakSanitizer would report.
inline Bytes curvePoint(const char* curve, const Bytes& d) {
    platform::crypto::initialize();
    gcry_ctx_t context = nullptr;
    EXPECT_EQ(gcry_mpi_ec_new(&context, nullptr, curve), 0u);
    gcry_mpi_t scalar = nullptr;
    gcry_mpi_scan(&scalar, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr);
    gcry_mpi_ec_set_mpi("d", scalar, context);
    gcry_mpi_t q = gcry_mpi_ec_get_mpi("q", context, 1);
    Bytes point = octetsOf(q);
    gcry_mpi_release(q);
    gcry_mpi_release(scalar);
    gcry_ctx_release(context);
    return point;
}

inline Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The MPI encoding (RFC 4880 §3.2) of a big-endian magnitude.
inline Bytes mpi(std::span<const std::uint8_t> magnitude) {
    while (!magnitude.empty() && magnitude.front() == 0) {
        magnitude = magnitude.subspan(1);
    }
    std::size_t bits = magnitude.size() * 8;
    if (!magnitude.empty()) {
        for (std::uint8_t top = magnitude.front(); (top & 0x80) == 0; top <<= 1) {
            --bits;
        }
    }
    Bytes out{static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    out.insert(out.end(), magnitude.begin(), magnitude.end());
    return out;
}

inline std::uint16_t sum16(std::span<const std::uint8_t> data) {
    unsigned sum = 0;
    for (auto octet : data) {
        sum += octet;
    }
    return static_cast<std::uint16_t>(sum);
}

// Algorithm octet, key, checksum (RFC 4880 §5.1).
inline Bytes sessionData(std::uint8_t algorithm, std::span<const std::uint8_t> key) {
    Bytes out(key.size() + 3);
    out[0] = algorithm;
    std::copy(key.begin(), key.end(), out.begin() + 1);
    std::uint16_t sum = sum16(key);
    out[key.size() + 1] = static_cast<std::uint8_t>(sum >> 8);
    out[key.size() + 2] = static_cast<std::uint8_t>(sum);
    return out;
}

inline std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Failure& failure) {
        return failure.message().value_or("<no message>");
    }
    return "<no failure>";
}

// Gives at most `step` octets per read.
class TrickleInput final : public platform::io::InputStream {
  public:
    TrickleInput(Bytes data, std::size_t step) : data_(std::move(data)), step_(step) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        reads_++;
        std::size_t n = std::min({out.size(), step_, data_.size() - pos_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
        pos_ += n;
        return n;
    }

    std::size_t reads() const { return reads_; }

  private:
    Bytes data_;
    std::size_t step_;
    std::size_t pos_ = 0;
    std::size_t reads_ = 0;
};

inline Bytes readAll(platform::io::InputStream& in, std::size_t step) {
    Bytes out;
    Bytes buffer(step);
    while (std::size_t n = in.read(buffer)) {
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

inline Bytes bnBytes(const BIGNUM* bn) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

// An RSA key from OpenSSL, with its values in OpenPGP's convention (p < q, u = p^-1 mod q).
struct RsaKey {
    std::shared_ptr<EVP_PKEY> pkey;
    platform::openpgp::Mpi n, e;
    Bytes d, p, q, u;

    Bytes encrypt(std::span<const std::uint8_t> message, int padding = RSA_PKCS1_PADDING) const {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
        std::size_t length = 0;
        if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
            EVP_PKEY_encrypt(ctx.get(), nullptr, &length, message.data(), message.size()) <= 0) {
            throw std::runtime_error("RSA encryption setup");
        }
        Bytes out(length);
        if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, message.data(), message.size()) <= 0) {
            throw std::runtime_error("RSA encryption");
        }
        out.resize(length);
        return out;
    }
};

inline RsaKey makeRsaKey(unsigned bits) {
    RsaKey key;
    key.pkey.reset(EVP_RSA_gen(bits), EVP_PKEY_free);
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e);
    EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_D, &d);
    EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &p);
    EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &q);
    if (BN_cmp(p, q) > 0) {
        std::swap(p, q);
    }
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* u = BN_mod_inverse(nullptr, p, q, ctx);
    key.n = bnBytes(n);
    key.e = bnBytes(e);
    key.d = bnBytes(d);
    key.p = bnBytes(p);
    key.q = bnBytes(q);
    key.u = bnBytes(u);
    for (BIGNUM* bn : {n, e, d, p, q, u}) {
        BN_free(bn);
    }
    BN_CTX_free(ctx);
    return key;
}

// One key for the whole test program. 2040 bits: d takes 255 octets, so the per-MPI resync
// of v3 keys falls inside a cipher block.
inline const RsaKey& rsaKey() {
    static const RsaKey key = makeRsaKey(2040);
    return key;
}

// ElGamal over the 1536-bit MODP group of RFC 3526 (generator 2), a fresh secret exponent.
struct ElgamalKey {
    Bytes p, g, y, x;

    // (a, b) of the EME-PKCS1-v1_5 encoded message; raw encrypts the value as it stands.
    std::pair<Bytes, Bytes> encrypt(std::span<const std::uint8_t> message, bool raw = false) const {
        gcry_sexp_t pub = nullptr, data = nullptr, result = nullptr;
        gcry_mpi_t mp = nullptr, mg = nullptr, my = nullptr;
        gcry_mpi_scan(&mp, GCRYMPI_FMT_USG, p.data(), p.size(), nullptr);
        gcry_mpi_scan(&mg, GCRYMPI_FMT_USG, g.data(), g.size(), nullptr);
        gcry_mpi_scan(&my, GCRYMPI_FMT_USG, y.data(), y.size(), nullptr);
        gcry_sexp_build(&pub, nullptr, "(public-key (elg (p %m) (g %m) (y %m)))", mp, mg, my);
        if (raw) {
            gcry_mpi_t value = nullptr;
            gcry_mpi_scan(&value, GCRYMPI_FMT_USG, message.data(), message.size(), nullptr);
            gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %m))", value);
            gcry_mpi_release(value);
        } else {
            gcry_sexp_build(&data,
                            nullptr,
                            "(data (flags pkcs1) (value %b))",
                            static_cast<int>(message.size()),
                            message.data());
        }
        if (gcry_pk_encrypt(&result, data, pub) != 0) {
            throw std::runtime_error("ElGamal encryption");
        }
        auto part = [&](const char* name) {
            gcry_sexp_t token = gcry_sexp_find_token(result, name, 0);
            gcry_mpi_t value = gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG);
            Bytes out = octetsOf(value);
            gcry_mpi_release(value);
            gcry_sexp_release(token);
            return out;
        };
        std::pair<Bytes, Bytes> ab{part("a"), part("b")};
        for (gcry_sexp_t s : {pub, data, result}) {
            gcry_sexp_release(s);
        }
        for (gcry_mpi_t m : {mp, mg, my}) {
            gcry_mpi_release(m);
        }
        return ab;
    }
};

inline const ElgamalKey& elgamalKey() {
    static const ElgamalKey key = [] {
        platform::crypto::initialize();
        ElgamalKey k;
        k.p = fromHex(
            "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08"
            "7"
            "98E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637E"
            "D6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598"
            "DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354"
            "E4ABC9804F1746C08CA237327FFFFFFFFFFFFFFFF");
        k.g = {2};
        k.x = Bytes(32);
        gcry_randomize(k.x.data(), k.x.size(), GCRY_STRONG_RANDOM);
        k.x[0] |= 0x80;
        gcry_mpi_t mp = nullptr, mg = nullptr, mx = nullptr;
        gcry_mpi_scan(&mp, GCRYMPI_FMT_USG, k.p.data(), k.p.size(), nullptr);
        gcry_mpi_scan(&mg, GCRYMPI_FMT_USG, k.g.data(), k.g.size(), nullptr);
        gcry_mpi_scan(&mx, GCRYMPI_FMT_USG, k.x.data(), k.x.size(), nullptr);
        gcry_mpi_t my = gcry_mpi_new(0);
        gcry_mpi_powm(my, mg, mx, mp);
        k.y = octetsOf(my);
        for (gcry_mpi_t m : {mp, mg, mx, my}) {
            gcry_mpi_release(m);
        }
        return k;
    }();
    return key;
}

}  // namespace cryptotest
