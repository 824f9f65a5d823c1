// The filter binary before decryption starts: the message is looked at before the keyring is
// read, every state of the keyring file and what each gives, and the refusal of core dumps.
#include "platform/core/failure.h"
#include "platform/core/process.h"
#include "support/output_checks.h"
#include "support/run_filter.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::FailureKind;
using testsupport::FilterRequest;
using testsupport::FilterRun;

const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";

std::string kind(FailureKind k) {
    return std::string(platform::kindName(k));
}

std::string message(const std::string& name) {
    return testsupport::readFile(kData / "messages" / (name + ".eml"));
}

// What stands at HOME/.gnupg/secring.gpg.
enum class Keyring {
    Missing,       // no file (the .gnupg directory exists)
    NoGnupgDir,    // not even ~/.gnupg
    Empty,         // a file of zero octets
    PublicOnly,    // public keys only
    Fifo,          // a FIFO nobody writes to
    DevZero,       // a link to /dev/zero
    Directory,     // a directory
    TooLarge,      // a sparse file one octet over the ceiling
    Usable,        // rsa-dsa.gpg
    Armored,       // rsa-dsa.gpg in ASCII armor
    ArmoredSpace,  // the same after blank lines and spaces
    ArmoredBadCrc  // the same with a wrong checksum
};

std::string armoredWithCrc(const std::string& crcLine) {
    std::string text = testsupport::readFile(kData / "keyrings" / "rsa-dsa.asc");
    return std::regex_replace(text, std::regex("\n=[A-Za-z0-9+/]{4}\n"), "\n" + crcLine + "\n");
}

struct Home {
    testsupport::TempDir dir;

    explicit Home(Keyring keyring) {
        if (keyring == Keyring::NoGnupgDir) {
            return;
        }
        fs::create_directories(dir.path() / ".gnupg");
        fs::path file = keyringPath();
        switch (keyring) {
            case Keyring::Missing:
            case Keyring::NoGnupgDir:
                break;
            case Keyring::Empty:
                testsupport::writeFile(file, "");
                break;
            case Keyring::PublicOnly:
                fs::copy_file(kData / "keys" / "public.gpg", file);
                break;
            case Keyring::Fifo:
                EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
                break;
            case Keyring::DevZero:
                fs::create_symlink("/dev/zero", file);
                break;
            case Keyring::Directory:
                fs::create_directory(file);
                break;
            case Keyring::TooLarge:
                testsupport::writeFile(file, "");
                fs::resize_file(file, (std::uintmax_t{64} << 20) + 1);
                break;
            case Keyring::Usable:
                fs::copy_file(kData / "keyrings" / "rsa-dsa.gpg", file);
                break;
            case Keyring::Armored:
                fs::copy_file(kData / "keyrings" / "rsa-dsa.asc", file);
                break;
            case Keyring::ArmoredSpace:
                testsupport::writeFile(
                    file, "\n \t\r\n" + testsupport::readFile(kData / "keyrings" / "rsa-dsa.asc"));
                break;
            case Keyring::ArmoredBadCrc:
                testsupport::writeFile(file, armoredWithCrc("=AAAA"));
                break;
        }
    }

    std::string path() const { return dir.path().string(); }

    fs::path keyringPath() const { return dir.path() / ".gnupg" / "secring.gpg"; }
};

FilterRun run(const Home& home, const std::string& input) {
    FilterRequest request;
    request.home = home.path();
    request.input = input;
    return testsupport::runFilter(request);
}

