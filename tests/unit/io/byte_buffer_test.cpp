// The message and plaintext buffer: read in one piece when the input knows its size, and lent
// to a producer that writes into it directly.
#include "platform/io/byte_buffer.h"

#include "platform/io/file_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::io {
namespace {

// Gives `data` as reads ask, announcing `hint` as its size, and counts the reads.
class HintedInput final : public InputStream {
  public:
    HintedInput(std::string data, std::size_t hint) : data_(std::move(data)), hint_(hint) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        ++reads;
        std::size_t n = std::min(out.size(), data_.size() - pos_);
        std::memcpy(out.data(), data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    std::size_t sizeHint() const override { return hint_; }

    int reads = 0;

  private:
    std::string data_;
    std::size_t hint_;
    std::size_t pos_ = 0;
};

TEST(ReadAll, OneReadWhenTheSizeIsKnownAndEveryOctetWhateverTheHint) {
    const std::string data(3 * 1024 * 1024 + 17, 'x');

    const struct {
        const char* name;
        std::size_t hint;
        int maxReads;  // the data read, then the read that finds the end
    } cases[] = {
        {"exact", data.size(), 2},
        {"none", 0, 100},
        {"too small", 1000, 100},
        {"too large", data.size() * 2, 2},
    };

    for (const auto& c : cases) {
        HintedInput in(data, c.hint);
        ByteBuffer buffer;
        readAll(in, buffer);
        EXPECT_EQ(buffer.text(), data) << c.name;
        EXPECT_LE(in.reads, c.maxReads) << c.name;
    }
}

TEST(ByteBuffer, LendsItsSpareRoomAndKeepsWhatIsCommitted) {
    ByteBuffer buffer;
    buffer.append("head ");
    OutputStream& out = buffer;
    std::span<std::uint8_t> room = out.spare(200000);
    ASSERT_GE(room.size(), 200000u);
    std::memset(room.data(), 'y', 200000);
    out.commit(200000);
    out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(" tail"), 5));
    EXPECT_EQ(buffer.text(), "head " + std::string(200000, 'y') + " tail");
}

// The capacity is address space that a delivery agent's memory limit counts: beyond 64 MiB a
// buffer that grows piece by piece holds at least four fifths of what it has mapped.
TEST(ByteBuffer, GrowsByAQuarterBeyond64MiB) {
    constexpr std::size_t kMiB = 1024 * 1024;
    ByteBuffer buffer;
    std::size_t largestCapacity = 0;
    for (std::size_t size = kMiB; size <= 300 * kMiB; size += kMiB) {
        buffer.spare(kMiB);
        buffer.commit(kMiB);
        largestCapacity = std::max(largestCapacity, buffer.capacity());
        if (size > 64 * kMiB) {
            EXPECT_LE(buffer.capacity(), size + size / 4 + kMiB) << size / kMiB << " MiB";
        }
    }
    EXPECT_GE(largestCapacity, 300 * kMiB);
}

TEST(FdInput, SizeHintIsWhatIsLeftOfARegularFileAndNothingForAPipe) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string data(10000, 'z');
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    std::fflush(file);
    int fd = fileno(file);
    ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
    FdInput regular(fd, "file");
    EXPECT_EQ(regular.sizeHint(), 9000u);
    std::fclose(file);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], "abc", 3), 3);
    FdInput piped(pipeEnds[0], "pipe");
    EXPECT_EQ(piped.sizeHint(), 0u);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
}  // namespace platform::io
