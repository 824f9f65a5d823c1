// A large message is decrypted ahead of its inflating on a second thread; pinned to one
// processor the filter reads it in one thread. Both give the same status, output and report
// octet for octet, whichever stage fails: the decrypting one (the armor cut short, a changed or
// missing AEAD chunk), the inflating one (a damaged deflate block), the check at the end (a
// changed ciphertext), or none that is reached (an object without a place, before a cut
// further on).
#include "support/message_builder.h"
#include "support/packet_builder.h"
#include "support/run_filter.h"

#include <sched.h>
#include <string>

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;
using testsupport::FilterRun;

// Above the size from which the filter reads ahead.
constexpr std::size_t kEntityLines = 120000;

Bytes largeEntity() {
    std::string text = "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    for (std::size_t i = 0; i < kEntityLines; ++i) {
        text += "line " + std::to_string(i) + " of a large decrypted entity, read ahead\r\n";
    }
    return test::bytes(text);
}

std::string message(const Bytes& payload, const test::EncryptOptions& options = {}) {
    std::uint64_t subkey = test::keyIds(test::rsaRing()).at(1);
    Bytes data = concat(
        {test::rsaPkesk(test::rsaRing(), subkey, subkey, test::sessionData(7, test::sessionKey())),
         test::seipdPacket(7, test::sessionKey(), payload, options)});
    return test::pgpMimeMessage(test::armor(data));
}

// The same with SEIPD version 2 data in OCB (AEAD chunks of 256 KiB) instead.
std::string aeadMessage(const Bytes& payload, test::AeadOptions options = {}) {
    options.chunkOctet = 12;
    std::uint64_t subkey = test::keyIds(test::rsaRing()).at(1);
    Bytes data = concat(
        {test::rsaPkesk(test::rsaRing(), subkey, subkey, test::sessionData(7, test::sessionKey())),
         test::seipdV2Packet(7, 2, test::sessionKey(), payload, options)});
    return test::pgpMimeMessage(test::armor(data));
}

// The armored lines from `fraction` of the message on are dropped up to the tail line.
std::string cutArmor(std::string text, double fraction) {
    std::size_t tail = text.find("\n=");
    std::size_t from = text.find('\n', static_cast<std::size_t>(text.size() * fraction));
    EXPECT_LT(from, tail);
    text.erase(from, tail - from);
    return text;
}

FilterRun run(const std::string& input, bool oneProcessor) {
    cpu_set_t saved;
    EXPECT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (oneProcessor) {
        // The child inherits the mask.
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    test::Home home(test::rsaRing());
    testsupport::FilterRequest request;
    request.home = home.path();
    request.input = input;
    FilterRun result = testsupport::runFilter(request);
    EXPECT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    return result;
}

TEST(ReadAhead, OneThreadAndTwoGiveTheSameResult) {
    const Bytes entity = largeEntity();
    const Bytes literal = test::literalPacket(entity);
    const Bytes zlib = test::storedZlib(literal);
    Bytes damaged = zlib;
    damaged.at(2 + 40 * (5 + 65535) + 1) ^= 0x01;  // the length of the 41st stored block
    test::EncryptOptions flipped;
    flipped.flipOctet = literal.size() / 2;
    test::AeadOptions changedChunk;
    changedChunk.flipOctet = zlib.size() / 2;
    test::AeadOptions cutChunks;
    cutChunks.cutOctets = zlib.size() / 3;
    const Bytes declined =
        concat({test::literalPacket(test::bytes("Content-Type: text/plain\r\n\r\n"
                                                "short\r\n")),
                test::markerPacket(),
                literal});

    const struct {
        const char* name;
        std::string input;
        int status;
        bool reported;
    } cases[] = {
        {"intact", message(test::compressedPacket(2, zlib)), 0, false},
        {"armor cut short", cutArmor(message(test::compressedPacket(2, zlib)), 0.6), 1, true},
        {"damaged deflate block", message(test::compressedPacket(2, damaged)), 1, true},
        {"changed ciphertext", message(literal, flipped), 1, true},
        {"declined before a cut", cutArmor(message(declined), 0.8), 1, false},
        {"AEAD intact", aeadMessage(test::compressedPacket(2, zlib)), 0, false},
        {"AEAD chunk changed", aeadMessage(test::compressedPacket(2, zlib), changedChunk), 1, true},
        {"AEAD chunks cut off", aeadMessage(test::compressedPacket(2, zlib), cutChunks), 1, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.input.size(), 4u * 1024 * 1024);
        FilterRun two = run(c.input, false);
        FilterRun one = run(c.input, true);
        EXPECT_EQ(two.status, c.status);
        EXPECT_EQ(two.err.empty(), !c.reported) << two.err;
        EXPECT_EQ(one.status, two.status);
        EXPECT_EQ(one.err, two.err);
        EXPECT_TRUE(one.out == two.out);
        if (c.status == 0) {
            EXPECT_NE(two.out.find(std::string(entity.begin() + 44, entity.end())),
                      std::string::npos);
        }
    }
}

}  // namespace
