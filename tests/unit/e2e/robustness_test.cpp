// The filter binary under hostile and broken conditions: damaged messages (truncated, one octet
// flipped), outputs that cannot be written, keyrings that are missing, empty, huge or cut
// short, no usable HOME, and inputs of extreme size or depth. Whatever happens, the run ends by
// itself with exit 0 and the right result, or exit 1 with nothing on standard output and at
// most one report line: never a signal, a hang, a partial message or a lost one passed off as
// delivered.
#include "platform/core/failure.h"
#include "support/message_builder.h"
#include "support/output_checks.h"
#include "support/packet_builder.h"
#include "support/run_filter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::FilterRequest;
using testsupport::FilterRun;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";

std::string report(platform::FailureKind kind, std::string_view message) {
    return std::string(platform::kindName(kind)) + ": " + std::string(message) + "\n";
}

// The outcomes a run may have at all.
::testing::AssertionResult cleanOutcome(const FilterRun& run) {
    if (run.status != 0 && run.status != 1) {
        return ::testing::AssertionFailure()
               << "exit status " << run.status << ", stderr: " << run.err.substr(0, 2000);
    }
    if (run.status == 1 && !run.out.empty()) {
        return ::testing::AssertionFailure()
               << "failed after writing " << run.out.size() << " octets";
    }
    if (run.status == 0 && !run.err.empty()) {
        return ::testing::AssertionFailure() << "succeeded with a report: " << run.err;
    }
    if (!run.err.empty() && run.err.find('\n') != run.err.size() - 1) {
        return ::testing::AssertionFailure() << "not one report line: " << run.err.substr(0, 2000);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult oneReport(const FilterRun& run) {
    if (run.status != 1 || !run.out.empty() || run.err.empty()) {
        return ::testing::AssertionFailure() << "status " << run.status << ", " << run.out.size()
                                             << " octets out, stderr: " << run.err;
    }
    return cleanOutcome(run);
}

// The output with its generated boundary replaced, so that two runs compare.
std::string normalised(const std::string& out) {
    std::string boundary = testsupport::findBoundary(out);
    return boundary.empty() ? out : testsupport::replaceAll(out, boundary, "BOUNDARY");
}

struct Fixture {
    std::string input;
    std::string keyring;
    std::string result;  // normalised output of the undamaged input
    std::string body;    // its body, after the header block
};

// A signed message: its damage reaches the armor, the encrypted data, and the headers.
const Fixture& signedFixture() {
    static const Fixture fixture = [] {
        Fixture f;
        f.input = testsupport::readFile(kData / "messages" / "signed-sha256.eml");
        f.keyring = testsupport::readFile(kData / "keyrings" / "rsa-dsa.gpg");
        FilterRun run = test::runWithKeyring(test::bytes(f.keyring), f.input);
        EXPECT_EQ(run.status, 0) << run.err;
        f.result = normalised(run.out);
        f.body = testsupport::splitMessage(f.result).body;
        return f;
    }();
    return fixture;
}

// Damage is spread over shards that run side by side; each shard takes every kShards-th
// offset of the few hundred chosen.
constexpr int kShards = 8;
constexpr std::size_t kOffsets = 320;

std::vector<std::size_t> shardOffsets(std::size_t size, int shard) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < kOffsets && i < size; ++i) {
        all.push_back(i * size / std::min(kOffsets, size));
    }
    // The end matters most for truncation: the closing boundary, the armor tail, no final CR LF.
    for (std::size_t back = 1; back <= 24 && back <= size; ++back) {
        all.push_back(size - back);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::vector<std::size_t> mine;
    for (std::size_t i = static_cast<std::size_t>(shard); i < all.size(); i += kShards) {
        mine.push_back(all[i]);
    }
    return mine;
}

class Damage : public ::testing::TestWithParam<int> {};

TEST_P(Damage, TruncatedMessage) {
    const Fixture& f = signedFixture();
    test::Home home(test::bytes(f.keyring));
    for (std::size_t offset : shardOffsets(f.input.size(), GetParam())) {
        SCOPED_TRACE("truncated to " + std::to_string(offset) + " octets");
        FilterRequest request;
        request.home = home.path();
        request.input = f.input.substr(0, offset);
        FilterRun run = testsupport::runFilter(request);
        ASSERT_TRUE(cleanOutcome(run));
        if (run.status == 0) {
            EXPECT_EQ(normalised(run.out), f.result);
        }
    }
}

TEST_P(Damage, FlippedOctet) {
    const Fixture& f = signedFixture();
    test::Home home(test::bytes(f.keyring));
    static constexpr unsigned char kMasks[] = {0x01, 0x20, 0x80, 0xFF, 0x04, 0x40};
    std::size_t n = 0;
    for (std::size_t offset : shardOffsets(f.input.size(), GetParam())) {
        unsigned char mask = kMasks[n++ % std::size(kMasks)];
        SCOPED_TRACE("octet " + std::to_string(offset) + " xor " + std::to_string(mask));
        FilterRequest request;
        request.home = home.path();
        request.input = f.input;
        request.input[offset] = static_cast<char>(request.input[offset] ^ mask);
        FilterRun run = testsupport::runFilter(request);
        ASSERT_TRUE(cleanOutcome(run));
        if (run.status == 0) {
            // A header may change with the octet; the decrypted content cannot.
            EXPECT_EQ(testsupport::splitMessage(normalised(run.out)).body, f.body);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, Damage, ::testing::Range(0, kShards));

// A child run outside run_filter, for what it cannot arrange: a chosen environment, standard
// output into a pipe nobody reads or into a file, and the child's resource usage.
struct RawRun {
    int status = -1;
    std::string err;
    long maxRssKiB = 0;
};

enum class RawStdout { BrokenPipe, File, AppendToFile };

// Standard input comes from the file `in`. The kernel carries the peak resident set of the
// spawning process over a vfork and exec into the child's, so the filter runs as a child of a
// small shell, and the peak resident set of this process is reset before the spawn (the
// shell's own peak then stays near this process's current size, far below the filter's).
// `shellFirst` runs in that shell before the filter (a ulimit, as a delivery agent sets one).
RawRun runRaw(const std::vector<std::string>& env,
              const fs::path& in,
              RawStdout stdoutMode,
              const fs::path& outFile = {},
              const std::string& shellFirst = {}) {
    testsupport::TempDir dir;
    fs::path err = dir.path() / "err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pipeFds[2] = {-1, -1};
    if (stdoutMode == RawStdout::BrokenPipe) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        ::close(pipeFds[0]);  // nobody will ever read: every write fails with EPIPE
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        int mode = stdoutMode == RawStdout::File ? O_TRUNC : O_APPEND;
        posix_spawn_file_actions_addopen(
            &actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | mode, 0600);
    }
    std::string binary = testsupport::filterBinary();
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string script = shellFirst + "\"$0\"; exit $?";
    std::vector<char*> argv{shell.data(), dashC.data(), script.data(), binary.data(), nullptr};
    testsupport::writeFile("/proc/self/clear_refs", "5");
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& s : envCopy) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
    }
    if (rc != 0) {
        throw std::runtime_error("posix_spawn " + binary);
    }
    RawRun run;
    int status = 0;
    rusage usage{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            throw std::runtime_error("the filter ran for more than five minutes");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = testsupport::readFile(err);
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

const fs::path kFixtureInput = kData / "messages" / "aes256-zlib.eml";

std::string fixtureInput() {
    return testsupport::readFile(kFixtureInput);
}

std::string fixtureKeyring() {
    return testsupport::readFile(kData / "keyrings" / "rsa-dsa.gpg");
}

TEST(Robustness, BrokenPipeIsOneReport) {
    test::Home home(test::bytes(fixtureKeyring()));
    RawRun run =
        runRaw({"HOME=" + home.path(), "LC_ALL=C.UTF-8"}, kFixtureInput, RawStdout::BrokenPipe);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(std::string(platform::kindName(platform::FailureKind::Io)) + ": ", 0),
              0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// A file size limit (ulimit -f, as Postfix's local(8) sets mailbox_size_limit for the commands
// it runs) below the decrypted message: the write past it fails with EFBIG instead of SIGXFSZ
// killing the filter half-way, the failure is reported, and the file is cut back to the length
// it had before, whether opened afresh or for append onto a mailbox that already holds mail.
// A message under the limit is written whole, after what the file held.
TEST(Robustness, FileSizeLimitLeavesNoPartialMessage) {
    test::Home home(test::rsaRing());
    testsupport::TempDir dir;
    const fs::path big = dir.path() / "big.eml";
    const fs::path small = dir.path() / "small.eml";
    const std::string entity =
        "Content-Type: text/plain\r\n\r\n" + std::string(300000, 'x') + "\r\n";
    testsupport::writeFile(big, test::encryptedMessage(test::literalPacket(test::bytes(entity))));
    testsupport::writeFile(small,
                           test::encryptedMessage(test::literalPacket(
                               test::bytes("Content-Type: text/plain\r\n\r\nhello\r\n"))));
    const fs::path out = dir.path() / "out";
    const std::string mailbox = "From earlier mail\n" + std::string(5000, 'm') + "\n";
    // 512-octet blocks: 128 KiB, under the 300 000 octets of the message.
    const std::string limit = "ulimit -f 256; ";
    const std::vector<std::string> env = {"HOME=" + home.path(), "LC_ALL=C.UTF-8"};

    struct Case {
        const char* name;
        RawStdout mode;
        std::string before;
        const fs::path& input;
        int status;
    };

    const Case cases[] = {
        {"a new file", RawStdout::File, "", big, 1},
        {"appended to mail", RawStdout::AppendToFile, mailbox, big, 1},
        {"under the limit", RawStdout::File, "", small, 0},
        {"under the limit, appended", RawStdout::AppendToFile, mailbox, small, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(out, c.before);
        RawRun run = runRaw(env, c.input, c.mode, out, limit);
        EXPECT_EQ(run.status, c.status);
        std::string written = testsupport::readFile(out);
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(written.rfind(c.before, 0), 0u);
            EXPECT_NE(written.find("\r\n\r\nhello\r\n", c.before.size()), std::string::npos);
            continue;
        }
        EXPECT_EQ(run.err,
                  report(platform::FailureKind::Io,
                         "writing standard output: " + std::string(std::strerror(EFBIG))));
        EXPECT_EQ(written.size(), c.before.size());
        EXPECT_EQ(written, c.before);
    }
}

// Without a usable HOME the user database's home directory is used.
TEST(Robustness, HomeUnsetOrRelative) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    fs::path keyring = fs::path(user->pw_dir) / ".gnupg" / "secring.gpg";
    if (fs::exists(keyring)) {
        GTEST_SKIP() << keyring << " exists: the fallback cannot be told from a success";
    }
    testsupport::TempDir dir;
    fs::path out = dir.path() / "out";
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"LC_ALL=C.UTF-8"},
          std::vector<std::string>{"HOME=relative/home", "LC_ALL=C.UTF-8"},
          std::vector<std::string>{"HOME=", "LC_ALL=C.UTF-8"}}) {
        SCOPED_TRACE(env.front());
        RawRun run = runRaw(env, kFixtureInput, RawStdout::File, out);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(keyring.string()), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(fs::file_size(out), 0u);
    }
}

