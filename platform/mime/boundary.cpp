#include "platform/mime/boundary.h"

#include "platform/core/failure.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/random.h>

namespace platform::mime {

namespace {

std::atomic<std::uint64_t> counter{0};

std::int64_t randomInteger() {
    std::uint8_t bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(FailureKind::Io,
                 std::string("Cannot draw a random boundary: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::int64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string formatBoundary(std::uint64_t count, std::int64_t random, std::int64_t millis) {
    return "----=_Part_" + std::to_string(count) + "_" + std::to_string(random) + "." +
           std::to_string(millis);
}

std::string generateBoundary(
    const std::function<bool(std::string_view candidate)>& occursInContent) {
    std::uint64_t count = counter.fetch_add(1);
    std::string boundary = formatBoundary(count, randomInteger(), nowMillis());
    while (occursInContent && occursInContent(boundary)) {
        boundary = formatBoundary(count, randomInteger(), nowMillis());
    }
    return boundary;
}

}  // namespace platform::mime
