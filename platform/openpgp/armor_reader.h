// ASCII armor decoding (RFC 4880 §6.2): finds the armor header line, passes over the armor
// headers, and decodes the Radix-64 data lazily, checking the CRC-24 checksum (§6.1) when the
// reader above asks far enough to reach it.
#pragma once

#include "platform/codec/radix64.h"
#include "platform/crypto/crc24_sum.h"
#include "platform/crypto/secret_bytes.h"
#include "platform/io/input_stream.h"

#include <array>
#include <memory>

namespace platform::openpgp {

// Decoding rules:
// - Everything before the first "-" at the start of the content or right after CR or LF is
//   passed over; the line it begins is the armor header line, and the lines after it up to the
//   first one that is empty after trimming are the armor headers. None of them is checked.
// - Header line "-----BEGIN PGP SIGNED MESSAGE-----": the text after the armor headers is
//   handed on as it stands (a clear-signed text, §7), without Radix-64 decoding.
// - In the data, SP, HT, CR and LF are ignored anywhere. A group beginning with "=" is the
//   checksum, after which the data ends; a "-" where a group would begin is the tail line,
//   which ends the data too when the checksum is optional and fails otherwise.
// - Any other character outside the alphabet fails with "invalid character in armored
//   message." rather than being passed over, so damaged armor is never decoded into packets.
// All failures are OpenPGP failures; failures of the stream below pass through unchanged.
class ArmorReader final : public io::InputStream {
  public:
    // Whether the tail line may come without a checksum before it. RFC 4880 §6 requires the
    // checksum, and a message's armor is read so ("crc check not found."); RFC 9580 §6.1 makes
    // it optional, and OpenPGP.js 6 writes a v6 key's armor without one. A checksum that is
    // there is checked either way.
    enum class Checksum { Required, Optional };

    // Reads up to the end of the armor headers, so a failure of the stream below at its start
    // surfaces here. Content without a line beginning with "-" gives a reader without octets.
    explicit ArmorReader(std::unique_ptr<io::InputStream> inner,
                         Checksum checksum = Checksum::Required);

    // Decoded octets; 0 at the end of the data (the checksum, or the end of the content).
    std::size_t read(std::span<std::uint8_t> out) override;

    // Whether an armor header line was found at all.
    bool armorFound() const { return armorFound_; }

    // Whether it was the clear-signed text header line.
    bool clearSigned() const { return state_ == State::ClearText; }

  private:
    enum class State { Data, ClearText, Done };

    bool fill();
    int getChar();
    int peekChar();
    // Reads to the end of the current line; false when the content ended before a line end.
    bool readLine(std::string* text, bool* blank);
    void readHeader();
    void readChecksum();
    std::size_t decodeInto(std::span<std::uint8_t> out);
    std::size_t readClearText(std::span<std::uint8_t> out);

    std::unique_ptr<io::InputStream> inner_;
    crypto::SecretBytes buffer_;  // plaintext passes through here too; wiped when released
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool armorFound_ = false;
    State state_ = State::Done;
    Checksum checksum_;

    codec::radix64::Decoder decoder_{codec::radix64::Others::WhiteSpaceOnly};
    // A quantum's octets decoded for a read of fewer than 3 octets.
    std::array<std::uint8_t, 3> spill_{};
    std::size_t spillPos_ = 0;
    std::size_t spillLen_ = 0;
    crypto::Crc24Sum crc_;
};

}  // namespace platform::openpgp
