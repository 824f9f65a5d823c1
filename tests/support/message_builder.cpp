/*
 * Builds encrypted OpenPGP messages from their octets, wraps them in PGP/MIME, runs the filter on
 * them and takes its signed output apart. A session key is wrapped for an RSA key by rsaPkesk(),
 * the payload is sealed under the same key by one of the data-packet builders, and the joined
 * packets are armored and placed in a multipart/encrypted mail. Options let a test damage
 * ciphertext, tags or length at a chosen place. The local random, cipher and HMAC helpers count on
 * libgcrypt being set up, which the packet builders do before they use them. splitPackets() and
 * rings() go the other way, cutting a stored keyring into pieces that can be used alone.
 */
#include "support/message_builder.h"

#include "platform/crypto/library.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/keyring.h"

#include <algorithm>
#include <stdexcept>

#include <gcrypt.h>

namespace test {

namespace {

// Most significant octet first: 0x0102 in 2 octets gives 01 02. Bits above the requested width are
// dropped, and the width must not exceed the 8 octets of the value.
void putBigEndian(Bytes& out, std::uint64_t v, int octets) {
    for (int i = octets - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Turns a libgcrypt error code into an exception naming the step, so a broken fixture is not
// mistaken for a filter result.
void check(gcry_error_t error, const char* what) {
    if (error != 0) {
        throw std::runtime_error(std::string("message_builder: ") + what + ": " +
                                 gcry_strerror(error));
    }
}

// Maps an OpenPGP cipher number to libgcrypt's identifier. Within the AES and Camellia groups the
// key length decides, not the number: algorithm 9 with a 16-octet key selects AES-128. A length
// other than 16 or 24 falls to the 256-bit variant, where setting the key then fails.
int gcryptCipher(std::uint8_t algorithm, std::size_t keyLength) {
    switch (algorithm) {
        case 1:
            return GCRY_CIPHER_IDEA;
        case 2:
            return GCRY_CIPHER_3DES;
        case 3:
            return GCRY_CIPHER_CAST5;
        case 4:
            return GCRY_CIPHER_BLOWFISH;
        case 7:
        case 8:
        case 9:
            return keyLength == 16   ? GCRY_CIPHER_AES128
                   : keyLength == 24 ? GCRY_CIPHER_AES192
                                     : GCRY_CIPHER_AES256;
        case 10:
            return GCRY_CIPHER_TWOFISH;
        case 11:
        case 12:
        case 13:
            return keyLength == 16   ? GCRY_CIPHER_CAMELLIA128
                   : keyLength == 24 ? GCRY_CIPHER_CAMELLIA192
                                     : GCRY_CIPHER_CAMELLIA256;
        // Reached for number 0 as well; seipdPacket() branches off before asking for that one.
        default:
            throw std::runtime_error("message_builder: no cipher for the algorithm");
    }
}

Bytes randomOctets(std::size_t n) {
    Bytes out(n);
    gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
    return out;
}

// Prefix (RFC 4880 §5.7): block-size random octets and a repeat of the last two.
Bytes prefix(std::size_t blockSize, bool repeat) {
    Bytes out = randomOctets(blockSize);
    // The two XOR constants are not zero, so without the repeat both check octets are sure to
    // differ from the ones they should copy. For a 16-octet block, octets 14 and 15 are copied to
    // 16 and 17, making 18 in all.
    out.push_back(static_cast<std::uint8_t>(out[blockSize - 2] ^ (repeat ? 0 : 0x5A)));
    out.push_back(static_cast<std::uint8_t>(out[blockSize - 1] ^ (repeat ? 0 : 0xA5)));
    return out;
}

// CFB encryption in both OpenPGP styles: with the resynchronisation for the older data packet, and
// as one unbroken stream for the integrity-protected one. prefixLength matters only in the first
// case. The output is as long as the input.
Bytes encrypt(std::uint8_t algorithm,
              const Bytes& key,
              const Bytes& plain,
              bool openPgpResync,
              std::size_t prefixLength) {
    platform::crypto::initialize();
    int cipher = gcryptCipher(algorithm, key.size());
    gcry_cipher_hd_t handle = nullptr;
    // gcry_cipher_sync() takes effect only on a handle opened with the sync flag.
    check(gcry_cipher_open(
              &handle, cipher, GCRY_CIPHER_MODE_CFB, openPgpResync ? GCRY_CIPHER_ENABLE_SYNC : 0),
          "cipher open");
    Bytes out(plain.size());
    // check() throws, so the handle is closed here before the exception goes on.
    try {
        check(gcry_cipher_setkey(handle, key.data(), key.size()), "setkey");
        // OpenPGP's CFB starts from a zero IV of one block; the random prefix in the plaintext
        // does the work of a random IV.
        Bytes iv(gcry_cipher_get_algo_blklen(cipher), 0);
        check(gcry_cipher_setiv(handle, iv.data(), iv.size()), "setiv");
        if (openPgpResync) {
            // The prefix alone, then the resynchronisation of RFC 4880 §13.9.
            check(gcry_cipher_encrypt(handle, out.data(), prefixLength, plain.data(), prefixLength),
                  "encrypt prefix");
            // The prefix is two octets longer than a block, so encryption stands in mid-block
            // here. The sync starts a fresh block from the last full block of ciphertext: for AES,
            // octets 2 to 17 of the 18 written.
            check(gcry_cipher_sync(handle), "sync");
            check(gcry_cipher_encrypt(handle,
                                      out.data() + prefixLength,
                                      plain.size() - prefixLength,
                                      plain.data() + prefixLength,
                                      plain.size() - prefixLength),
                  "encrypt");
        } else {
            check(gcry_cipher_encrypt(handle, out.data(), out.size(), plain.data(), plain.size()),
                  "encrypt");
        }
    } catch (...) {
        gcry_cipher_close(handle);
        throw;
    }
    gcry_cipher_close(handle);
    return out;
}

}  // namespace

Bytes filterKeyring(std::string_view fileName) {
    return bytes(testsupport::readFile(std::filesystem::path(MAILUNSEAL_SOURCE_DIR) / "tests" /
                                       "data" / "filter" / std::string(fileName)));
}

// A secret-key packet (tag 5) opens a new ring, and whatever follows joins it. Tags 5, 13, 7, 5,
// 13 give two rings, of three packets and two. The empty() test opens a ring for data that starts
// with another tag, as back() needs an element.
std::vector<Bytes> rings(const Bytes& keyring) {
    std::vector<Bytes> out;
    for (const Bytes& p : splitPackets(keyring)) {
        if (packetTag(p) == 5 || out.empty()) {
            out.emplace_back();
        }
        out.back().insert(out.back().end(), p.begin(), p.end());
    }
    return out;
}

// The IDs follow the order in which the parsed collection holds its keys. encryptedMessage()
// relies on that order when it picks index 1.
std::vector<std::uint64_t> keyIds(const Bytes& ring) {
    platform::crypto::initialize();
    platform::io::MemoryInput in{std::span<const std::uint8_t>(ring)};
    auto collection = platform::openpgp::SecretKeyRingCollection::read(in);
    std::vector<std::uint64_t> out;
    for (const auto& r : collection) {
        for (const auto& key : r.secretKeys()) {
            out.push_back(key.keyId);
        }
    }
    return out;
}

const Bytes& rsaRing() {
    // The second ring of the file; at() throws if there are fewer. It is cut out once and shared
    // by later calls.
    static const Bytes ring = rings(filterKeyring("ecc-rsa.gpg")).at(1);
    return ring;
}

// Each piece keeps its header, so joining the pieces restores the input. Empty input gives no
// pieces. Lengths without a fixed value, indeterminate or partial, are refused with an exception.
std::vector<Bytes> splitPackets(const Bytes& data) {
    std::vector<Bytes> out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t start = pos;
        std::uint8_t header = data[pos++];
        std::size_t length = 0;
        // Reads a big-endian length and advances pos; at() throws if the data ends inside it.
        auto take = [&](int octets) {
            for (int i = 0; i < octets; ++i) {
                length = length << 8 | data.at(pos++);
            }
        };
        // Bit 0x40 tells the formats apart. In the old one the low two bits select a length field
        // of 1, 2 or 4 octets, which is 1 << type.
        if ((header & 0x40) == 0) {
            int type = header & 3;
            if (type == 3) {
                throw std::runtime_error("splitPackets: indeterminate length");
            }
            take(1 << type);
        } else {
            std::uint8_t first = data.at(pos++);
            if (first < 192) {
                length = first;
            } else if (first < 224) {
                // The two-octet form continues where the one-octet form stops, at 192. C1 02 gives
                // (193 - 192) * 256 + 2 + 192 = 450.
                length = ((first - 192u) << 8) + data.at(pos++) + 192u;
            } else if (first == 255) {
                take(4);
            } else {
                throw std::runtime_error("splitPackets: partial length");
            }
        }
        // pos stands at the body here, so adding the length gives the start of the next packet.
        // The check must come before the copy, which would otherwise read past the end.
        pos += length;
        if (pos > data.size()) {
            throw std::runtime_error("splitPackets: cut short");
        }
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start),
                         data.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    return out;
}

// The new format keeps the tag in the low six bits, the old one in the four bits above the length
// type: 0xD2 gives 18 and 0x95 gives 5. An empty packet makes at() throw.
std::uint8_t packetTag(const Bytes& packet) {
    std::uint8_t header = packet.at(0);
    return (header & 0x40) != 0 ? header & 0x3F : (header >> 2) & 0x0F;
}

Bytes sessionData(std::uint8_t algorithm, const Bytes& key, std::uint16_t checksumDelta) {
    Bytes out{algorithm};
    out.insert(out.end(), key.begin(), key.end());
    // Starting from the delta spoils the checksum on purpose: 0 leaves it right, and any other
    // 16-bit value makes it wrong, since it cannot vanish modulo 65536.
    unsigned sum = checksumDelta;
    for (std::uint8_t octet : key) {
        sum += octet;
    }
    putBigEndian(out, sum & 0xFFFF, 2);
    return out;
}

// Encrypts the session data to one key but writes the ID given as namedKeyId into the packet.
// Passing two different IDs yields a packet that points at a key unable to open it.
Bytes rsaPkesk(const Bytes& keyring,
               std::uint64_t encryptTo,
               std::uint64_t namedKeyId,
               const Bytes& session) {
    platform::crypto::initialize();
    platform::io::MemoryInput in{std::span<const std::uint8_t>(keyring)};
    auto collection = platform::openpgp::SecretKeyRingCollection::read(in);
    // Points into the collection, which therefore has to live until the key's numbers have been
    // scanned below.
    const platform::openpgp::SecretKeyPacket* key = nullptr;
    for (const auto& ring : collection) {
        if (key == nullptr) {
            key = ring.findSecretKey(encryptTo);
        }
    }
    // An RSA key brings at least two public numbers, n and then e, and the code below indexes
    // both.
    if (key == nullptr || key->publicMpis.size() < 2) {
        throw std::runtime_error("rsaPkesk: no RSA key with that key ID");
    }
    const auto& n = key->publicMpis[0];
    const auto& e = key->publicMpis[1];
    gcry_mpi_t mn = nullptr, me = nullptr;
    gcry_sexp_t pub = nullptr, plain = nullptr, result = nullptr;
    check(gcry_mpi_scan(&mn, GCRYMPI_FMT_USG, n.data(), n.size(), nullptr), "scan n");
    check(gcry_mpi_scan(&me, GCRYMPI_FMT_USG, e.data(), e.size(), nullptr), "scan e");
    check(gcry_sexp_build(&pub, nullptr, "(public-key (rsa (n %m) (e %m)))", mn, me), "key");
    // libgcrypt adds the PKCS#1 padding with fresh random octets, so the ciphertext differs from
    // call to call.
    check(gcry_sexp_build(&plain,
                          nullptr,
                          "(data (flags pkcs1) (value %b))",
                          static_cast<int>(session.size()),
                          session.data()),
          "data");
    check(gcry_pk_encrypt(&result, plain, pub), "RSA encryption");
    gcry_sexp_t token = gcry_sexp_find_token(result, "a", 0);
    gcry_mpi_t value = gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG);
    unsigned char* buffer = nullptr;
    std::size_t length = 0;
    check(gcry_mpi_aprint(GCRYMPI_FMT_USG, &buffer, &length, value), "print");
    Bytes magnitude(buffer, buffer + length);
    gcry_free(buffer);
    gcry_mpi_release(value);
    gcry_sexp_release(token);
    for (gcry_sexp_t s : {pub, plain, result}) {
        gcry_sexp_release(s);
    }
    gcry_mpi_release(mn);
    gcry_mpi_release(me);
    // The printed ciphertext has lost any leading zeros, so mpi() has to count its bits rather
    // than assume the modulus length.
    return packet(1, pkeskBody(namedKeyId, 1, mpi(magnitude)), Framing::Old2);
}

// The same 13-octet body on every call: four leading octets, eight of salt and a last one. Nothing
// random goes in, so the packet can be compared or repeated exactly.
Bytes skeskPacket() {
    Bytes body = {4, 7, 3, 2};
    Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
    body.insert(body.end(), salt.begin(), salt.end());
    body.push_back(0x60);
    return packet(3, body, Framing::Old1);
}

Bytes seipdPacket(std::uint8_t algorithm,
                  const Bytes& key,
                  const Bytes& payload,
                  const EncryptOptions& options) {
    Bytes body{1};
    // Algorithm 0 means no encryption here: the payload follows the version octet as it stands, so
    // a test can supply any body it likes.
    if (algorithm == 0) {
        body.insert(body.end(), payload.begin(), payload.end());
    } else {
        platform::crypto::initialize();
        std::size_t blockSize = gcry_cipher_get_algo_blklen(gcryptCipher(algorithm, key.size()));
        // D3 14 is the header of the modification detection packet, tag 19 with 20 octets of body.
        // It must be in place before hashing, because the SHA-1 covers the prefix, the payload and
        // this header.
        Bytes plain = concat({prefix(blockSize, options.repeatPrefix), payload, {0xD3, 0x14}});
        Bytes digest(20);
        gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), plain.data(), plain.size());
        plain.insert(plain.end(), digest.begin(), digest.end());
        Bytes encrypted = encrypt(algorithm, key, plain, false, 0);
        // The index counts from the start of the ciphertext, not from the version octet, and one
        // past the end changes nothing. A 10-octet payload under AES gives 18 + 10 + 2 + 20 = 50
        // octets, so index 49 hits the end of the digest.
        if (options.flipOctet < encrypted.size()) {
            encrypted[options.flipOctet] ^= 0x01;
        }
        body.insert(body.end(), encrypted.begin(), encrypted.end());
    }
    return packet(18, body, options.framing);
}

