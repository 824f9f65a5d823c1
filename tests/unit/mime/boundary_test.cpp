// Generated multipart boundaries: their form, the process counter, and redrawing the random
// number while keeping the counter.
#include "platform/mime/boundary.h"

#include <chrono>
#include <regex>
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

Parts parse(const std::string& boundary) {
    static const std::regex form(R"(----=_Part_(0|[1-9][0-9]*)_(-?(?:0|[1-9][0-9]*))\.([0-9]+))");
    std::smatch match;
    EXPECT_TRUE(std::regex_match(boundary, match, form)) << boundary;
    if (match.empty()) {
        return {};
    }
    return {std::stoull(match[1]), match[2], std::stoll(match[3])};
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
