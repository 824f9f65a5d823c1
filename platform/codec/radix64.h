// Radix-64: the base64 alphabet of RFC 4648 §4 with "=" as the pad character, as the OpenPGP
// armor (RFC 4880 §6.3) and the MIME base64 transfer encoding (RFC 2045 §6.8) use it. A step
// decoder and a step encoder without I/O: each is fed octets, writes octets into the caller's
// room and keeps the open quantum between steps; the decoder's faults are values, and each
// caller words them as its own failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::codec::radix64 {

// What the decoder does with an octet that is neither a digit nor "=".
enum class Others {
    Skipped,         // every such octet is passed over (RFC 2045 §6.8)
    WhiteSpaceOnly,  // SP, HT, CR and LF are passed over; any other stops with InvalidCharacter
};

// How whole runs of digits are decoded and whole lines encoded. Every engine gives the same
// octets, characters, faults and positions; the scalar one runs everywhere, the others where
// the processor has SSSE3 or AVX2. Encoding uses AVX2 or the scalar path (SSSE3 encodes scalar).
enum class Engine { Scalar, Ssse3, Avx2 };

// The fastest engine this processor runs (checked once, at the first call).
Engine fastestEngine();

// Whether this processor runs `engine`.
bool engineRuns(Engine engine);

// Why a decoding step returned.
enum class Stop {
    InputEnd,    // all of the input was taken; the quantum may still be open
    OutputFull,  // fewer than 3 octets of room remain
    // The faults. The octet at fault is the last one counted in Step::consumed, and the
    // decoder's state is as it was before that octet.
    PadTooEarly,       // "=" after fewer than 2 digits of a quantum: digits() says how many
    DigitAfterPad,     // a digit between the first and the second "=" of a 2-digit quantum
    InvalidCharacter,  // with Others::WhiteSpaceOnly: an octet outside the alphabet
};

struct Step {
    std::size_t consumed;  // octets taken from the input
    std::size_t produced;  // octets written to the output
    Stop stop;
};

// How the data ended, as finish() sees it.
enum class End {
    Complete,     // between quanta
    OpenQuantum,  // 1 to 3 digits of a quantum: digits() says how many
    MissingPad,   // two digits and "=", waiting for the second "="
};

class Decoder {
  public:
    // `engine` must be one that runs here.
    explicit Decoder(Others others, Engine engine = fastestEngine())
        : others_(others), engine_(engine) {}

    // Decodes from `in` into `out` until the input is taken, the room falls below one
    // quantum's 3 octets, or a fault. A quantum's octets are written when it completes: 3 for
    // four digits, 2 for three digits and "=", 1 for two digits and "==".
    Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

    // Where the data stands when the input has ended.
    End finish() const;

    // Digits of the open quantum (0 between quanta).
    int digits() const { return digits_; }

  private:
    Others others_;
    Engine engine_;
    std::uint32_t bits_ = 0;
    int digits_ = 0;
    bool awaitingPad_ = false;
};

// Encodes into lines of `lineLength` characters (a multiple of 4), writing `lineEnd` after
// every line that reaches that length; the last, shorter line is the caller's to end.
class Encoder {
  public:
    // `lineEnd` is a view: it must outlive the encoder. `engine` must be one that runs here.
    Encoder(std::size_t lineLength, std::string_view lineEnd, Engine engine = fastestEngine())
        : lineLength_(lineLength), lineEnd_(lineEnd), engine_(engine) {}

    // Room a step over `octets` input octets needs at most.
    std::size_t maxStepOutput(std::size_t octets) const;

    // Encodes the whole quanta of the carried octets and `in` into `out` (room for
    // maxStepOutput(in.size()) characters), carrying the last 0 to 2 octets; returns the
    // characters written.
    std::size_t step(std::span<const std::uint8_t> in, std::uint8_t* out);

    // Writes the carried octets as one padded quantum, with a line end if it fills the line;
    // at most 4 + lineEnd.size() characters. Returns the characters written.
    std::size_t finish(std::uint8_t* out);

    // Whether the current line has characters and no line end yet.
    bool lineOpen() const { return column_ != 0; }

  private:
    std::size_t endQuantum(std::uint8_t* out);

    std::size_t lineLength_;
    std::string_view lineEnd_;
    Engine engine_;
    std::uint8_t carry_[2] = {};
    std::size_t carryLen_ = 0;
    std::size_t column_ = 0;
};

}  // namespace platform::codec::radix64
