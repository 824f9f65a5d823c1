#include "filter/plaintext_ceiling.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PlaintextCeiling, SizesWithUnits) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

    const struct {
        std::string text;
        std::optional<std::size_t> size;
    } cases[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"64K", 65536},
        {"64k", 65536},
        {"3M", 3u << 20},
        {"1G", std::size_t{1} << 30},
        {std::to_string(kMax), kMax},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"12X", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 M", std::nullopt},
        {"1MB", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(filter::parseSize(c.text), c.size);
    }
}

TEST(PlaintextCeiling, DefaultIsAQuarterOfMemoryUpToOneGibibyte) {
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    EXPECT_EQ(filter::defaultPlaintextCeiling(0), kGiB);
    EXPECT_EQ(filter::defaultPlaintextCeiling(2 * kGiB), kGiB / 2);
    EXPECT_EQ(filter::defaultPlaintextCeiling(4 * kGiB), kGiB);
    EXPECT_EQ(filter::defaultPlaintextCeiling(64 * kGiB), kGiB);
}

}  // namespace
