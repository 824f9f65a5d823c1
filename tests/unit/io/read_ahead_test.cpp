// Reading ahead on a second thread gives the reader what reading the stream itself would give:
// the same octets in order, a failure where the reader reaches it, the end; a failure the reader
// never reaches is dropped unless the reader asks to finish; no thread, no read ahead.
#include "platform/io/read_ahead.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <cstring>
#include <sched.h>
#include <string>

#include <gtest/gtest.h>

namespace platform::io {
namespace {

// `size` octets of a counting pattern in reads of at most `step`, then the end or, when
// `failure` is set, that failure on every read.
class PatternInput final : public InputStream {
  public:
    PatternInput(std::size_t size, std::size_t step, std::string failure = {})
        : size_(size), step_(step), failure_(std::move(failure)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        if (pos_ == size_) {
            if (!failure_.empty()) {
                throw Failure(FailureKind::OpenPgp, failure_);
            }
            return 0;
        }
        std::size_t n = std::min({out.size(), step_, size_ - pos_});
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>((pos_ + i) * 7 + (pos_ + i) / 251);
        }
        pos_ += n;
        return n;
    }

    static std::string expected(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            text[i] = static_cast<char>(static_cast<std::uint8_t>(i * 7 + i / 251));
        }
        return text;
    }

  private:
    std::size_t size_;
    std::size_t step_;
    std::string failure_;
    std::size_t pos_ = 0;
};

// Reads in steps of `step` until the end or a failure; the failure's message, if any.
std::string readAll(InputStream& in, std::size_t step, std::string& failure) {
    std::string got;
    std::string buffer(step, '\0');
    try {
        for (;;) {
            std::size_t n = in.read({reinterpret_cast<std::uint8_t*>(buffer.data()), step});
            if (n == 0) {
                break;
            }
            got.append(buffer, 0, n);
        }
    } catch (const Failure& f) {
        failure = f.message().value_or("");
    }
    return got;
}

bool refuse(std::thread&, std::function<void()>) {
    return false;
}

TEST(ReadAhead, TheSameOctetsAndTheSameFailureAsTheStreamItself) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t belowStep;
        std::size_t readerStep;
        std::string failure;
    } cases[] = {
        {"empty", 0, 4096, 4096, ""},
        {"one octet", 1, 1, 1, ""},
        {"many slots, small reads below", 3 * 1024 * 1024 + 5, 65536, 10000, ""},
        {"reads larger than a slot", 2 * 1024 * 1024, 1 << 20, 3 << 20, ""},
        {"failure at the start", 0, 4096, 4096, "cut short"},
        {"failure inside a slot", 300000, 65536, 4096, "cut short"},
        {"failure after whole slots", 1024 * 1024, 65536, 65536, "cut short"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatternInput direct(c.size, c.belowStep, c.failure);
        std::string directFailure;
        std::string directOctets = readAll(direct, c.readerStep, directFailure);

        PatternInput below(c.size, c.belowStep, c.failure);
        std::unique_ptr<ReadAhead> ahead = ReadAhead::start(below);
        if (!ahead) {
            GTEST_SKIP() << "this process runs on one processor";
        }
        std::string aheadFailure;
        std::string aheadOctets = readAll(*ahead, c.readerStep, aheadFailure);

        EXPECT_EQ(aheadOctets.size(), directOctets.size());
        EXPECT_TRUE(aheadOctets == PatternInput::expected(c.size));
        EXPECT_EQ(aheadFailure, directFailure);
        EXPECT_EQ(aheadFailure, c.failure);
        if (!c.failure.empty()) {
            std::uint8_t octet;
            EXPECT_THROW(ahead->read({&octet, 1}), Failure) << "a failure is rethrown again";
            EXPECT_THROW(ahead->finish(), Failure);
        } else {
            ahead->finish();
        }
    }
}

TEST(ReadAhead, AReaderThatStopsEarlyDropsTheFailureUnlessItFinishes) {
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finish" : "release");
        PatternInput below(2 * 1024 * 1024, 65536, "cut short");
        std::unique_ptr<ReadAhead> ahead = ReadAhead::start(below);
        if (!ahead) {
            GTEST_SKIP() << "this process runs on one processor";
        }
        std::uint8_t first[100];
        ASSERT_EQ(ahead->read(first), 100u);
        if (finish) {
            // The thread either met the failure (the rest of the stream below holds it) or
            // was stopped before it; then the stream below is the caller's to drain.
            try {
                ahead->finish();
                std::string failure;
                readAll(below, 65536, failure);
                EXPECT_EQ(failure, "cut short");
            } catch (const Failure& f) {
                EXPECT_EQ(f.message().value_or(""), "cut short");
            }
        }
        ahead.reset();  // stops and joins whatever the thread was doing
    }
}

TEST(ReadAhead, NoneWithoutASecondThreadOrASecondProcessor) {
    PatternInput below(1000, 100);
    EXPECT_EQ(ReadAhead::start(below, {}, refuse), nullptr);

    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::unique_ptr<ReadAhead> pinned = ReadAhead::start(below);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned, nullptr);
    // Nothing was read: the caller reads the stream itself.
    std::string failure;
    EXPECT_EQ(readAll(below, 100, failure), PatternInput::expected(1000));
}

}  // namespace
}  // namespace platform::io
