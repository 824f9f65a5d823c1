#include "platform/codec/radix64.h"

#include "platform/codec/radix64_blocks.h"

#include <array>
#include <bit>
#include <cstring>

namespace platform::codec::radix64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Class of each octet: 0..63 a digit's value, or one of the markers.
constexpr std::int8_t kWhiteSpace = -1;  // SP, HT, CR, LF
constexpr std::int8_t kPad = -2;
constexpr std::int8_t kOther = -3;

constexpr std::array<std::int8_t, 256> kClass = [] {
    std::array<std::int8_t, 256> classes{};
    classes.fill(kOther);
    for (int i = 0; i < 64; ++i) {
        classes[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    for (char c : {' ', '\t', '\r', '\n'}) {
        classes[static_cast<std::uint8_t>(c)] = kWhiteSpace;
    }
    classes['='] = kPad;
    return classes;
}();

// Each digit's value already shifted into its place in the 24-bit quantum, with the top bit set
// for every octet that is not a digit: four lookups and three ORs decode a quantum, and one
// test tells whether all four were digits.
using QuantumTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr std::uint32_t kNotDigit = 0x80000000u;

constexpr QuantumTables kShifted = [] {
    QuantumTables tables{};
    for (std::size_t place = 0; place < 4; ++place) {
        for (std::size_t c = 0; c < 256; ++c) {
            std::int8_t v = kClass[c];
            tables[place][c] =
                v < 0 ? kNotDigit : static_cast<std::uint32_t>(v) << (18 - 6 * place);
        }
    }
    return tables;
}();

inline std::uint32_t quantumAt(const std::uint8_t* p) {
    return kShifted[0][p[0]] | kShifted[1][p[1]] | kShifted[2][p[2]] | kShifted[3][p[3]];
}

// The quantum's three octets, most significant first, and one octet of scratch behind them.
inline void storeQuantum4(std::uint8_t* out, std::uint32_t quantum) {
    std::uint32_t octets = quantum << 8;
    if constexpr (std::endian::native == std::endian::little) {
        octets = __builtin_bswap32(octets);
    }
    std::memcpy(out, &octets, 4);
}

// Decodes whole quanta from [p, e) between quanta, passing over LF and CR LF line ends between
// them; stops at anything else that is not a digit (a quantum split by a line end, white
// space, "=", any other octet), which the caller takes octet by octet, or when fewer than 3
// octets of room remain. Leaves p at the first octet not taken; returns the new output end.
std::uint8_t* decodeQuanta(Engine engine,
                           const std::uint8_t*& p,
                           const std::uint8_t* e,
                           std::uint8_t* o,
                           std::uint8_t* oe) {
    for (;;) {
        if (engine == Engine::Avx2) {
            o = blocks::decodeAvx2(p, e, o, oe);
        }
        if (engine != Engine::Scalar) {
            o = blocks::decodeSsse3(p, e, o, oe);
        }
        // Two quanta a round, each stored as four octets whose last the next store overwrites.
        while (e - p >= 8 && oe - o >= 8) {
            std::uint32_t v = quantumAt(p);
            std::uint32_t w = quantumAt(p + 4);
            if (((v | w) & kNotDigit) != 0) {
                break;
            }
            storeQuantum4(o, v);
            storeQuantum4(o + 3, w);
            o += 6;
            p += 8;
        }
        while (e - p >= 4 && oe - o >= 3) {
            std::uint32_t v = quantumAt(p);
            if ((v & kNotDigit) != 0) {
                break;
            }
            o[0] = static_cast<std::uint8_t>(v >> 16);
            o[1] = static_cast<std::uint8_t>(v >> 8);
            o[2] = static_cast<std::uint8_t>(v);
            o += 3;
            p += 4;
        }
        if (p != e && *p == '\n') {
            ++p;
        } else if (e - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            p += 2;
        } else {
            return o;
        }
        if (e - p < 4 || oe - o < 3) {
            return o;
        }
    }
}

// The two characters of every 12-bit half of a quantum: two lookups encode a quantum.
using CharacterPairs = std::array<std::array<std::uint8_t, 2>, 4096>;

constexpr CharacterPairs kPairs = [] {
    CharacterPairs pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) {
        pairs[v] = {static_cast<std::uint8_t>(kAlphabet[v >> 6]),
                    static_cast<std::uint8_t>(kAlphabet[v & 63])};
    }
    return pairs;
}();

inline void encodeQuantum(const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
}

}  // namespace

bool engineRuns(Engine engine) {
    switch (engine) {
        case Engine::Scalar:
            return true;
        case Engine::Ssse3:
            return blocks::runsSsse3();
        case Engine::Avx2:
            return blocks::runsAvx2();
    }
    return false;
}

Engine fastestEngine() {
    static const Engine fastest = engineRuns(Engine::Avx2)    ? Engine::Avx2
                                  : engineRuns(Engine::Ssse3) ? Engine::Ssse3
                                                              : Engine::Scalar;
    return fastest;
}

