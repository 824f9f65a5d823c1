// The filter binary end to end on messages made with GnuPG (tests/data, see its README): exit
// status, standard error exactly and standard output octet for octet after the generated
// boundary and the armored signature block are replaced by fixed tokens.
#include "platform/core/failure.h"
#include "support/output_checks.h"
#include "support/run_filter.h"
#include "support/signed_result.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::FailureKind;
using testsupport::FilterRequest;
using testsupport::FilterRun;
using testsupport::Stdout;

const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";

std::string kind(FailureKind k) {
    return std::string(platform::kindName(k));
}

// A HOME whose .gnupg/secring.gpg is a copy of the named keyring (none when empty).
struct Home {
    testsupport::TempDir dir;

    explicit Home(const std::string& keyring) {
        if (!keyring.empty()) {
            fs::create_directories(dir.path() / ".gnupg");
            fs::copy_file(kData / "keyrings" / keyring, dir.path() / ".gnupg" / "secring.gpg");
        }
    }

    std::string path() const { return dir.path().string(); }
};

std::string message(const std::string& name) {
    return name.empty() ? std::string()
                        : testsupport::readFile(kData / "messages" / (name + ".eml"));
}

struct Case {
    const char* name;
    const char* keyring;  // file in keyrings/, "" for no keyring at all
    const char* input;    // file in messages/ without ".eml", "" for empty input
    int status;
    std::string stderrPattern;  // ECMAScript regex over the whole of standard error
    const char* expected;       // file in expected/ without ".out"; "" when stdout must be empty
    bool isSigned;              // signatures/<input>.sig holds the payload's signature packets
    const char* locale = "C.UTF-8";
};

std::vector<Case> cases() {
    std::string none;
    return {
        // Decrypted results.
        {"aes256_zlib", "rsa-dsa.gpg", "aes256-zlib", 0, none, "aes256-zlib", false},
        {"cipher_aes192", "rsa-dsa.gpg", "cipher-aes192", 0, none, "cipher-aes192", false},
        {"cipher_3des", "rsa-dsa.gpg", "cipher-3des", 0, none, "cipher-3des", false},
        {"cipher_blowfish", "rsa-dsa.gpg", "cipher-blowfish", 0, none, "cipher-blowfish", false},
        {"cipher_twofish", "rsa-dsa.gpg", "cipher-twofish", 0, none, "cipher-twofish", false},
        {"compress_none", "rsa-dsa.gpg", "compress-none", 0, none, "compress-none", false},
        {"compress_zip", "rsa-dsa.gpg", "compress-zip", 0, none, "compress-zip", false},
        {"compress_bzip2", "rsa-dsa.gpg", "compress-bzip2", 0, none, "compress-bzip2", false},
        {"throw_keyids", "rsa-dsa.gpg", "throw-keyids", 0, none, "throw-keyids", false},
        {"two_recipients_ours_second",
         "rsa-dsa.gpg",
         "two-recipients",
         0,
         none,
         "two-recipients",
         false},
        {"elgamal_recipient",
         "rsa-dsa.gpg",
         "elgamal-recipient",
         0,
         none,
         "elgamal-recipient",
         false},
        {"wrapper_crlf", "rsa-dsa.gpg", "wrapper-crlf", 0, none, "wrapper-crlf", false},
        {"mbox_from_line", "rsa-dsa.gpg", "mbox-from", 0, none, "mbox-from", false},
        {"not_a_mime_entity", "rsa-dsa.gpg", "not-mime-entity", 0, none, "not-mime-entity", false},
        {"binary_attachment_base64",
         "rsa-dsa.gpg",
         "binary-attachment",
         0,
         none,
         "binary-attachment",
         false},
        {"nonascii_quoted_printable",
         "rsa-dsa.gpg",
         "nonascii-nocharset",
         0,
         none,
         "nonascii-nocharset",
         false},
        {"nonascii_c_locale",
         "rsa-dsa.gpg",
         "nonascii-nocharset",
         0,
         none,
         "nonascii-nocharset-c-locale",
         false,
         "C"},
        {"key_behind_a_protected_ring",
         "protected-rsa.gpg",
         "aes256-zlib",
         0,
         none,
         "aes256-zlib",
         false},
        {"signed_sha256", "rsa-dsa.gpg", "signed-sha256", 0, none, "signed-sha256", true},
        {"signed_bzip2_sha512",
         "rsa-dsa.gpg",
         "signed-bzip2-sha512",
         0,
         none,
         "signed-bzip2-sha512",
         true},
        {"elgamal_signed_sha1",
         "rsa-dsa.gpg",
         "elgamal-signed-sha1",
         0,
         none,
         "elgamal-signed-sha1",
         true},
        // Declined: nothing written, nothing reported.
        {"empty_input", "rsa-dsa.gpg", "", 1, none, "", false},
        {"plain_message", "rsa-dsa.gpg", "plain-not-pgp", 1, none, "", false},
        {"not_for_us", "rsa-dsa.gpg", "not-for-us", 1, none, "", false},
        // Failures: one report line.
        {"empty_keyring",
         "empty.gpg",
         "aes256-zlib",
         1,
         kind(FailureKind::OpenPgp) + ": no secret key in /.*/\\.gnupg/secring\\.gpg\n",
         "",
         false},
        {"unparsable_content_type",
         "rsa-dsa.gpg",
         "unparsable-content-type",
         1,
         kind(FailureKind::MimeParse) + ": Expected ';', got \"/\"\n",
         "",
         false},
        {"passphrase_protected_key",
         "protected-rsa.gpg",
         "protected-key",
         1,
         kind(FailureKind::OpenPgp) + ": checksum mismatch at [0-9]+ of 20\n",
         "",
         false},
    };
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Cli : public ::testing::TestWithParam<Case> {};

TEST_P(Cli, Outcome) {
    const Case& c = GetParam();
    Home home(c.keyring);
    FilterRequest request;
    request.home = home.path();
    request.input = message(c.input);
    request.locale = c.locale;
    FilterRun run = testsupport::runFilter(request);

    EXPECT_EQ(run.status, c.status);
    if (c.stderrPattern.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.stderrPattern)))
            << "standard error: " << run.err;
    }
    if (*c.expected == '\0') {
        EXPECT_EQ(run.out, "");
        return;
    }
    if (run.status != 0) {
        return;  // the status mismatch above says it all; a diff of empty output adds nothing
    }
    std::string out = run.out;
    std::string boundary = testsupport::findBoundary(out);
    if (!boundary.empty()) {
        out = testsupport::replaceAll(out, boundary, "@BOUNDARY@");
    }
    if (c.isSigned) {
        testsupport::checkAndReplaceSignature(
            out, testsupport::readFile(kData / "signatures" / (std::string(c.input) + ".sig")));
        testsupport::verifyWithGnupg(run.out, kData / "keys" / "public.gpg");
    }
    // Charset names are case-insensitive (RFC 2046 section 4.1.2): compare them in lower case.
    static const std::regex kCharset("charset=[A-Za-z0-9_.:-]+", std::regex::icase);
    std::size_t headerEnd = std::min(out.find("\r\n\r\n"), out.size());
    std::string header = out.substr(0, headerEnd);
    for (std::sregex_iterator it(header.begin(), header.end(), kCharset), end; it != end; ++it) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(it->length()); ++i) {
            char& ch = out[static_cast<std::size_t>(it->position()) + i];
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    EXPECT_EQ(out, testsupport::readFile(kData / "expected" / (std::string(c.expected) + ".out")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures,
                         Cli,
                         ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// The keyring is read only once the whole message is known to be PGP/MIME.
TEST(CliProcess, MissingKeyringIsReportedAfterStdinIsRead) {
    Home home("");
    FilterRequest request;
    request.home = home.path();
    request.input = message("aes256-zlib");
    FilterRun run = testsupport::runFilter(request);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string path = home.path() + "/.gnupg/secring.gpg";
    EXPECT_EQ(run.err, kind(FailureKind::Io) + ": " + path + ": No such file or directory\n");
    EXPECT_EQ(run.unread, 0u);
}

TEST(CliProcess, ArgumentsAreIgnored) {
    Home home("rsa-dsa.gpg");
    FilterRequest request;
    request.home = home.path();
    request.input = message("aes256-zlib");
    FilterRun plain = testsupport::runFilter(request);
    // An option counts only as the one argument: beside others it is ignored like them.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help", "--list-keys"},
                                          {"-v", "--version", "--unknown-option"},
                                          {"-", "/nonexistent", ""}}) {
        SCOPED_TRACE(args.front());
        request.args = args;
        FilterRun run = testsupport::runFilter(request);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, plain.out);
    }
    EXPECT_EQ(plain.status, 0);
}

