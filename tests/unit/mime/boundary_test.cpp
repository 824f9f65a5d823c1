// Generated multipart boundaries: their form, the process counter, and redrawing the random
// number while keeping the counter.
#include "platform/mime/boundary.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

struct Parts {
    std::uint64_t counter;
    std::string random;
    std::int64_t millis;
};

// Splits "----=_Part_<counter>_<random>.<millis>", each a decimal number without leading zeros
// (the random one may have a minus sign); a boundary of any other form fails the test.
Parts parse(const std::string& boundary) {
    std::string_view rest = boundary;
    auto number = [&rest](bool sign) -> std::optional<std::string> {
        std::size_t at = sign && !rest.empty() && rest[0] == '-' ? 1 : 0;
        std::size_t digits = at;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            ++digits;
        }
        if (digits == at || (rest[at] == '0' && digits > at + 1)) {
            return std::nullopt;
        }
        std::string text(rest.substr(0, digits));
        rest.remove_prefix(digits);
        return text;
    };
    auto literal = [&rest](std::string_view text) {
        bool found = rest.substr(0, text.size()) == text;
        rest.remove_prefix(found ? text.size() : 0);
        return found;
    };
    std::optional<std::string> counter, random, millis;
    bool ok = literal("----=_Part_") && (counter = number(false)) && literal("_") &&
              (random = number(true)) && literal(".") && (millis = number(false)) && rest.empty();
    EXPECT_TRUE(ok) << boundary;
    if (!ok) {
        return {};
    }
    return {std::stoull(*counter), *random, std::stoll(*millis)};
}

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(Boundary, FormatsItsParts) {
    EXPECT_EQ(formatBoundary(0, -5, 1700000000123), "----=_Part_0_-5.1700000000123");
    EXPECT_EQ(formatBoundary(12, 42, 7), "----=_Part_12_42.7");
}

// Content without the mark is not searched for a boundary: every boundary drawn must hold it.
TEST(Boundary, EveryBoundaryHoldsTheMark) {
    for (std::string boundary : {formatBoundary(0, -5, 1700000000123),
                                 formatBoundary(UINT64_MAX, INT64_MIN, INT64_MAX),
                                 generateBoundary(),
                                 generateBoundary()}) {
        EXPECT_NE(boundary.find(kGeneratedBoundaryMark), std::string::npos) << boundary;
    }
}

TEST(Boundary, CountsAndDrawsAFreshNumberEachTime) {
    std::int64_t before = nowMillis();
    Parts first = parse(generateBoundary());
    Parts second = parse(generateBoundary());
    std::int64_t after = nowMillis();
    EXPECT_EQ(second.counter, first.counter + 1);
    EXPECT_NE(first.random, second.random);  // 64 random bits: a collision is not a real risk
    EXPECT_GE(first.millis, before);
    EXPECT_LE(second.millis, after);
}

TEST(Boundary, RedrawsOnlyTheNumberWhileTheContentHoldsTheBoundary) {
    std::vector<std::string> seen;
    std::string boundary = generateBoundary([&](std::string_view candidate) {
        seen.emplace_back(candidate);
        return seen.size() < 3;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(boundary, seen.back());
    Parts last = parse(boundary);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        Parts rejected = parse(seen[i]);
        EXPECT_EQ(rejected.counter, last.counter);
        EXPECT_NE(rejected.random, last.random);
    }
    EXPECT_EQ(parse(generateBoundary()).counter, last.counter + 1);
}

}  // namespace
}  // namespace platform::mime