Step Decoder::step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const e = p + in.size();
    std::uint8_t* o = out.data();
    std::uint8_t* const oe = o + out.size();
    auto stopped = [&](Stop stop) {
        return Step{static_cast<std::size_t>(p - in.data()),
                    static_cast<std::size_t>(o - out.data()),
                    stop};
    };
    while (p != e) {
        if (oe - o < 3) {
            return stopped(Stop::OutputFull);
        }
        if (digits_ == 0 && !awaitingPad_) {
            o = decodeQuanta(engine_, p, e, o, oe);
            if (p == e) {
                break;
            }
            if (oe - o < 3) {
                return stopped(Stop::OutputFull);
            }
        }
        std::int8_t cls = kClass[*p++];
        if (cls >= 0) {
            if (awaitingPad_) {
                return stopped(Stop::DigitAfterPad);
            }
            bits_ = bits_ << 6 | static_cast<std::uint32_t>(cls);
            if (++digits_ == 4) {
                o[0] = static_cast<std::uint8_t>(bits_ >> 16);
                o[1] = static_cast<std::uint8_t>(bits_ >> 8);
                o[2] = static_cast<std::uint8_t>(bits_);
                o += 3;
                bits_ = 0;
                digits_ = 0;
            }
        } else if (cls == kPad) {
            if (awaitingPad_) {
                *o++ = static_cast<std::uint8_t>(bits_ >> 4);
                awaitingPad_ = false;
                bits_ = 0;
                digits_ = 0;
            } else if (digits_ < 2) {
                return stopped(Stop::PadTooEarly);
            } else if (digits_ == 3) {
                o[0] = static_cast<std::uint8_t>(bits_ >> 10);
                o[1] = static_cast<std::uint8_t>(bits_ >> 2);
                o += 2;
                bits_ = 0;
                digits_ = 0;
            } else {
                // Two digits and "=" give their octet only once the second "=" confirms it.
                awaitingPad_ = true;
            }
        } else if (cls == kOther && others_ == Others::WhiteSpaceOnly) {
            return stopped(Stop::InvalidCharacter);
        }
    }
    return stopped(Stop::InputEnd);
}

End Decoder::finish() const {
    if (awaitingPad_) {
        return End::MissingPad;
    }
    return digits_ == 0 ? End::Complete : End::OpenQuantum;
}

std::size_t Encoder::maxStepOutput(std::size_t octets) const {
    std::size_t characters = (carryLen_ + octets) / 3 * 4;
    return characters + (characters / lineLength_ + 1) * lineEnd_.size();
}

std::size_t Encoder::endQuantum(std::uint8_t* out) {
    column_ += 4;
    if (column_ != lineLength_) {
        return 4;
    }
    column_ = 0;
    std::memcpy(out + 4, lineEnd_.data(), lineEnd_.size());
    return 4 + lineEnd_.size();
}

std::size_t Encoder::step(std::span<const std::uint8_t> in, std::uint8_t* out) {
    if (in.empty()) {
        return 0;
    }
    std::uint8_t* o = out;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const e = p + in.size();
    if (carryLen_ != 0) {
        if (carryLen_ + in.size() < 3) {
            std::memcpy(carry_ + carryLen_, p, in.size());
            carryLen_ += in.size();
            return 0;
        }
        std::uint8_t quantum[3] = {carry_[0], carry_[1], 0};
        std::memcpy(quantum + carryLen_, p, 3 - carryLen_);
        p += 3 - carryLen_;
        carryLen_ = 0;
        encodeQuantum(quantum, o);
        o += endQuantum(o);
    }
    const std::size_t lineOctets = lineLength_ / 4 * 3;
    while (e - p >= 3) {
        if (column_ == 0 && static_cast<std::size_t>(e - p) >= lineOctets) {
            std::size_t done =
                engine_ == Engine::Avx2 ? blocks::encodeAvx2(p, e, lineOctets, o) : 0;
            o += done / 3 * 4;
            for (std::size_t i = done; i < lineOctets; i += 3) {
                encodeQuantum(p + i, o);
                o += 4;
            }
            std::memcpy(o, lineEnd_.data(), lineEnd_.size());
            o += lineEnd_.size();
            p += lineOctets;
        } else {
            encodeQuantum(p, o);
            o += endQuantum(o);
            p += 3;
        }
    }
    carryLen_ = static_cast<std::size_t>(e - p);
    std::memcpy(carry_, p, carryLen_);
    return static_cast<std::size_t>(o - out);
}

std::size_t Encoder::finish(std::uint8_t* out) {
    if (carryLen_ == 0) {
        return 0;
    }
    std::uint8_t quantum[3] = {carry_[0], carryLen_ > 1 ? carry_[1] : std::uint8_t{0}, 0};
    encodeQuantum(quantum, out);
    out[3] = '=';
    if (carryLen_ == 1) {
        out[2] = '=';
    }
    carryLen_ = 0;
    return endQuantum(out);
}

}  // namespace platform::codec::radix64
