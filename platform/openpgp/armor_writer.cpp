#include "platform/openpgp/armor_writer.h"

#include "platform/openpgp/radix64.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace platform::openpgp {

namespace {

constexpr std::string_view kHead =
    "-----BEGIN PGP SIGNATURE-----\n"
    "Version: mailunseal\n"
    "\n";
constexpr std::string_view kTail = "-----END PGP SIGNATURE-----\n";

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ArmorWriter::ArmorWriter(io::OutputStream& out) : out_(out) {}

void ArmorWriter::begin() {
    if (!begun_) {
        begun_ = true;
        out_.write(bytesOf(kHead));
    }
}

void ArmorWriter::writeLine(std::span<const std::uint8_t> octets) {
    std::array<char, 65> text{};
    std::size_t whole = octets.size() / 3 * 3;
    std::size_t len = radix64::encodeGroups(octets.first(whole), text.data());
    if (whole != octets.size()) {
        radix64::encodeTail(octets.subspan(whole), text.data() + len);
        len += 4;
    }
    text[len++] = '\n';
    out_.write({reinterpret_cast<const std::uint8_t*>(text.data()), len});
}

void ArmorWriter::write(std::span<const std::uint8_t> data) {
    if (closed_ || data.empty()) {
        return;
    }
    begin();
    crc_.update(data);
    if (lineLen_ != 0) {
        std::size_t take = std::min(kLineOctets - lineLen_, data.size());
        std::memcpy(line_.data() + lineLen_, data.data(), take);
        lineLen_ += take;
        data = data.subspan(take);
        if (lineLen_ < kLineOctets) {
            return;
        }
        writeLine(line_);
        lineLen_ = 0;
    }
    // Full lines straight from the data, gathered into one write per batch.
    std::size_t lines = data.size() / kLineOctets;
    if (lines != 0) {
        std::vector<char> text;
        text.resize(std::min<std::size_t>(lines, 1024) * 65);
        while (lines != 0) {
            std::size_t batch = std::min<std::size_t>(lines, 1024);
            char* p = text.data();
            for (std::size_t i = 0; i < batch; ++i) {
                p += radix64::encodeGroups(data.first(kLineOctets), p);
                *p++ = '\n';
                data = data.subspan(kLineOctets);
            }
            out_.write({reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::size_t>(p - text.data())});
            lines -= batch;
        }
    }
    std::memcpy(line_.data(), data.data(), data.size());
    lineLen_ = data.size();
}

void ArmorWriter::close() {
    if (closed_) {
        return;
    }
    begin();
    closed_ = true;
    if (lineLen_ != 0) {
        writeLine({line_.data(), lineLen_});
        lineLen_ = 0;
    }
    std::uint32_t crc = crc_.value();
    std::array<std::uint8_t, 3> octets = {static_cast<std::uint8_t>(crc >> 16),
                                          static_cast<std::uint8_t>(crc >> 8),
                                          static_cast<std::uint8_t>(crc)};
    std::array<char, 6> line = {'='};
    radix64::encodeGroups(octets, line.data() + 1);
    line[5] = '\n';
    out_.write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    out_.write(bytesOf(kTail));
}

}  // namespace platform::openpgp
