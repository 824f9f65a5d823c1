#include "filter/plaintext_ceiling.h"

#include "platform/core/failure.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

namespace filter {

namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;
constexpr const char* kVariable = "MAILUNSEAL_MAX_PLAINTEXT";

std::size_t physicalMemory() noexcept {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    auto total = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    return total > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                           : static_cast<std::size_t>(total);
}

}  // namespace

std::size_t defaultPlaintextCeiling(std::size_t physicalMemory) noexcept {
    if (physicalMemory == 0) {
        return kGiB;
    }
    return physicalMemory / 4 < kGiB ? physicalMemory / 4 : kGiB;
}

std::optional<std::size_t> parseSize(std::string_view text) noexcept {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
        if (shift != 0) {
            text.remove_suffix(1);
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::size_t>(c - '0');
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value > (kMax >> shift)) {
        return std::nullopt;
    }
    return value << shift;
}

std::size_t plaintextCeiling() {
    const char* setting = std::getenv(kVariable);
    if (setting == nullptr || *setting == '\0') {
        return defaultPlaintextCeiling(physicalMemory());
    }
    std::optional<std::size_t> size = parseSize(setting);
    if (!size) {
        platform::fail(platform::FailureKind::Io,
                       std::string(kVariable) + " is not a size: " + platform::carried(setting));
    }
    return *size;
}

}  // namespace filter
