// The three options of the filter binary, each as the only argument: what each prints, its exit
// status, and that none of them reads standard input.
#include "platform/core/failure.h"
#include "support/message_builder.h"
#include "support/output_checks.h"
#include "support/run_filter.h"

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::FailureKind;
using testsupport::FilterRequest;
using testsupport::FilterRun;

// Starts the real filter program with a single option and compares its status and both output
// streams with fixed text. Most tests go through runOption, which prepares a throwaway home
// directory, puts a keyring in it when one is named, runs the filter and makes the error text
// independent of the directory's path. The key listings are rows of a table that drives one
// parameterized test, so a new keyring needs a new row rather than new code. The version 6 test
// prepares its home itself.
const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";

// Runs the filter with one argument and a message on standard input that it must leave unread.
FilterRun runOption(const std::string& option, const std::string& keyring = "") {
    testsupport::TempDir home;
    if (!keyring.empty()) {
        fs::create_directories(home.path() / ".gnupg");
        fs::copy_file(kData / "keyrings" / keyring, home.path() / ".gnupg" / "secring.gpg");
    }
    FilterRequest request;
    request.home = home.path().string();
    request.input = testsupport::readFile(kData / "messages" / "aes256-zlib.eml");
    request.args = {option};
    FilterRun run = testsupport::runFilter(request);
    EXPECT_EQ(run.unread, request.input.size()) << option << " read standard input";
    // The report names the keyring by its path: the temporary home is replaced by HOME.
    run.err = std::regex_replace(run.err, std::regex(home.path().string()), "HOME");
    return run;
}

// The last line tells whether the build inflates with ISA-L (-DMAILUNSEAL_ISAL=OFF: zlib only).
#ifdef MAILUNSEAL_ISAL
constexpr const char* kIsalLine = "ISA-L [0-9]+\\.[0-9]+\\.[0-9]+\n";
#else
constexpr const char* kIsalLine = "ISA-L not built in \\(zlib inflates\\)\n";
#endif

TEST(Options, VersionNamesTheProgramAndItsLibraries) {
    FilterRun run = runOption("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::regex_match(run.out,
                                 std::regex(std::string("mailunseal [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                        "libgcrypt [0-9][^\n]*\n"
                                                        "OpenSSL [0-9][^\n]*\n"
                                                        "zlib [0-9][^\n]*\n"
                                                        "bzip2 [0-9][^\n,]*\n") +
                                            kIsalLine)))
        << run.out;
}

TEST(Options, HelpPrintsUsage) {
    for (const char* option : {"--help", "-h"}) {
        FilterRun run = runOption(option);
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        EXPECT_EQ(run.out.rfind("Usage: mailunseal < MESSAGE > DECRYPTED-MESSAGE\n", 0), 0u)
            << option << ": " << run.out;
        EXPECT_NE(run.out.find("--list-keys"), std::string::npos) << option;
    }
}

// One row of the listing table. The keyring is a file name under tests/data/keyrings, or "" for a
// home without one. In the table the status is 0 when at least one listed key can decrypt and 1
// otherwise.
struct ListCase {
    const char* name;
    const char* keyring;
    int status;
    std::string out;
    std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListKeys : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListKeys, Lines) {
    const ListCase& c = GetParam();
    FilterRun run = runOption("--list-keys", c.keyring);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}

// Builds a whole expected error line: kind name, colon, space, message, newline. The kind name
// comes from the platform code, so rewording it there changes the expectation here as well.
std::string openpgp(const std::string& message) {
    return std::string(platform::kindName(FailureKind::OpenPgp)) + ": " + message + "\n";
}

// rsa-dsa.gpg, binary or armored: an RSA ring and a DSA ring with an ElGamal subkey.
const std::string kRsaDsaLines =
    "primary 9F976E551AF2F126  v4  RSA 2048              can decrypt\n"
    "subkey  416C8174C483523E  v4  RSA 2048              can decrypt\n"
    "primary C4659E8220FB2607  v4  DSA 2048              cannot decrypt: signing-only\n"
    "subkey  C2058B96FEAE50C4  v4  ElGamal 2048          can decrypt\n";