std::string quoted(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A message that is not PGP/MIME never gets as far as the keyring: whatever stands there, the
// run ends with status 1 and nothing on either stream.
TEST(StartUp, NotPgpMimeIsSilentWhateverTheKeyring) {
    for (Keyring keyring : {Keyring::Missing,
                            Keyring::NoGnupgDir,
                            Keyring::Empty,
                            Keyring::PublicOnly,
                            Keyring::Fifo,
                            Keyring::DevZero,
                            Keyring::Directory,
                            Keyring::TooLarge,
                            Keyring::ArmoredBadCrc}) {
        for (const std::string& input : {message("plain-not-pgp"), std::string()}) {
            SCOPED_TRACE(static_cast<int>(keyring));
            Home home(keyring);
            FilterRun result = run(home, input);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
        }
    }
}

struct KeyringCase {
    const char* name;
    Keyring keyring;
    std::string report;  // regex for standard error after "KIND: "; "" for a decrypted result
};

void PrintTo(const KeyringCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyringState : public ::testing::TestWithParam<KeyringCase> {};

// For a PGP/MIME message the keyring is read after the whole message, and each state of the
// keyring file gives its one report line; PATH stands for HOME/.gnupg/secring.gpg.
TEST_P(KeyringState, PgpMimeMessage) {
    const KeyringCase& c = GetParam();
    Home home(c.keyring);
    std::string input = message("aes256-zlib");
    FilterRun result = run(home, input);
    EXPECT_EQ(result.unread, 0u);
    if (c.report.empty()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, testsupport::readFile(kData / "expected" / "aes256-zlib.out"));
        return;
    }
    std::string pattern =
        std::regex_replace(c.report, std::regex("PATH"), quoted(home.keyringPath().string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::regex_match(result.err, std::regex(pattern + "\n")))
        << "standard error: " << result.err << "\npattern: " << pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Keyrings,
    KeyringState,
    ::testing::Values(
        KeyringCase{"missing",
                    Keyring::Missing,
                    kind(FailureKind::Io) + ": PATH: No such file or directory"},
        KeyringCase{"no_gnupg_dir",
                    Keyring::NoGnupgDir,
                    kind(FailureKind::Io) + ": PATH: No such file or directory"},
        KeyringCase{
            "empty", Keyring::Empty, kind(FailureKind::OpenPgp) + ": no secret key in PATH"},
        KeyringCase{
            "public_only",
            Keyring::PublicOnly,
            kind(FailureKind::OpenPgp) + ": secret key ring expected, found public key ring"},
        KeyringCase{"fifo", Keyring::Fifo, kind(FailureKind::Io) + ": PATH: not a regular file"},
        KeyringCase{
            "dev_zero", Keyring::DevZero, kind(FailureKind::Io) + ": PATH: not a regular file"},
        KeyringCase{
            "directory", Keyring::Directory, kind(FailureKind::Io) + ": PATH: not a regular file"},
        KeyringCase{"too_large",
                    Keyring::TooLarge,
                    kind(FailureKind::Io) + ": PATH: keyring exceeds 67108864 octets"},
        KeyringCase{"usable", Keyring::Usable, ""},
        KeyringCase{"armored", Keyring::Armored, ""},
        KeyringCase{"armored_after_white_space", Keyring::ArmoredSpace, ""},
        KeyringCase{"armored_bad_checksum",
                    Keyring::ArmoredBadCrc,
                    kind(FailureKind::OpenPgp) + ": crc check failed in armored message\\."}),
    [](const ::testing::TestParamInfo<KeyringCase>& param) {
        return std::string(param.param.name);
    });

// Armored keyrings as RFC 9580 §6 has them: OpenPGP.js 6 writes a v6 key's armor without a
// checksum line, which is optional; a checksum line that is there must still match; a file of
// several armor blocks (two `gpg --armor --export-secret-keys` appended) is read block by block,
// every key of every block kept, and only white space may stand between and after them.
TEST(StartUp, ArmoredKeyringsAsRfc9580HasThem) {
    const std::string rsaDsa = testsupport::readFile(kData / "keyrings" / "rsa-dsa.asc");
    const std::string ecc = testsupport::readFile(kData / "keyrings" / "armored.asc");
    const fs::path producers = kData / "producers";
    const std::string v6 =
        testsupport::readFile(producers / "keyrings" / "openpgpjs-v6-x25519.asc");
    ASSERT_EQ(v6.find("\n="), std::string::npos) << "the OpenPGP.js armor has a checksum line";
    auto without = [](const std::string& text, const std::string& pattern) {
        return std::regex_replace(text, std::regex(pattern), "\n");
    };
    const std::string noChecksum = "\n=[A-Za-z0-9+/]{4}\n";
    const std::string noTail = "\n-----END PGP PRIVATE KEY BLOCK-----\n";

    const std::string forRsaDsa = message("aes256-zlib");
    const std::string rsaDsaOut = testsupport::readFile(kData / "expected" / "aes256-zlib.out");
    const std::string forV6 =
        testsupport::readFile(producers / "openpgpjs-v6-x25519-ocb" / "message.eml");
    const std::string v6Out =
        testsupport::readFile(producers / "openpgpjs-v6-x25519-ocb" / "expected.out");

    struct Case {
        const char* name;
        std::string keyring;
        const std::string& input;
        const std::string& out;  // when empty: the report
        std::string report;
    };

    const Case cases[] = {
        {"OpenPGP.js 6 v6 key without a checksum line", v6, forV6, v6Out, ""},
        {"a gpg export without its checksum line",
         without(rsaDsa, noChecksum),
         forRsaDsa,
         rsaDsaOut,
         ""},
        {"mail for the second of two gpg exports", ecc + rsaDsa, forRsaDsa, rsaDsaOut, ""},
        {"mail for the first of two", rsaDsa + ecc, forRsaDsa, rsaDsaOut, ""},
        {"the second block without a checksum line", rsaDsa + v6, forV6, v6Out, ""},
        {"the first block without a checksum line", v6 + rsaDsa, forRsaDsa, rsaDsaOut, ""},
        {"the first block without its tail line",
         without(ecc, noTail) + rsaDsa,
         forRsaDsa,
         rsaDsaOut,
         ""},
        {"white space between and after the blocks",
         ecc + "\n \t\r\n" + rsaDsa + "\n\n",
         forRsaDsa,
         rsaDsaOut,
         ""},
        {"a wrong checksum in the second block",
         ecc + armoredWithCrc("=AAAA"),
         forRsaDsa,
         "",
         kind(FailureKind::OpenPgp) + ": crc check failed in armored message.\n"},
        {"text between the blocks",
         ecc + "comment\n" + rsaDsa,
         forRsaDsa,
         "",
         kind(FailureKind::OpenPgp) +
             ": keyring holds something other than an armor block after one\n"},
        {"a public key block after the keys",
         rsaDsa + "-----BEGIN PGP PUBLIC KEY BLOCK-----\n",
         forRsaDsa,
         "",
         kind(FailureKind::OpenPgp) +
             ": keyring holds something other than an armor block after one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home(Keyring::Empty);
        testsupport::writeFile(home.keyringPath(), c.keyring);
        FilterRun result = run(home, c.input);
        if (!c.out.empty()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.out);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.report);
    }
}

// The running binary has no core file limit left and its start-up comes before stdin is read:
// the test holds standard input open and reads the limits while the filter waits for input.
TEST(StartUp, RunningFilterHasCoreDumpsOff) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        std::string binary = testsupport::filterBinary();
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::regex zero(R"(Max core file size\s+0\s+0\s+bytes)");
    std::string limits;
    bool found = false;
    for (int attempt = 0; attempt < 500 && !found; ++attempt) {
        limits = testsupport::readFile("/proc/" + std::to_string(child) + "/limits");
        found = std::regex_search(limits, zero);
        if (!found) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::close(input[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(found) << limits;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// The same calls in a child of the test process, where the dumpable flag can be read back.
TEST(StartUp, ForbidCoreDumpsClearsLimitAndDumpable) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::forbidCoreDumps();
        std::string limits = testsupport::readFile("/proc/self/limits");
        bool limitZero =
            std::regex_search(limits, std::regex(R"(Max core file size\s+0\s+0\s+bytes)"));
        bool notDumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(limitZero && notDumpable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
