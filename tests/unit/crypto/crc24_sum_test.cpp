// The armor checksum's CRC-24 (RFC 4880 §6.1) against a bitwise reference, in one update and
// split, and read between updates.
#include "platform/crypto/crc24_sum.h"

#include "support/packet_builder.h"

#include <gtest/gtest.h>

namespace {

using platform::crypto::Crc24Sum;
using test::Bytes;

std::uint32_t crcOf(const Bytes& data) {
    Crc24Sum crc;
    crc.update(data);
    return crc.value();
}

TEST(Crc24Sum, MatchesTheBitwiseDefinition) {
    EXPECT_EQ(crcOf(test::bytes("123456789")), 0x21CF02u);
    EXPECT_EQ(crcOf({}), 0xB704CEu);
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 63, 64, 1000}) {
        Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(crcOf(part), test::crc24(part)) << n;
        // Split updates give the same value as one, and reading does not end the sum.
        Crc24Sum crc;
        crc.update(std::span(part).first(n / 3));
        EXPECT_EQ(crc.value(), test::crc24(Bytes(part.begin(), part.begin() + n / 3))) << n;
        crc.update(std::span(part).subspan(n / 3));
        EXPECT_EQ(crc.value(), test::crc24(part)) << n;
        crc.reset();
        EXPECT_EQ(crc.value(), 0xB704CEu);
    }
}

}  // namespace
