// Which shared libraries a run loads: OpenSSL's libcrypto only for a message to an RSA key.
// The dynamic loader itself reports what it maps (LD_DEBUG=files, written to a file of its
// own so that the filter's standard error stays as it is).
#include "support/output_checks.h"
#include "support/run_filter.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";
const fs::path kProducers = kData / "producers";

struct Case {
    std::string name;
    fs::path message;
    int status;  // 0: decrypted, 1: declined
    bool loadsLibcrypto;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// What the loader logged for every process of the run (one file per process id).
std::string loaderLog(const fs::path& dir) {
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ld.", 0) == 0) {
            log += testsupport::readFile(entry.path());
        }
    }
    return log;
}

class LibraryLoading : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryLoading, LibcryptoOnlyForRsa) {
    const Case& c = GetParam();
    testsupport::TempDir home;
    fs::create_directories(home.path() / ".gnupg");
    // One keyring with an RSA-3072 key and a Curve25519 key: which one the message is for
    // decides, not what the keyring holds.
    {
        std::ofstream keyring(home.path() / ".gnupg" / "secring.gpg", std::ios::binary);
        keyring << testsupport::readFile(kProducers / "keyrings" / "gnupg-rsa3072.gpg")
                << testsupport::readFile(kProducers / "keyrings" / "gnupg-future-default.gpg");
    }
    testsupport::TempDir logs;
    testsupport::FilterRequest request;
    request.home = home.path().string();
    request.input = testsupport::readFile(c.message);
    request.environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (logs.path() / "ld").string()};
    testsupport::FilterRun run = testsupport::runFilter(request);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.empty(), c.status != 0);
    std::string log = loaderLog(logs.path());
    // The loader names libgcrypt in every run: proof that the log is there to be read.
    ASSERT_NE(log.find("libgcrypt.so"), std::string::npos) << log;
    EXPECT_EQ(log.find("libcrypto.so") != std::string::npos, c.loadsLibcrypto) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Messages,
    LibraryLoading,
    ::testing::Values(
        Case{"rsa3072", kProducers / "gnupg-rsa3072-signed" / "message.eml", 0, true},
        Case{"curve25519", kProducers / "gnupg-future-default-signed" / "message.eml", 0, false},
        Case{"declined", kData / "messages" / "plain-not-pgp.eml", 1, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
