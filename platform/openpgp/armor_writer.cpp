#include "platform/openpgp/armor_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform::openpgp {

namespace {

constexpr std::string_view kHead =
    "-----BEGIN PGP SIGNATURE-----\n"
    "Version: mailunseal\n"
    "\n";
constexpr std::string_view kTail = "-----END PGP SIGNATURE-----\n";
constexpr std::string_view kLineEnd = "\n";
constexpr std::size_t kLineLength = 64;

constexpr std::size_t kStage = std::size_t{16} * 1024;
// Input a step at most: its characters and line ends fit the stage.
constexpr std::size_t kStepOctets = std::size_t{8} * 1024;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ArmorWriter::ArmorWriter(io::OutputStream& out) : out_(out), encoder_(kLineLength, kLineEnd) {}

void ArmorWriter::begin() {
    if (!begun_) {
        begun_ = true;
        out_.write(bytesOf(kHead));
    }
}

void ArmorWriter::write(std::span<const std::uint8_t> data) {
    if (closed_ || data.empty()) {
        return;
    }
    begin();
    crc_.update(data);
    std::array<std::uint8_t, kStage> stage;
    while (!data.empty()) {
        std::size_t take = std::min(data.size(), kStepOctets);
        std::size_t n = encoder_.step(data.first(take), stage.data());
        if (n != 0) {
            out_.write({stage.data(), n});
        }
        data = data.subspan(take);
    }
}

void ArmorWriter::close() {
    if (closed_) {
        return;
    }
    begin();
    closed_ = true;
    std::array<std::uint8_t, 8> last;
    std::size_t n = encoder_.finish(last.data());
    if (encoder_.lineOpen()) {
        last[n++] = '\n';
    }
    // The checksum line: "=" and the CRC-24's three octets as one quantum (RFC 4880 §6.1).
    std::uint32_t crc = crc_.value();
    std::array<std::uint8_t, 3> octets = {static_cast<std::uint8_t>(crc >> 16),
                                          static_cast<std::uint8_t>(crc >> 8),
                                          static_cast<std::uint8_t>(crc)};
    codec::radix64::Encoder checksum(kLineLength, kLineEnd);
    std::array<std::uint8_t, 6> line = {'='};
    checksum.step(octets, line.data() + 1);
    line[5] = '\n';
    if (n != 0) {
        out_.write({last.data(), n});
    }
    out_.write(line);
    out_.write(bytesOf(kTail));
}

}  // namespace platform::openpgp