// The row names become part of the test names, as in Keyrings/ListKeys.Lines/stub_primary, so they
// must be unique and hold only letters, digits and underscores. The columns in the expected lines
// are padded with spaces that count in the comparison. In the "signing_only" row the key is still
// listed on standard output although the status is 1 and an error follows.
INSTANTIATE_TEST_SUITE_P(
    Keyrings,
    ListKeys,
    ::testing::Values(
        ListCase{"rsa_dsa_elgamal", "rsa-dsa.gpg", 0, kRsaDsaLines, ""},
        ListCase{"passphrase_protected",
                 "protected-rsa.gpg",
                 0,
                 "primary BFB220083836294A  v4  RSA 2048              cannot decrypt: "
                 "passphrase-protected (checksum mismatch at 0 of 20)\n"
                 "subkey  924762B71A29E484  v4  RSA 2048              cannot decrypt: "
                 "passphrase-protected (checksum mismatch at 0 of 20)\n"
                 "primary 9F976E551AF2F126  v4  RSA 2048              can decrypt\n"
                 "subkey  416C8174C483523E  v4  RSA 2048              can decrypt\n",
                 ""},
        ListCase{"stub_primary",
                 "stub-primary.gpg",
                 0,
                 "primary 94CC59BC782D5094  v4  RSA 1024              cannot decrypt: stub "
                 "without secret material\n"
                 "subkey  BA24E06640710FED  v4  RSA 1024              can decrypt\n"
                 "subkey  C96672AD32019951  v4  RSA 1024              can decrypt\n",
                 ""},
        ListCase{"armored", "rsa-dsa.asc", 0, kRsaDsaLines, ""},
        ListCase{"elliptic_curves",
                 "ecc-rsa.gpg",
                 0,
                 "primary AA5D33E1E964EB2B  v4  ECDSA nistp256        cannot decrypt: "
                 "signing-only\n"
                 "subkey  5D3F3E7858166738  v4  ECDH nistp256         can decrypt\n"
                 "primary 94CC59BC782D5094  v4  RSA 1024              can decrypt\n"
                 "subkey  BA24E06640710FED  v4  RSA 1024              can decrypt\n"
                 "subkey  C96672AD32019951  v4  RSA 1024              can decrypt\n",
                 ""},
        ListCase{"signing_only",
                 "ed25519.gpg",
                 1,
                 "primary 33B2CEC15F90A614  v4  EdDSA ed25519         cannot decrypt: "
                 "signing-only\n",
                 openpgp("no key in HOME/.gnupg/secring.gpg can decrypt")},
        ListCase{"empty", "empty.gpg", 1, "", openpgp("no secret key in HOME/.gnupg/secring.gpg")},
        ListCase{"missing",
                 "",
                 1,
                 "",
                 std::string(platform::kindName(FailureKind::Io)) +
                     ": HOME/.gnupg/secring.gpg: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

// The ECC ring of ecc-rsa.gpg with its ECDH subkey's KDF parameters (RFC 9580 §11.5) set to
// `hash` and `cipher`, then the RSA ring. The secret part's checksum covers the secret values
// only, so the key still unlocks; its key ID changes with its public part.
test::Bytes withEcdhKdf(std::uint8_t hash, std::uint8_t cipher) {
    const test::Bytes keyring = test::filterKeyring("ecc-rsa.gpg");
    std::vector<test::Bytes> rings = test::rings(keyring);
    test::Bytes patched;
    for (test::Bytes packet : test::splitPackets(rings.at(0))) {
        if (test::packetTag(packet) == 7) {
            // An old-format header (1 + 1, 2 or 4 octets) or a new-format one.
            std::size_t at = (packet[0] & 0x40) == 0 ? 1 + (std::size_t{1} << (packet[0] & 0x03))
                                                     : (packet[1] < 192   ? 2
                                                        : packet[1] < 224 ? 3
                                                                          : 6);
            // Version, creation time, algorithm 18, the OID with its length, the point's MPI.
            EXPECT_EQ(packet[at], 4);
            EXPECT_EQ(packet[at + 5], 18);
            at += 6 + 1 + packet[at + 6];
            at += 2 + (((std::size_t{packet[at]} << 8 | packet[at + 1]) + 7) / 8);
            EXPECT_EQ(packet[at], 3);  // the KDF fields: length 3, reserved 1, hash, cipher
            EXPECT_EQ(packet[at + 1], 1);
            packet[at + 2] = hash;
            packet[at + 3] = cipher;
        }
        patched.insert(patched.end(), packet.begin(), packet.end());
    }
    return test::concat({patched, rings.at(1)});
}

// An ECDH key whose KDF parameters name a key-wrap cipher or hash with which no session key
// can be recovered is listed as unable to decrypt, with the reason that a message for it gets:
// the listing and key selection judge by the same rule, made when the key is unlocked.
TEST(ListKeysEcdh, KdfParametersThatOpenNothing) {
    struct Case {
        const char* name;
        std::uint8_t hash, cipher;
        std::string reason;  // empty: can decrypt
    };

    const Case cases[] = {
        {"SHA-256 and AES-128", 8, 7, ""},
        {"SHA-1 and AES-128", 2, 7, ""},
        {"SHA-512 and AES-256", 10, 9, ""},
        {"TripleDES key wrap", 8, 2, "ECDH key-wrap cipher is not AES: 2"},
        {"Twofish key wrap", 8, 10, "ECDH key-wrap cipher is not AES: 10"},
        {"hash 99", 99, 7, "unknown hash algorithm: 99"},
        {"SHA-1 and AES-256", 2, 9, "ECDH KDF hash 2 too short for its key-wrap cipher 9"},
        {"MD5 and AES-192", 1, 8, "ECDH KDF hash 1 too short for its key-wrap cipher 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Bytes keyring = withEcdhKdf(c.hash, c.cipher);
        test::Home home(keyring);
        FilterRequest request;
        request.home = home.path();
        request.args = {"--list-keys"};
        FilterRun listing = testsupport::runFilter(request);
        EXPECT_EQ(listing.status, 0);  // the RSA ring decrypts
        const std::string verdict =
            c.reason.empty() ? "can decrypt" : "cannot decrypt: " + c.reason;
        EXPECT_NE(listing.out.find("v4  ECDH nistp256         " + verdict + "\n"),
                  std::string::npos)
            << listing.out;

        // A message naming the ECDH subkey: the same reason, or past the KDF parameters to the
        // entry's made-up wrapped key.
        const std::uint64_t ecdh = test::keyIds(test::rings(keyring).at(0)).at(1);
        const test::Bytes entry = test::packet(
            1,
            test::pkeskBody(
                ecdh, 18, test::concat({test::mpi({0x04, 1, 2, 3}), {24}, test::Bytes(24, 1)})));
        FilterRun run = test::runWithKeyring(
            keyring,
            test::pgpMimeMessage(test::armor(test::concat(
                {entry,
                 test::seipdPacket(
                     7, test::sessionKey(), test::literalPacket(test::bytes("x")))}))));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        if (!c.reason.empty()) {
            EXPECT_EQ(run.err, openpgp(c.reason));
        } else {
            EXPECT_EQ(run.err.find("ECDH"), std::string::npos) << run.err;
        }
    }
}

// A version 6 key (RFC 9580 Appendix A.3): its key ID is the first 64 bits of the fingerprint.
TEST(ListKeysV6, PrimaryKeyLine) {
    // runOption copies only from tests/data/keyrings, and this keyring lies under producers, so
    // the home is set up by hand.
    testsupport::TempDir home;
    fs::create_directories(home.path() / ".gnupg");
    fs::copy_file(kData / "producers" / "keyrings" / "rfc9580-v6.gpg",
                  home.path() / ".gnupg" / "secring.gpg");
    FilterRequest request;
    request.home = home.path().string();
    request.args = {"--list-keys"};
    FilterRun run = testsupport::runFilter(request);
    // find plus 1 is the length of the first line with its newline. If there is no newline, npos +
    // 1 wraps to 0, the substring is empty and the comparison fails as it should.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "primary CB186C4F0609A697  v6  Ed25519               cannot decrypt: signing-only\n");
    // The subkey text must begin exactly where the first line ended, which makes it the second
    // line. Only its start, up to the algorithm column, is fixed.
    EXPECT_EQ(run.out.find("subkey  12C83F1E706F6308  v6  X25519  "), run.out.find('\n') + 1)
        << run.out;
}

}  // namespace
