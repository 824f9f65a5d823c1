// Secret keys made by GnuPG 2.2.40 and exported with `gpg --export-secret-keys`: an RSA-1024
// primary key and an ElGamal-1024 subkey protected with the passphrase "abc" (usage 254,
// AES-128, iterated and salted SHA-1, count octet 255), and an RSA-1024 key generated with an
// empty passphrase, which GnuPG stores unprotected. The hex strings are the packet bodies.
#include "platform/openpgp/key_unlock.h"
#include "support/crypto_test_support.h"

namespace platform::openpgp {
namespace {

using cryptotest::Bytes;
using cryptotest::fromHex;

constexpr const char* kProtectedRsa =
    "046b277bfb010400af8e0ec37416bd935da7b06f5a7959e8e433d18bdf1cffd510d0890d772fc93d14e9d5bb"
    "c6097569fdb7675867e8766b6c96a7ddba2a93838c3860e4c7bc505aacc699378edc63170481a73c1dea93cd"
    "10cf634a054d84aa00da27546b8d5ede076f36aa7315010a536fca71be74d20da5acd92cbd220fd578f6b453"
    "e68cccc30011010001fe0703023b5bf284c886ce58ffafeb28939a03233e5cd90751d6bdaf636706d78c57a5"
    "14b592033fb432d24a4487bcdebf2de71cdea8061a1b03547ee388a6d5e43f925e75dde8fd9119b42432a4e8"
    "8e2bb5f57416c52f6a43a88acc31c17dcfd5c4d1daa1583a255ddef6a3553ae5f27b99c279863a693e912993"
    "8df128947c75e46ea8cd189fa901999c0f8ebe8f7a9dfc7d481a4df14a421456a58e360ee8fcb5dd36e0a4fb"
    "e899f85357ef416a9dfa1a6543bd1349023e874de2ac22121bd4c87846f98a18ecd2b758cdb22601f1992de1"
    "71a3be745c9b38af3a5068ecf24a67297c1dfcfc3304c637eb05d73d3eb6711c73dceede652583963fe93a05"
    "8e9dd90a500d7f942de780f2e339722f4b8def594a5ee82c112d550a228970219ff8956a207d6cebfd9716b0"
    "8337ebbea3e5bafe745df7bd1fb2de6bb95aa92d96d1a8610568203ab4f82587c9212086209d467bb2ff2ef0"
    "5d57b1de99a850660fe4c7dbedaa6593a17d176319713bf461b26e933d0599a326bc";

constexpr const char* kProtectedElgamalSubkey =
    "046b277bfe100400e5881135fbebf9209a9b7a48fdc54aa0601d87fc0036dac6736cb6ca6cb68dc888f67ef3"
    "ef3cb44d79e5d0a7b49d8444215cc4600f05de95461f7b54553f213bc3f1990a8625c644872b22f957534c08"
    "87758aaf45ce27f374d776e8d14a6832a913e1ecd0c67941f8e97d343f8f87c476fcedc3f6ef4001d898e7b3"
    "7dfb07c300030603ff4f5ce603bd80b12e147eb7d1331800c106673dc670bc809bf43426cf21c7423ae0fa9f"
    "42d725e8e93df78b19d35fefc7a840c19b26532f5e7d3405725511f46afbb7697b9eaef97b7816ff0cc99fa4"
    "3048069fc9e315c8f73af8d9e66a5f5f9b0c060a12aa89ce550b9b56587c2381dfaed5e03719084ca9e7efad"
    "865141ecd8fe070302401aac37d29b5a98ff681cb26e00573a88e698e1bc85aa97bc4d30c12ae4ed3aa0cd49"
    "1475f2ea2a33855e8a3139fbc9b7b0686ea9d0160aa4b48cb0bba40838852b20eab2b8a8127773e78a3832a8";

constexpr const char* kUnprotectedRsa =
    "046b277c0a010400dd1078728f215042a8e35d48d5d3cac08e5a73cdcad092a64d7cea86547da365318df86b"
    "933f58d1ef095402993c29a133c56f326bb79eeea468a56fa073bf1cc70fe64dc886de2ac7558cd36ce2179d"
    "efec303c29e4a3f617eae20719a1ecc60260342782d63e7eaf543de885d590c22e25a13b24aad7f25cf41fe6"
    "248c7b4900110100010003ff5117701f91ea85ff15e5e57bc8d85aa93ceee84906cb70e8294797de33d32ca3"
    "7bc498ea9946a505c97a32038c037a3fe47659be74ae14527523dfffed2b58607efd9fbe0a1f17e2ed56bd74"
    "69f24de9d5fa45bad5adf4629d093d0fdfe969f7d02325f49b54981d16ecf8cf97e367f6e8a2281a0b5471fb"
    "8605306cc865262b0200e81ebdc01855e0461cc1e017e29b692cb9ceffee2f16ac823139a73f069b5f78fc33"
    "68e932cc36de91b21cf45281a4357ceb96c2f6ba398ab5a375f2a81ca1a70200f3ce8eeda525b2e0d5f11fe4"
    "2a7d1e79c62b1ecc08dcf2da0e0fe69b92dd8e45d727f3fe460f2860fec47525aab9f207c21c0a7fcf5a5cc1"
    "8a08c3b330f0398f0200ea1deafd8d580d49c2025adfd70ac4445f8dfa231cf5f854e95302739acb1bbcf0dc"
    "c62f2912b986138e69bcec807df706e01b05d88c61bd69fd9ec83182b5ffaa2f";

// Just enough of a v4 secret-key packet reader (RFC 4880 §5.5.3) for the keys above.
SecretKeyPacket parseV4(const Bytes& body) {
    // A single cursor, pos, walks the body from front to back, so the reads below must stay in
    // packet order. Octets are taken by index with no length check, which makes a complete,
    // well-formed body a precondition. The tag, key ID and fingerprint are not filled in.
    SecretKeyPacket key;
    std::size_t pos = 0;
    auto octet = [&] { return body[pos++]; };
    // Reads a two-octet big-endian bit count, then the value, rounding the bits up to whole
    // octets: 1024 bits give 128 octets and 17 bits give (17 + 7) / 8 = 3. The returned value has
    // no length prefix, which is the form libgcrypt's unsigned format takes.
    auto mpi = [&] {
        std::size_t bits = (std::size_t{body[pos]} << 8) | body[pos + 1];
        pos += 2;
        Mpi value(body.begin() + static_cast<std::ptrdiff_t>(pos),
                  body.begin() + static_cast<std::ptrdiff_t>(pos + (bits + 7) / 8));
        pos += value.size();
        return value;
    };
    key.version = octet();
    // Steps over the four-octet creation time, which neither unlocking nor encrypting needs here.
    pos += 4;
    key.algorithm = fromWire<PublicKeyAlgorithm>(octet());
    // RSA has two public values, n and e. The other branch stands for ElGamal with its p, g and y,
    // so a DSA key, which has four, would be cut off one value early.
    for (int i = 0, n = key.algorithm == PublicKeyAlgorithm::RsaEncryptSign ? 2 : 3; i < n; ++i) {
        key.publicMpis.push_back(mpi());
    }
    // With usage 0 the block below is skipped, so the cipher, specifier and IV keep their defaults
    // and the secret values follow at once.
    key.s2kUsage = octet();
    if (key.s2kUsage == 254 || key.s2kUsage == 255) {
        key.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(octet());
        S2kSpecifier s2k;
        s2k.type = fromWire<S2kType>(octet());
        s2k.hashAlgorithm = fromWire<HashAlgorithm>(octet());
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(pos), 8, s2k.salt.begin());
        pos += 8;
        // The count stays in its one-octet coded form and is not expanded to a number of octets
        // here.
        s2k.count = octet();
        key.s2k = s2k;
        // Sixteen is the AES block size. A fixture with a cipher of another block size, such as
        // CAST5 with 8, would need its own length here.
        key.iv.assign(body.begin() + static_cast<std::ptrdiff_t>(pos),
                      body.begin() + static_cast<std::ptrdiff_t>(pos + 16));
        pos += 16;
    }
    // Everything left is taken unsplit: encrypted values with their SHA-1 hash for usage 254,
    // clear values with their two-octet checksum for usage 0.
    key.secretMaterial = crypto::SecretBytes(std::span(body).subspan(pos));
    return key;
}

// Encrypts session data to the key's public values with libgcrypt and expects it back.
void expectRecovers(const PrivateKey& key, const SecretKeyPacket& packet) {
    // OpenPGP's cipher 9 is AES-256, which matches the 32-octet key. The same octets are the
    // plaintext for either algorithm and the value expected back at the end.
    Bytes session = cryptotest::sessionData(9, Bytes(32, 0x6D));
    PublicKeyEntry entry;
    entry.algorithm = packet.algorithm;
    if (packet.algorithm == PublicKeyAlgorithm::RsaEncryptSign) {
        gcry_sexp_t pub = nullptr, data = nullptr, result = nullptr;
        gcry_mpi_t n = nullptr, e = nullptr;
        gcry_mpi_scan(
            &n, GCRYMPI_FMT_USG, packet.publicMpis[0].data(), packet.publicMpis[0].size(), nullptr);
        gcry_mpi_scan(
            &e, GCRYMPI_FMT_USG, packet.publicMpis[1].data(), packet.publicMpis[1].size(), nullptr);
        gcry_sexp_build(&pub, nullptr, "(public-key (rsa (n %m) (e %m)))", n, e);
        // The %b format takes an int length followed by a pointer. The call is variadic, so the
        // size_t has to be cast by hand. The pkcs1 flag makes libgcrypt add the PKCS #1 v1.5
        // padding that OpenPGP prescribes for RSA.
        gcry_sexp_build(&data,
                        nullptr,
                        "(data (flags pkcs1) (value %b))",
                        static_cast<int>(session.size()),
                        session.data());
        ASSERT_EQ(gcry_pk_encrypt(&result, data, pub), 0u);
        // The result nests the ciphertext as a list named "a", whose element 0 is the name and
        // element 1 the number. The pointer fetched from it lies inside that list, so the octets
        // are copied into the entry before anything is released.
        gcry_sexp_t a = gcry_sexp_find_token(result, "a", 0);
        std::size_t length = 0;
        const char* octets = gcry_sexp_nth_data(a, 1, &length);
        entry.mpis = {Mpi(octets, octets + length)};
        for (gcry_sexp_t s : {pub, data, result, a}) {
            gcry_sexp_release(s);
        }
        gcry_mpi_release(n);
        gcry_mpi_release(e);
    } else {
        // The public values go in as the packet orders them, p, g, y. The last member stays empty
        // because this object is used just to encrypt; decrypting is the job of the unlocked key
        // under test.
        cryptotest::ElgamalKey publicKey{
            packet.publicMpis[0], packet.publicMpis[1], packet.publicMpis[2], {}};
        auto [a, b] = publicKey.encrypt(session);
        entry.mpis = {a, b};
    }
    crypto::SecretBytes recovered = key.recoverSessionData(entry);
    EXPECT_EQ(Bytes(recovered.view().begin(), recovered.view().end()), session);
}

// Unlocking alone could succeed with wrong numbers, so each key must also decrypt something
// encrypted to its public half.
TEST(GnupgKeys, Unlock) {
    struct Case {
        const char* name;
        const char* body;
        const char* passphrase;
    };

    const Case cases[] = {
        {"protected_rsa", kProtectedRsa, "abc"},
        {"protected_elgamal_subkey", kProtectedElgamalSubkey, "abc"},
        {"unprotected_rsa", kUnprotectedRsa, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretKeyPacket packet = parseV4(fromHex(c.body));
        auto key = Unlocker(c.passphrase).unlock(packet);
        // The key is dereferenced on the next line, so a null result has to end the test here.
        ASSERT_NE(key, nullptr);
        expectRecovers(*key, packet);
    }
}

// The empty passphrase serves as the wrong one. Decryption still yields octets, and it is the
// SHA-1 hash at the end of the secret part that gives the mistake away.
TEST(GnupgKeys, WrongPassphraseFailsTheSha1Check) {
    SecretKeyPacket packet = parseV4(fromHex(kProtectedRsa));
    std::string text = cryptotest::failureText([&] { Unlocker("").unlock(packet); });
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The text between the prefix and the ending checked next is left open; the 20 there is the
    // length of a SHA-1 hash in octets.
    EXPECT_EQ(text.rfind("checksum mismatch at ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 6), " of 20");
}

}  // namespace
}  // namespace platform::openpgp