// Keyrings that are not what they should be. Each gives one report, or (for keys that still
// load) a decrypted message; never a signal.
TEST(Robustness, BrokenKeyrings) {
    std::string keyring = fixtureKeyring();
    std::string junk(50u << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : junk) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }

    struct Case {
        std::string name;
        std::string keyring;
        bool reported;  // a failure report rather than any clean outcome
    };

    std::vector<Case> cases = {
        {"50 MiB of junk behind valid keys", keyring + junk, true},
        {"cut inside the first packet header", keyring.substr(0, 1), true},
    };
    for (std::size_t cut :
         {keyring.size() / 7, keyring.size() / 3, keyring.size() / 2, keyring.size() - 1}) {
        cases.push_back({"cut to " + std::to_string(cut), keyring.substr(0, cut), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRun run = test::runWithKeyring(test::bytes(c.keyring), fixtureInput());
        EXPECT_TRUE(c.reported ? oneReport(run) : cleanOutcome(run));
    }

    // 50 MiB of valid keys: the same rings over and over; the first of a key ID serves.
    std::string many;
    while (many.size() < (50u << 20)) {
        many += keyring;
    }
    FilterRun run = test::runWithKeyring(test::bytes(many), fixtureInput());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(cleanOutcome(run));
}

TEST(Robustness, KeyringThatIsNoFile) {
    testsupport::TempDir home;
    fs::create_directories(home.path() / ".gnupg" / "secring.gpg");
    FilterRequest request;
    request.home = home.path().string();
    request.input = fixtureInput();
    FilterRun run = testsupport::runFilter(request);
    EXPECT_TRUE(oneReport(run));

    if (::geteuid() == 0) {
        return;  // permissions do not stop root: the directory above stands for that case
    }
    testsupport::TempDir locked;
    fs::create_directories(locked.path() / ".gnupg");
    fs::path file = locked.path() / ".gnupg" / "secring.gpg";
    testsupport::writeFile(file, fixtureKeyring());
    fs::permissions(file, fs::perms::none);
    request.home = locked.path().string();
    run = testsupport::runFilter(request);
    EXPECT_TRUE(oneReport(run));
    EXPECT_NE(run.err.find(file.string()), std::string::npos) << run.err;
}

// The message builder's payloads: literal data holding `entity`, optionally signed.
test::Bytes literal(const std::string& entity) {
    return test::literalPacket(test::bytes(entity));
}

test::Bytes signatures() {
    return test::bytes(testsupport::readFile(kData / "signatures" / "signed-sha256.sig"));
}

FilterRun runPayload(const test::Bytes& payload, std::string_view headers = test::kDefaultHeaders) {
    return test::runWithKeyring(test::rsaRing(), test::encryptedMessage(payload, headers));
}

const std::string kEntity = "Content-Type: text/plain\r\n\r\nhello\r\n";

// A multipart entity nested thousands of levels deep, decrypted plain and signed: the depth
// limit of the MIME writer answers, never the stack.
TEST(Robustness, DeeplyNestedMultipart) {
    std::string entity;
    constexpr int kLevels = 5000;
    for (int i = 0; i < kLevels; ++i) {
        entity += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) +
                  "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
    }
    entity += kEntity;
    for (int i = kLevels - 1; i >= 0; --i) {
        entity += "\r\n--b" + std::to_string(i) + "--\r\n";
    }
    for (bool withSignature : {false, true}) {
        SCOPED_TRACE(withSignature ? "signed" : "plain");
        FilterRun run = runPayload(withSignature ? test::concat({literal(entity), signatures()})
                                                 : literal(entity));
        EXPECT_TRUE(cleanOutcome(run));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  report(platform::FailureKind::Mime,
                         "multipart nested too deeply: more than 64 levels"));
    }
}

