// ECDH, X25519 and X448 session keys (RFC 9580 §5.1.4 to §5.1.7, §11.5; RFC 6637 §8) end to
// end below the packet layer: a sender built here from libgcrypt's own primitives (point
// multiplication, the KDF's hash and HMAC, AESWRAP) wraps session data for a
// recipient key, and the key under test must recover it, or refuse what is damaged.
#include "platform/openpgp/ecdh_private_key.h"
#include "platform/openpgp/session_key.h"
#include "support/crypto_test_support.h"

#include <gcrypt.h>

namespace platform::openpgp {
namespace {

using cryptotest::Bytes;
using cryptotest::concat;
using cryptotest::failureText;

const Bytes kP256 = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const Bytes kCurve25519 = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x97, 0x55, 0x01, 0x05, 0x01};

struct Pair {
    Bytes d, q;  // big-endian scalar; the public point as OpenPGP stores it
};

Bytes token(gcry_sexp_t sexp, const char* name) {
    gcry_sexp_t found = gcry_sexp_find_token(sexp, name, 0);
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(found, 1, &length);
    Bytes out(data, data + length);
    gcry_sexp_release(found);
    return out;
}

// A P-256 key pair of a fixed scalar (below the curve's order).
Pair p256Pair(std::uint8_t fill) {
    platform::crypto::initialize();
    Bytes d(32, fill);
    return Pair{d, cryptotest::curvePoint("NIST P-256", d)};
}

// X25519 of a native scalar with the base point 9 (RFC 7748 §6.1).
Bytes x25519Public(const Bytes& nativeScalar) {
    Bytes base(32, 0);
    base[0] = 9;
    Bytes out(32);
    EXPECT_EQ(gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), nativeScalar.data(), base.data()),
              0u);
    return out;
}

Bytes p256Shared(const Bytes& d, const Bytes& q) {
    gcry_sexp_t key = nullptr, data = nullptr, result = nullptr;
    gcry_mpi_t scalar = nullptr;
    gcry_mpi_scan(&scalar, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr);
    gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve \"NIST P-256\") (d %m)))", scalar);
    gcry_sexp_build(
        &data, nullptr, "(enc-val (ecdh (e %b)))", static_cast<int>(q.size()), q.data());
    EXPECT_EQ(gcry_pk_decrypt(&result, data, key), 0u);
    Bytes point = token(result, "value");
    gcry_sexp_release(result);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    gcry_mpi_release(scalar);
    return Bytes(point.begin() + 1, point.begin() + 33);
}

Bytes wrapWith(int cipher, const Bytes& kek, const Bytes& data) {
    gcry_cipher_hd_t handle = nullptr;
    gcry_cipher_open(&handle, cipher, GCRY_CIPHER_MODE_AESWRAP, 0);
    gcry_cipher_setkey(handle, kek.data(), kek.size());
    Bytes out(data.size() + 8);
    EXPECT_EQ(gcry_cipher_encrypt(handle, out.data(), out.size(), data.data(), data.size()), 0u);
    gcry_cipher_close(handle);
    return out;
}

Bytes pkcs5(Bytes data) {
    std::size_t n = 8 - data.size() % 8;
    data.insert(data.end(), n, static_cast<std::uint8_t>(n));
    return data;
}

// The recipient: an ECDH key with SHA-256 and AES-128 KDF parameters.
struct Recipient {
    PublicKeyPacket key;
    Bytes secret;  // as the unlocked MPI holds it

    // RFC 9580 §11.5, written out here: SHA-256(00 00 00 01 || x || Param), cut to 16 octets.
    Bytes kek(const Bytes& sharedX) const {
        Bytes param = concat({Bytes{static_cast<std::uint8_t>(key.curveOid.size())},
                              key.curveOid,
                              Bytes{18, 3, 1, 8, 7},
                              cryptotest::bytes("Anonymous Sender    "),
                              key.fingerprint});
        Bytes input = concat({Bytes{0, 0, 0, 1}, sharedX, param});
        Bytes digest(32);
        gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), input.data(), input.size());
        return Bytes(digest.begin(), digest.begin() + 16);
    }
};

Recipient p256Recipient() {
    Pair pair = p256Pair(0x17);
    Recipient r;
    r.key.version = 4;
    r.key.algorithm = PublicKeyAlgorithm::Ecdh;
    r.key.curveOid = kP256;
    r.key.point = pair.q;
    r.key.kdf = EcdhKdf{HashAlgorithm::Sha256, SymmetricAlgorithm::Aes128};
    r.key.fingerprint = Bytes(20, 0xF1);
    r.secret = pair.d;
    return r;
}

