#include "platform/openpgp/packet_header.h"

#include "platform/core/failure.h"

namespace platform::openpgp {

namespace {

int need(PacketInput& in) {
    int c = in.get();
    if (c < 0) {
        fail(FailureKind::OpenPgp, "premature end of packet header");
    }
    return c;
}

std::uint64_t readBigEndian(PacketInput& in, int octets) {
    std::uint64_t v = 0;
    for (int i = 0; i < octets; ++i) {
        v = (v << 8) | static_cast<std::uint64_t>(need(in));
    }
    return v;
}

}  // namespace

std::uint64_t readNewFormatLength(PacketInput& in, int first, bool* partial) {
    *partial = false;
    if (first < 192) {
        return static_cast<std::uint64_t>(first);
    }
    if (first < 224) {
        return (static_cast<std::uint64_t>(first - 192) << 8) +
               static_cast<std::uint64_t>(need(in)) + 192;
    }
    if (first == 255) {
        return readBigEndian(in, 4);
    }
    *partial = true;
    return std::uint64_t{1} << (first & 0x1F);
}

std::optional<PacketHeader> readPacketHeader(PacketInput& in) {
    int octet = in.get();
    if (octet < 0) {
        return std::nullopt;
    }
    if ((octet & 0x80) == 0) {
        fail(FailureKind::OpenPgp, "invalid header encountered");
    }
    PacketHeader h;
    if ((octet & 0x40) != 0) {
        h.newFormat = true;
        h.tag = fromWire<PacketTag>(static_cast<std::uint8_t>(octet & 0x3F));
        bool partial = false;
        h.length = readNewFormatLength(in, need(in), &partial);
        h.lengthKind = partial ? BodyLength::Partial : BodyLength::Definite;
        return h;
    }
    h.tag = fromWire<PacketTag>(static_cast<std::uint8_t>((octet >> 2) & 0x0F));
    switch (octet & 3) {
        case 0:
            h.length = readBigEndian(in, 1);
            break;
        case 1:
            h.length = readBigEndian(in, 2);
            break;
        case 2:
            h.length = readBigEndian(in, 4);
            break;
        default:
            h.lengthKind = BodyLength::Indeterminate;
            break;
    }
    return h;
}

}  // namespace platform::openpgp