TEST(Robustness, CompressionNestedThousandsDeep) {
    test::Bytes payload = literal(kEntity);
    for (int i = 0; i < 3000; ++i) {
        // A one-pass signature packet first: compressed data that comes first inside
        // compressed data is declined before any depth is reached.
        payload = test::compressedPacket(
            1, test::storedDeflate(test::concat({test::onePassPacket(8, 1, 1), payload})));
    }
    FilterRun run = runPayload(payload);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, report(platform::FailureKind::OpenPgp, "compressed data nested too deeply"));
}

// Header lines of several MiB, and hundreds of thousands of header fields: they pass through.
TEST(Robustness, HugeHeaders) {
    std::string longLine = "X-Long: " + std::string(6u << 20, 'a') + "\r\n";
    std::string many;
    constexpr int kFields = 300000;
    for (int i = 0; i < kFields; ++i) {
        many += "X-Many: " + std::to_string(i) + "\r\n";
    }

    struct Case {
        const char* name;
        std::string headers;
        std::string expected;  // must appear in the output
    };

    std::vector<Case> cases = {
        {"a 6 MiB line", std::string(test::kDefaultHeaders) + longLine, longLine},
        {"300000 fields",
         std::string(test::kDefaultHeaders) + many,
         "X-Many: " + std::to_string(kFields - 1) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRun run = runPayload(literal(kEntity), c.headers);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos);
        EXPECT_GT(run.out.size(), c.headers.size());
    }
}