// A result that cannot be written is a failure: status 1 and one report line.
TEST(CliProcess, UnwritableStdoutIsReported) {
    for (Stdout mode : {Stdout::DevFull, Stdout::Closed}) {
        SCOPED_TRACE(mode == Stdout::DevFull ? "/dev/full" : "closed");
        Home home("rsa-dsa.gpg");
        FilterRequest request;
        request.home = home.path();
        request.input = message("aes256-zlib");
        request.stdoutMode = mode;
        FilterRun run = testsupport::runFilter(request);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find(kind(FailureKind::Io) + ": "), 0u) << run.err;
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    }
}

// 16 MiB of attachment, made at test time: the multipart body comes back unchanged.
TEST(CliProcess, SixteenMebibyteAttachment) {
    testsupport::TempDir dir;
    FilterRequest make;
    make.binary = "/bin/bash";
    make.home = dir.path().string();
    make.args = {(kData / "make-fixtures.sh").string(), "--big", dir.path().string()};
    FilterRun made = testsupport::runFilter(make);
    ASSERT_EQ(made.status, 0) << made.err;

    Home home("rsa-dsa.gpg");
    FilterRequest request;
    request.home = home.path();
    request.input = testsupport::readFile(dir.path() / "big.eml");
    FilterRun run = testsupport::runFilter(request);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    if (run.status != 0) {
        return;
    }
    std::string entity = testsupport::readFile(dir.path() / "big-entity.bin");
    testsupport::SplitMessage expected = testsupport::splitMessage(entity);
    testsupport::SplitMessage got = testsupport::splitMessage(run.out);
    EXPECT_TRUE(got.body == expected.body) << "the 16 MiB body differs";
    std::string type;
    for (const auto& field : got.fields) {
        EXPECT_FALSE(testsupport::equalsIgnoreCase(field.name, "Content-Transfer-Encoding"));
        if (testsupport::equalsIgnoreCase(field.name, "Content-Type")) {
            type = testsupport::fieldValue(field);
        }
    }
    EXPECT_EQ(type, "multipart/mixed; boundary=\"big-mixed\"");
}

}  // namespace