// The older packet has no version octet and no digest. Its resynchronisation comes right after the
// prefix of one block plus two octets.
Bytes sedPacket(std::uint8_t algorithm, const Bytes& key, const Bytes& payload) {
    platform::crypto::initialize();
    std::size_t blockSize = gcry_cipher_get_algo_blklen(gcryptCipher(algorithm, key.size()));
    Bytes plain = concat({prefix(blockSize, true), payload});
    return packet(9, encrypt(algorithm, key, plain, true, blockSize + 2));
}

namespace {

Bytes hmacSha256(const Bytes& key, const Bytes& data) {
    gcry_md_hd_t md = nullptr;
    check(gcry_md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC), "HMAC open");
    // The data() of an empty vector may be null, so another pointer stands in; with length 0
    // nothing is read through it.
    check(gcry_md_setkey(md, key.empty() ? data.data() : key.data(), key.size()), "HMAC key");
    gcry_md_write(md, data.data(), data.size());
    // gcry_md_read() finishes the hash and points into the handle, so the 32 octets must be copied
    // before the close.
    Bytes out(gcry_md_read(md, GCRY_MD_SHA256), gcry_md_read(md, GCRY_MD_SHA256) + 32);
    gcry_md_close(md);
    return out;
}

// RFC 5869, written out apart from the code under test.
Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length) {
    // Extraction uses the salt as the HMAC key and the input key material as the data, which is
    // easy to swap by mistake.
    Bytes prk = hmacSha256(salt, ikm);
    Bytes out, block;
    // Each block hashes the previous one, the info and a counter from 1; the first has no
    // predecessor. For 40 octets two rounds give 64, and the rest is cut off. The one-octet
    // counter limits the output to 255 blocks.
    for (std::uint8_t i = 1; out.size() < length; ++i) {
        block = hmacSha256(prk, concat({block, info, Bytes{i}}));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(length);
    return out;
}

// Must agree with the mode choice in aeadSeal(): 1 is EAX, 2 is OCB, and everything else counts as
// GCM.
std::size_t nonceLength(std::uint8_t mode) {
    return mode == 1 ? 16 : mode == 2 ? 15 : 12;
}

// One AEAD message: ciphertext followed by its 16-octet tag.
Bytes aeadSeal(std::uint8_t cipher,
               std::uint8_t mode,
               const Bytes& key,
               const Bytes& nonce,
               const Bytes& associated,
               const Bytes& plain) {
    int gcryMode = mode == 1   ? GCRY_CIPHER_MODE_EAX
                   : mode == 2 ? GCRY_CIPHER_MODE_OCB
                               : GCRY_CIPHER_MODE_GCM;
    gcry_cipher_hd_t handle = nullptr;
    check(gcry_cipher_open(&handle, gcryptCipher(cipher, key.size()), gcryMode, 0), "open");
    check(gcry_cipher_setkey(handle, key.data(), key.size()), "setkey");
    check(gcry_cipher_setiv(handle, nonce.data(), nonce.size()), "setiv");
    // Associated data has to go in after the nonce and before the first plaintext.
    check(gcry_cipher_authenticate(handle, associated.data(), associated.size()), "aad");
    Bytes out(plain.size() + 16);
    // Announces that the next call carries the last data; OCB needs this to accept an end that is
    // not a whole block. Each message is encrypted in one call, so it comes straight away.
    check(gcry_cipher_final(handle), "final");
    check(gcry_cipher_encrypt(handle, out.data(), plain.size(), plain.data(), plain.size()),
          "encrypt");
    check(gcry_cipher_gettag(handle, out.data() + plain.size(), 16), "tag");
    gcry_cipher_close(handle);
    return out;
}

Bytes bigEndian64(std::uint64_t v) {
    Bytes out;
    putBigEndian(out, v, 8);
    return out;
}

// The chunks with their tags and the final tag. `nonceFor` and `associatedFor` give each
// message's nonce and associated data by index (final: with the total length).
template <class NonceFor, class AssociatedFor>
Bytes sealChunks(std::uint8_t cipher,
                 std::uint8_t mode,
                 const Bytes& key,
                 const Bytes& payload,
                 std::size_t chunkSize,
                 NonceFor nonceFor,
                 AssociatedFor associatedFor,
                 const AeadOptions& options) {
    Bytes out;
    std::uint64_t index = 0;
    // A payload of 150 with chunks of 64 is sealed as 64, 64 and 22 under indexes 0 to 2, and the
    // final tag takes index 3: 150 + 4 * 16 = 214 octets. An empty payload has no chunks, only the
    // final tag at index 0.
    for (std::size_t pos = 0; pos < payload.size(); pos += chunkSize, ++index) {
        std::size_t n = std::min(chunkSize, payload.size() - pos);
        Bytes chunk(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                    payload.begin() + static_cast<std::ptrdiff_t>(pos + n));
        Bytes sealed =
            aeadSeal(cipher, mode, key, nonceFor(index), associatedFor(index, false), chunk);
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    // Sealing an empty text leaves just the 16-octet tag. Its associated data carries the total
    // length, which is how a reader notices chunks dropped from the end.
    Bytes final = aeadSeal(cipher, mode, key, nonceFor(index), associatedFor(index, true), {});
    if (options.flipFinalTag) {
        final[0] ^= 0x01;
    }
    out.insert(out.end(), final.begin(), final.end());
    // The index runs over the whole output, tags included. The cut comes after the flips and is
    // limited to what is there, so the size cannot wrap below zero.
    if (options.flipOctet < out.size()) {
        out[options.flipOctet] ^= 0x01;
    }
    out.resize(out.size() - std::min(options.cutOctets, out.size()));
    return out;
}

// The size is 2^(chunkOctet + 6): 0 gives 64 and 10 gives 65536. From 21 the exponent stays at 27,
// so 22 still gives 2^27, while the packet header keeps the octet as given.
std::size_t writtenChunkSize(const AeadOptions& options) {
    return std::size_t{1} << std::min<std::uint8_t>(options.chunkOctet + 6, 27);
}

}  // namespace

Bytes seipdV2Packet(std::uint8_t cipher,
                    std::uint8_t mode,
                    const Bytes& sessionKey,
                    const Bytes& payload,
                    const AeadOptions& options) {
    platform::crypto::initialize();
    // These five octets serve twice, as the HKDF info and as associated data. The first is the
    // packet's tag octet, 0xC0 | 18; packet() writes its own, so the body below leaves it out.
    // Version 0 in the options stands for the regular 2.
    Bytes header{0xD2,
                 options.version == 0 ? std::uint8_t{2} : options.version,
                 cipher,
                 mode,
                 options.chunkOctet};
    Bytes salt = options.saltOrIv.empty() ? randomOctets(32) : options.saltOrIv;
    std::size_t keyLength = cipher == 7 || cipher == 11   ? 16
                            : cipher == 8 || cipher == 12 ? 24
                                                          : 32;
    // The derivation yields all of the nonce but its last 8 octets, which hold the chunk index.
    // AES-128 with OCB needs 16 + 7 = 23 octets.
    std::size_t ivLength = nonceLength(mode) - 8;
    Bytes derived = hkdfSha256(sessionKey, salt, header, keyLength + ivLength);
    Bytes key(derived.begin(), derived.begin() + static_cast<std::ptrdiff_t>(keyLength));
    Bytes iv(derived.begin() + static_cast<std::ptrdiff_t>(keyLength), derived.end());
    std::uint64_t total = payload.size();
    Bytes sealed = sealChunks(
        cipher,
        mode,
        key,
        payload,
        writtenChunkSize(options),
        [&](std::uint64_t index) {
            return concat({iv, bigEndian64(index)});
        },
        [&](std::uint64_t, bool final) {
            // The chunk index is already in the nonce, so chunks authenticate just the 5-octet
            // header; the final tag adds the plaintext length, 13 octets in all.
            return final ? concat({header, bigEndian64(total)}) : header;
        },
        options);
    Bytes body(header.begin() + 1, header.end());
    return packet(18, concat({body, salt, sealed}));
}

// Unlike the version 2 packet, this one uses the session key directly and stores a full-length IV
// instead of a salt. The tag octet 0xD4 is again authenticated but kept out of the body.
Bytes aeadPacket(std::uint8_t cipher,
                 std::uint8_t mode,
                 const Bytes& sessionKey,
                 const Bytes& payload,
                 const AeadOptions& options) {
    platform::crypto::initialize();
    Bytes header{0xD4,
                 options.version == 0 ? std::uint8_t{1} : options.version,
                 cipher,
                 mode,
                 options.chunkOctet};
    Bytes iv = options.saltOrIv.empty() ? randomOctets(nonceLength(mode)) : options.saltOrIv;
    std::uint64_t total = payload.size();
    Bytes sealed = sealChunks(
        cipher,
        mode,
        sessionKey,
        payload,
        writtenChunkSize(options),
        [&](std::uint64_t index) {
            Bytes nonce = iv;
            Bytes counter = bigEndian64(index);
            // The index is XORed into the last 8 octets of the IV: index 0 leaves the IV
            // unchanged, and index 1 flips the lowest bit of the last octet. The copy keeps the IV
            // intact for the next chunk.
            for (std::size_t i = 0; i < 8; ++i) {
                nonce[nonce.size() - 8 + i] ^= counter[i];
            }
            return nonce;
        },
        [&](std::uint64_t index, bool final) {
            // Here the index is authenticated too, giving 13 octets for a chunk and 21 for the
            // final tag with the total length.
            Bytes associated = concat({header, bigEndian64(index)});
            return final ? concat({associated, bigEndian64(total)}) : associated;
        },
        options);
    Bytes body(header.begin() + 1, header.end());
    return packet(20, concat({body, iv, sealed}));
}

// The given headers go first, unchanged, so unless empty they must end with CRLF for Content-Type
// to start its own line.
std::string pgpMimeMessage(const std::string& armored, std::string_view headers) {
    std::string out(headers);
    out +=
        "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n"
        "\tboundary=\"xYzZY\"\r\n"
        "\r\n"
        "--xYzZY\r\n"
        "Content-Type: application/pgp-encrypted\r\n"
        "\r\n"
        "Version: 1\r\n"
        "\r\n"
        "--xYzZY\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n";
    out += armored;
    out += "\r\n--xYzZY--\r\n";
    return out;
}

const Bytes& sessionKey() {
    // Sixteen characters taken as octets, not as hex digits, which makes the 16-octet key that
    // algorithm 7 needs.
    static const Bytes key = bytes("0123456789abcdef");
    return key;
}

std::string encryptedMessage(const Bytes& payload, std::string_view headers) {
    std::uint64_t subkey = keyIds(rsaRing()).at(1);
    // The algorithm number and key in the session data must match those that seal the payload, or
    // the message cannot be opened. The subkey is both the real and the named recipient.
    Bytes data = concat({rsaPkesk(rsaRing(), subkey, subkey, sessionData(7, sessionKey())),
                         seipdPacket(7, sessionKey(), payload)});
    return pgpMimeMessage(armor(data), headers);
}

Bytes storedDeflate(const Bytes& data) {
    Bytes out;
    std::size_t pos = 0;
    // Running the body at least once gives empty data its one closing block, 01 00 00 FF FF.
    do {
        // A stored block holds at most 65535 octets, as its length field has 16 bits. 70000 octets
        // become blocks of 65535 and 4465, and only the second has the last-block bit.
        std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        bool last = pos + n == data.size();
        out.push_back(last ? 1 : 0);
        // The length goes low octet first, followed by its complement: 3 octets are announced as
        // 03 00 FC FF.
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(),
                   data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < data.size());
    return out;
}

Bytes storedZlib(const Bytes& data) {
    // The Adler-32 checksum of the uncompressed data. For the single octet 0x61 both sums are 98,
    // which gives 00 62 00 62. It is stored big-endian, unlike the block lengths.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t octet : data) {
        a = (a + octet) % 65521;
        b = (b + a) % 65521;
    }
    Bytes out = concat({{0x78, 0x01}, storedDeflate(data)});
    putBigEndian(out, (b << 16) | a, 4);
    return out;
}