// A Curve25519 key as GnuPG stores it: the native scalar reversed into a big-endian MPI.
Recipient curve25519Recipient() {
    Bytes native(32);
    for (std::size_t i = 0; i < 32; ++i) {
        native[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
    }
    native[0] &= 248;
    native[31] = (native[31] & 127) | 64;
    Recipient r;
    r.key.version = 4;
    r.key.algorithm = PublicKeyAlgorithm::Ecdh;
    r.key.curveOid = kCurve25519;
    r.key.point = concat({Bytes{0x40}, x25519Public(native)});
    r.key.kdf = EcdhKdf{HashAlgorithm::Sha256, SymmetricAlgorithm::Aes128};
    r.key.fingerprint = Bytes(20, 0xC2);
    r.secret = Bytes(native.rbegin(), native.rend());
    return r;
}

std::uint8_t ephemeralFill = 0x31;

// An entry for the recipient, with the ephemeral point, shared x and what is to be wrapped.
PublicKeyEntry entryFor(const Recipient& r, const Bytes& padded, std::uint8_t version = 3) {
    PublicKeyEntry e;
    e.version = version;
    e.algorithm = PublicKeyAlgorithm::Ecdh;
    Bytes sharedX;
    if (r.key.curveOid == kP256) {
        Pair ephemeral = p256Pair(ephemeralFill++);
        e.ephemeral = ephemeral.q;
        sharedX = p256Shared(ephemeral.d, r.key.point);
    } else {
        Bytes native(32, 0x5C);
        native[0] &= 248;
        e.ephemeral = concat({Bytes{0x40}, x25519Public(native)});
        Bytes peer(r.key.point.begin() + 1, r.key.point.end());
        sharedX.resize(32);
        gcry_ecc_mul_point(GCRY_ECC_CURVE25519, sharedX.data(), native.data(), peer.data());
    }
    e.wrappedKey = wrapWith(GCRY_CIPHER_AES128, r.kek(sharedX), padded);
    return e;
}

Bytes plain(const crypto::SecretBytes& value) {
    return Bytes(value.view().begin(), value.view().end());
}

TEST(EcdhSession, RecoversTheSessionKeyOnP256AndCurve25519) {
    const Bytes sessionKey(32, 0x6B);
    for (const Recipient& r : {p256Recipient(), curve25519Recipient()}) {
        SCOPED_TRACE(r.key.curveOid.size());
        auto key = makeEcdhKey(r.key, crypto::SecretBytes(r.secret));
        EXPECT_EQ(key->algorithm(), PublicKeyAlgorithm::Ecdh);

        // v3: algorithm octet, key, checksum; v6: no algorithm octet (RFC 9580 §5.1.3).
        Bytes v3 = cryptotest::sessionData(9, sessionKey);
        SessionKey recovered = recoverSessionKey(entryFor(r, pkcs5(v3)), *key);
        EXPECT_EQ(recovered.algorithm, SymmetricAlgorithm::Aes256);
        EXPECT_EQ(plain(recovered.key), sessionKey);

        Bytes v6(v3.begin() + 1, v3.end());
        SessionKey fromV6 = recoverSessionKey(entryFor(r, pkcs5(v6), 6), *key);
        EXPECT_FALSE(fromV6.algorithm);
        EXPECT_EQ(plain(fromV6.key), sessionKey);

        // Algorithm 0 would leave the message's data unencrypted and unchecked.
        Bytes zero = cryptotest::sessionData(0, sessionKey);
        EXPECT_EQ(failureText([&] { recoverSessionKey(entryFor(r, pkcs5(zero)), *key); }),
                  "cannot recognise cipher");
    }
}

TEST(EcdhSession, RefusesWhatIsDamaged) {
    const Recipient r = p256Recipient();
    auto key = makeEcdhKey(r.key, crypto::SecretBytes(r.secret));
    const Bytes session = cryptotest::sessionData(7, Bytes(16, 0x21));

    PublicKeyEntry wrongWrap = entryFor(r, pkcs5(session));
    wrongWrap.wrappedKey[3] ^= 0x01;
    PublicKeyEntry offCurve = entryFor(r, pkcs5(session));
    offCurve.ephemeral[40] ^= 0x01;
    Bytes badValue = pkcs5(session);
    badValue.back() = 9;
    Bytes unevenPadding = pkcs5(session);
    unevenPadding[unevenPadding.size() - 2] ^= 1;
    Bytes zeroPadding = concat({session, Bytes(5, 0)});
    PublicKeyEntry cut = entryFor(r, pkcs5(session));
    cut.ephemeral.clear();
    Bytes wrongChecksum = session;
    wrongChecksum.back() ^= 1;

    struct Case {
        const char* name;
        PublicKeyEntry entry;
        const char* text;
    };

    const Case cases[] = {
        {"wrong key-wrap check", wrongWrap, "key wrap integrity check failed"},
        {"point off the curve", offCurve, "ephemeral point not on the curve"},
        {"padding value above 8", entryFor(r, badValue), "bad session key padding"},
        {"padding octets that differ", entryFor(r, unevenPadding), "bad session key padding"},
        {"zero padding", entryFor(r, zeroPadding), "bad session key padding"},
        {"fields kept raw", cut, "truncated packet body"},
        {"checksum", entryFor(r, pkcs5(wrongChecksum)), "key checksum failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText([&] { recoverSessionKey(c.entry, *key); }), c.text);
    }

    PublicKeyEntry rsa;
    rsa.algorithm = PublicKeyAlgorithm::RsaEncryptSign;
    rsa.mpis = {{1}};
    EXPECT_EQ(failureText([&] { key->recoverSessionData(rsa); }),
              "a key of public-key algorithm 18 cannot open a session key of algorithm 1");
}

// RFC 9580 §11.5: the KEK is the KDF hash cut to the key length of an AES key wrap. KDF
// parameters that cannot give one refuse the key when it is made, before any entry is tried.
TEST(EcdhSession, KdfParametersThatOpenNothingRefuseTheKey) {
    struct Case {
        HashAlgorithm hash;
        SymmetricAlgorithm cipher;
        std::string text;  // empty: the key is made
    };

    const Case cases[] = {
        {HashAlgorithm::Sha256, SymmetricAlgorithm::Aes128, ""},
        {HashAlgorithm::Sha384, SymmetricAlgorithm::Aes256, ""},
        {HashAlgorithm::Sha1, SymmetricAlgorithm::Aes128, ""},
        {HashAlgorithm::Md5, SymmetricAlgorithm::Aes128, ""},
        {HashAlgorithm::Sha256,
         SymmetricAlgorithm::TripleDes,
         "ECDH key-wrap cipher is not AES: 2"},
        {HashAlgorithm::Sha256,
         SymmetricAlgorithm::Plaintext,
         "ECDH key-wrap cipher is not AES: 0"},
        {fromWire<HashAlgorithm>(99), SymmetricAlgorithm::Aes128, "unknown hash algorithm: 99"},
        {HashAlgorithm::Sha1,
         SymmetricAlgorithm::Aes256,
         "ECDH KDF hash 2 too short for its key-wrap cipher 9"},
        {HashAlgorithm::Sha1,
         SymmetricAlgorithm::Aes192,
         "ECDH KDF hash 2 too short for its key-wrap cipher 8"},
        {HashAlgorithm::Md5,
         SymmetricAlgorithm::Aes192,
         "ECDH KDF hash 1 too short for its key-wrap cipher 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(wireOctet(c.hash)) + " " + std::to_string(wireOctet(c.cipher)));
        Recipient r = p256Recipient();
        r.key.kdf = EcdhKdf{c.hash, c.cipher};
        std::string text = failureText([&] { makeEcdhKey(r.key, crypto::SecretBytes(r.secret)); });
        EXPECT_EQ(text, c.text.empty() ? "<no failure>" : c.text);
    }
}

// RFC 5869 written out over libgcrypt's HMAC, for the sender side of X25519 and X448.
Bytes hkdf(int hash, const Bytes& input, std::string_view info, std::size_t length) {
    auto hmac = [hash](const Bytes& key, const Bytes& data) {
        gcry_md_hd_t md = nullptr;
        gcry_md_open(&md, hash, GCRY_MD_FLAG_HMAC);
        Bytes zero(1, 0);
        gcry_md_setkey(md, key.empty() ? zero.data() : key.data(), key.size());
        gcry_md_write(md, data.data(), data.size());
        const unsigned char* out = gcry_md_read(md, hash);
        Bytes result(out, out + gcry_md_get_algo_dlen(hash));
        gcry_md_close(md);
        return result;
    };
    Bytes prk = hmac({}, input);
    Bytes okm, block;
    for (std::uint8_t i = 1; okm.size() < length; ++i) {
        block = hmac(prk, concat({block, cryptotest::bytes(info), Bytes{i}}));
        okm.insert(okm.end(), block.begin(), block.end());
    }
    okm.resize(length);
    return okm;
}

struct NativeCase {
    PublicKeyAlgorithm algorithm;
    int curve, hash, kekCipher;
    std::size_t length, kekLength;
    const char* info;
};

const NativeCase kNative[] = {
    {PublicKeyAlgorithm::X25519,
     GCRY_ECC_CURVE25519,
     GCRY_MD_SHA256,
     GCRY_CIPHER_AES128,
     32,
     16,
     "OpenPGP X25519"},
    {PublicKeyAlgorithm::X448,
     GCRY_ECC_CURVE448,
     GCRY_MD_SHA512,
     GCRY_CIPHER_AES256,
     56,
     32,
     "OpenPGP X448"},
};

Bytes montgomery(int curve, const Bytes& scalar, const Bytes& point) {
    Bytes out(point.size());
    EXPECT_EQ(gcry_ecc_mul_point(curve, out.data(), scalar.data(), point.data()), 0u);
    return out;
}

// RFC 9580 §5.1.6, §5.1.7: the recipient's native key, an entry made for it, and the session key
// back out, with the cipher in the clear for v3 and none for v6.
TEST(NativeEcdhSession, RecoversX25519AndX448SessionKeys) {
    platform::crypto::initialize();
    const Bytes sessionKey(16, 0x3E);
    for (const NativeCase& c : kNative) {
        SCOPED_TRACE(c.info);
        Bytes base(c.length, 0);
        base[0] = c.curve == GCRY_ECC_CURVE25519 ? 9 : 5;
        Bytes secret(c.length, 0x71), ephemeralSecret(c.length, 0x2D);
        PublicKeyPacket recipient;
        recipient.version = 6;
        recipient.algorithm = c.algorithm;
        recipient.point = montgomery(c.curve, secret, base);
        auto key = makeNativeEcdhKey(recipient, crypto::SecretBytes(secret));
        EXPECT_EQ(key->algorithm(), c.algorithm);

        PublicKeyEntry entry;
        entry.algorithm = c.algorithm;
        entry.ephemeral = montgomery(c.curve, ephemeralSecret, base);
        Bytes shared = montgomery(c.curve, ephemeralSecret, recipient.point);
        Bytes kek =
            hkdf(c.hash, concat({entry.ephemeral, recipient.point, shared}), c.info, c.kekLength);
        entry.wrappedKey = wrapWith(c.kekCipher, kek, sessionKey);

        entry.version = 3;
        entry.clearCipher = SymmetricAlgorithm::Aes128;
        SessionKey v3 = recoverSessionKey(entry, *key);
        EXPECT_EQ(v3.algorithm, SymmetricAlgorithm::Aes128);
        EXPECT_EQ(plain(v3.key), sessionKey);
        // The clear cipher octet is outside the wrap: only AES may stand there (0 would leave
        // the data unencrypted).
        for (SymmetricAlgorithm notAes : {SymmetricAlgorithm::Plaintext,
                                          SymmetricAlgorithm::TripleDes,
                                          SymmetricAlgorithm::Twofish}) {
            PublicKeyEntry other = entry;
            other.clearCipher = notAes;
            EXPECT_EQ(failureText([&] { recoverSessionKey(other, *key); }),
                      "cipher of an X25519 or X448 session key is not AES: " +
                          std::to_string(wireOctet(notAes)));
        }

        entry.version = 6;
        entry.clearCipher.reset();
        SessionKey v6 = recoverSessionKey(entry, *key);
        EXPECT_FALSE(v6.algorithm);
        EXPECT_EQ(plain(v6.key), sessionKey);

        PublicKeyEntry damaged = entry;
        damaged.wrappedKey[0] ^= 1;
        EXPECT_EQ(failureText([&] { recoverSessionKey(damaged, *key); }),
                  "key wrap integrity check failed");
        PublicKeyEntry smallOrder = entry;
        smallOrder.ephemeral.assign(c.length, 0);
        EXPECT_EQ(failureText([&] { recoverSessionKey(smallOrder, *key); }),
                  "ephemeral point of small order");
    }
}

}  // namespace
}  // namespace platform::openpgp