// NUL octets in header fields and a message without a final line break.
TEST(Robustness, OddOctetsInTheMessage) {
    std::string nul = std::string("X-Nul: a") + '\0' + "b\r\n";
    FilterRun run = runPayload(literal(kEntity), std::string(test::kDefaultHeaders) + nul);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(nul), std::string::npos);

    std::string input = fixtureInput();
    FilterRun whole = test::runWithKeyring(test::bytes(fixtureKeyring()), input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) {
        input.pop_back();
    }
    FilterRun cut = test::runWithKeyring(test::bytes(fixtureKeyring()), input);
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, whole.out);
}

// A message of several hundred MiB: peak memory stays within message + plaintext + 16 MiB.
TEST(Robustness, HugeMessageMemoryBound) {
    if (kSanitized) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine distort the bound";
    }
    constexpr std::size_t kPlaintext = 200u << 20;
    std::string entity = "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    entity.reserve(kPlaintext + 100);
    std::string line(74, 'x');
    line += "\r\n";
    for (std::size_t i = 0; entity.size() + line.size() <= kPlaintext; ++i) {
        line[i % 74] = static_cast<char>('a' + i % 26);
        entity += line;
    }
    testsupport::TempDir dir;
    fs::path in = dir.path() / "in";
    fs::path out = dir.path() / "out";
    std::size_t plaintextSize = entity.size();
    testsupport::writeFile(in, test::encryptedMessage(literal(entity)));
    std::string().swap(entity);  // this process must be small when the child is spawned
    std::size_t inputSize = fs::file_size(in);
    test::Home home(test::rsaRing());
    RawRun run = runRaw({"HOME=" + home.path(), "LC_ALL=C.UTF-8"}, in, RawStdout::File, out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(fs::file_size(out), plaintextSize);
    long boundKiB = static_cast<long>((inputSize + plaintextSize) / 1024 + 16 * 1024);
    EXPECT_LE(run.maxRssKiB, boundKiB)
        << "peak " << run.maxRssKiB / 1024 << " MiB for a " << inputSize / (1 << 20)
        << " MiB message with " << plaintextSize / (1 << 20) << " MiB plaintext";
    std::cout << "[ measured ] peak RSS " << run.maxRssKiB / 1024 << " MiB, message "
              << inputSize / (1 << 20) << " MiB, plaintext " << plaintextSize / (1 << 20)
              << " MiB\n";
}

}  // namespace