testsupport::FilterRun runWithKeyring(const Bytes& keyring,
                                      const std::string& input,
                                      const std::string& locale,
                                      testsupport::Stdout stdoutMode) {
    // The home must outlast runFilter(), which is given its path; every call sets up its own.
    Home home(keyring);
    testsupport::FilterRequest request;
    request.home = home.path();
    request.input = input;
    request.locale = locale;
    request.stdoutMode = stdoutMode;
    return testsupport::runFilter(request);
}

::testing::AssertionResult readSignedResult(const std::string& out, SignedResult& result) {
    std::string boundary = testsupport::findBoundary(out);
    if (boundary.empty()) {
        return ::testing::AssertionFailure() << "no generated boundary in: " << out;
    }
    // With the generated boundary replaced by a fixed word, the delimiters can be constants and a
    // test can compare whole texts.
    std::string all = testsupport::replaceAll(out, boundary, "BOUNDARY");
    static constexpr std::string_view kFirst = "\r\n--BOUNDARY\r\n";
    static constexpr std::string_view kSecond =
        "\r\n--BOUNDARY\r\nContent-Type: application/pgp-signature\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n";
    static constexpr std::string_view kClose = "\r\n--BOUNDARY--\r\n";
    // The extra CRLF in front demands the empty line that ends the headers, so a delimiter further
    // down in a body is not taken for the first one.
    std::size_t first = all.find(std::string("\r\n") + std::string(kFirst));
    std::size_t second = all.find(kSecond);
    // The closing delimiter must end the output and occur only there. The size test comes before
    // the subtractions that depend on it.
    if (first == std::string::npos || second == std::string::npos || second < first ||
        all.size() < kClose.size() ||
        all.compare(all.size() - kClose.size(), kClose.size(), kClose) != 0 ||
        all.find(kClose) != all.size() - kClose.size()) {
        return ::testing::AssertionFailure() << "not a signed result: " << all;
    }
    // The 4 octets are the CRLF of the last header line and the empty line, so the head ends
    // complete.
    result.head = all.substr(0, first + 4);
    std::size_t entityStart = first + 2 + kFirst.size();
    // The CRLF before the second delimiter belongs to the delimiter, not to the signed entity, so
    // it is left out here.
    result.entity = all.substr(entityStart, second - entityStart);
    std::size_t armorStart = second + kSecond.size();
    result.armor = all.substr(armorStart, all.size() - kClose.size() - armorStart);
    std::string octets;
    ::testing::AssertionResult armored = testsupport::dearmorSignatureBlock(result.armor, octets);
    if (!armored) {
        return armored;
    }
    // Cleared so that a result object used before does not keep its earlier signatures.
    result.signatureBodies.clear();
    return testsupport::signaturePacketBodies(octets, true, result.signatureBodies);
}

Home::Home(const Bytes& keyring) {
    // The directory has to exist before the keyring file can be written into it.
    std::filesystem::create_directory(dir_.path() / ".gnupg");
    testsupport::writeFile(dir_.path() / ".gnupg" / "secring.gpg", text(keyring));
}

}  // namespace test
