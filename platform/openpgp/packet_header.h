// Packet headers (RFC 4880 §4.2): old format with length types 0 to 3 (3: indeterminate, the
// packet runs to the end of the data around it), new format with one-, two- and five-octet
// lengths and partial body lengths. Partial lengths are accepted for every packet type.
#pragma once

#include "platform/openpgp/packet_input.h"
#include "platform/openpgp/wire_names.h"

#include <cstdint>
#include <optional>

namespace platform::openpgp {

enum class BodyLength : std::uint8_t { Definite, Partial, Indeterminate };

struct PacketHeader {
    PacketTag tag = PacketTag::Reserved;
    bool newFormat = false;
    BodyLength lengthKind = BodyLength::Definite;
    // Definite: the body length. Partial: the length of the first chunk.
    std::uint64_t length = 0;
};

// The tag of the header octet `octet` (the new format's six bits, the old format's four), or
// none for the end of the data (-1) and for an octet whose top bit is clear.
inline std::optional<PacketTag> packetTagOf(int octet) {
    if (octet < 0 || (octet & 0x80) == 0) {
        return std::nullopt;
    }
    int tag = (octet & 0x40) != 0 ? (octet & 0x3F) : ((octet >> 2) & 0x0F);
    return fromWire<PacketTag>(static_cast<std::uint8_t>(tag));
}

// The next header, or none at the end of the data. Throws "invalid header encountered" for a
// header octet without its top bit and "premature end of packet header" when the data ends
// inside the header.
[[nodiscard]] std::optional<PacketHeader> readPacketHeader(PacketInput& in);

// A new-format body length (§4.2.2) whose first octet has been read; sets *partial for a
// partial body length. Throws when the data ends inside it.
std::uint64_t readNewFormatLength(PacketInput& in, int first, bool* partial);

}  // namespace platform::openpgp
