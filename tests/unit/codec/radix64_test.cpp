// The Radix-64 step codec as a pure function: tables of inputs with their octets, their fault
// (kind, position, open digits) or their end, each fed whole, in pieces and into little room.
#include "platform/codec/radix64.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace platform::codec::radix64 {
namespace {

// Comparison covers every field, so those without meaning for a result must keep their defaults:
// faultAt stays 0 without a fault, and end stays Complete with one.
struct Outcome {
    std::string octets;
    std::optional<Stop> fault;
    std::size_t faultAt = 0;  // index of the octet at fault
    int digits = 0;           // at the fault, or at the end
    End end = End::Complete;  // when there is no fault

    bool operator==(const Outcome&) const = default;
};

// Lets gtest show both sides of a failed comparison; PrintToString escapes the octets that would
// not print.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "octets " << ::testing::PrintToString(o.octets) << ", ";
    if (o.fault) {
        os << "fault " << static_cast<int>(*o.fault) << " at " << o.faultAt;
    } else {
        os << "end " << static_cast<int>(o.end);
    }
    return os << ", digits " << o.digits;
}

// A view, not a copy: the text must outlive the span. Callers pass pieces of a string_view, which
// point into the whole input.
std::span<const std::uint8_t> octetsOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The engines this processor runs, the scalar one first.
std::vector<Engine> enginesHere() {
    std::vector<Engine> engines;
    for (Engine engine : {Engine::Scalar, Engine::Ssse3, Engine::Avx2}) {
        if (engineRuns(engine)) {
            engines.push_back(engine);
        }
    }
    return engines;
}

std::string nameOf(Engine engine) {
    return engine == Engine::Scalar ? "scalar" : engine == Engine::Ssse3 ? "SSSE3" : "AVX2";
}

// Feeds `input` `piece` octets at a time, giving each step at most `room` octets of room.
Outcome decode(Others others,
               std::string_view input,
               std::size_t piece,
               std::size_t room,
               Engine engine = Engine::Scalar) {
    // One decoder serves the whole input, so digits and padding left open at the end of a piece
    // must carry over to the next.
    Decoder decoder(others, engine);
    Outcome outcome;
    // Reused by each step, so its octets are appended before the next one. Callers give at least 3
    // octets of room, enough for one full quantum.
    std::vector<std::uint8_t> out(room);
    std::size_t at = 0;
    while (at < input.size()) {
        std::span<const std::uint8_t> in = octetsOf(input.substr(at, piece));
        while (!in.empty()) {
            Step step = decoder.step(in, out);
            EXPECT_LE(step.consumed, in.size());
            EXPECT_LE(step.produced, out.size());
            outcome.octets.append(reinterpret_cast<const char*>(out.data()), step.produced);
            at += step.consumed;
            in = in.subspan(step.consumed);
            if (step.stop == Stop::InputEnd) {
                // Running out of input is a valid reason to stop only when the whole piece has
                // been consumed.
                EXPECT_TRUE(in.empty());
            } else if (step.stop == Stop::OutputFull) {
                // A step may report a full output only when the three octets of a quantum no
                // longer fit. With room for 5, stopping after 3 leaves 2 and passes; stopping at
                // once would leave 5 and fail.
                EXPECT_LT(out.size() - step.produced, 3u);
            } else {
                outcome.fault = step.stop;
                // The octet at fault counts as consumed, so the position is one back: in "Zm*9v"
                // the step consumes 3 octets and the fault is at 2. Counting over the whole input
                // makes the position independent of the piece size.
                outcome.faultAt = at - 1;
                outcome.digits = decoder.digits();
                return outcome;
            }
        }
    }
    // Reached only without a fault; finish() then tells whether the input stopped between quanta,
    // inside one, or before a second pad.
    outcome.end = decoder.finish();
    outcome.digits = decoder.digits();
    return outcome;
}

// The expected result of input that runs out without a fault; by default it ends between quanta
// with no digit open.
Outcome ending(std::string octets, End end = End::Complete, int digits = 0) {
    return {std::move(octets), std::nullopt, 0, digits, end};
}

// The octets are those of the quanta completed before the fault. The end is Complete because
// decode() returns on a fault before it asks for one.
Outcome faulting(std::string octets, Stop stop, std::size_t at, int digits) {
    return {std::move(octets), stop, at, digits, End::Complete};
}

void expectOutcomeWith(Engine engine,
                       Others others,
                       std::string_view input,
                       const Outcome& expected) {
    // Pieces of 1, 3 and 7 are no multiples of 4, so they split quanta between steps. The room of
    // input.size() + 3 exceeds what the input can decode to and is still 3 for empty input.
    for (std::size_t piece : {input.size() + 1, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        for (std::size_t room :
             {input.size() + 3, std::size_t{3}, std::size_t{4}, std::size_t{5}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + ", room " + std::to_string(room));
            EXPECT_EQ(decode(others, input, piece, room, engine), expected);
        }
    }
}

// The same outcome with every engine, whole, octet by octet, in odd pieces, and into 3, 4 and 5
// octets of room.
void expectOutcome(Others others, std::string_view input, const Outcome& expected) {
    for (Engine engine : enginesHere()) {
        SCOPED_TRACE(nameOf(engine));
        expectOutcomeWith(engine, others, input, expected);
    }
}

// One input with its result under both treatments of foreign octets. "Zm*9v\x80" faults at index 2
// with two digits open when only white space may be passed over, and gives "foo" when the others
// are skipped.
struct Case {
    const char* name;
    std::string input;
    Outcome strict;   // Others::WhiteSpaceOnly
    Outcome lenient;  // Others::Skipped
};

// 64 digits without padding, the encoding of the octets 0 to 47.
const std::string kLong = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v";
// Built in a loop because the first octet is zero, where a string made from a plain literal would
// end.
const std::string kLongOctets = [] {
    std::string s;
    for (int i = 0; i < 48; ++i) {
        s += static_cast<char>(i);
    }
    return s;
}();

TEST(Radix64Decoder, DecodesByTheRules) {
    // A padded quantum gives its octets only once the padding is complete: "Zg=" followed by a
    // digit yields nothing, and "Zm9vZg=" ends with "foo" and two open digits. A misplaced pad or
    // a digit after the first pad is a fault in both modes. With "." at index 37, nine quanta have
    // given 27 octets and one digit is open. In the skipping mode the dashes of "-----END" vanish
    // but E, N and D count as digits, hence the open quantum of 3.
    const Case cases[] = {
        {"empty", "", ending(""), ending("")},
        {"RFC 4648: f", "Zg==", ending("f"), ending("f")},
        {"RFC 4648: fo", "Zm8=", ending("fo"), ending("fo")},
        {"RFC 4648: foobar", "Zm9vYmFy", ending("foobar"), ending("foobar")},
        {"every digit",
         "+/09AZaz",
         ending("\xfb\xfd\x3d\x01\x96\xb3"),
         ending("\xfb\xfd\x3d\x01\x96\xb3")},
        {"a line of 64 and its LF", kLong + "\n", ending(kLongOctets), ending(kLongOctets)},
        {"CR LF and white space inside quanta",
         "Zm\r\n9v Ym\tFy\r",
         ending("foobar"),
         ending("foobar")},
        {"other octets", "Zm*9v\x80", faulting("", Stop::InvalidCharacter, 2, 2), ending("foo")},
        {"a dash between quanta",
         "Zm9v-",
         faulting("foo", Stop::InvalidCharacter, 4, 0),
         ending("foo")},
        {"padding split by white space", "Zg=\r\n =", ending("f"), ending("f")},
        {"decoding goes on after a padded quantum",
         "Zg==Zm8=Zm9v",
         ending("ffofoo"),
         ending("ffofoo")},
        {"pad between quanta",
         "Zm9v=",
         faulting("foo", Stop::PadTooEarly, 4, 0),
         faulting("foo", Stop::PadTooEarly, 4, 0)},
        {"pad after one digit",
         "Zm9vY=",
         faulting("foo", Stop::PadTooEarly, 5, 1),
         faulting("foo", Stop::PadTooEarly, 5, 1)},
        {"third pad",
         "Zg===",
         faulting("f", Stop::PadTooEarly, 4, 0),
         faulting("f", Stop::PadTooEarly, 4, 0)},
        {"digit after the first pad",
         "Zg=\nZ",
         faulting("", Stop::DigitAfterPad, 4, 2),
         faulting("", Stop::DigitAfterPad, 4, 2)},
        {"other octet after the first pad",
         "Zg=!=",
         faulting("", Stop::InvalidCharacter, 3, 2),
         ending("f")},
        {"ends waiting for the second pad",
         "Zm9vZg=\n",
         ending("foo", End::MissingPad, 2),
         ending("foo", End::MissingPad, 2)},
        {"ends after one digit",
         "Zm9vY",
         ending("foo", End::OpenQuantum, 1),
         ending("foo", End::OpenQuantum, 1)},
        {"ends after three digits",
         "Zm9v\r\nYmF\n",
         ending("foo", End::OpenQuantum, 3),
         ending("foo", End::OpenQuantum, 3)},
        {"invalid octet deep in a line",
         kLong.substr(0, 37) + "." + kLong.substr(37),
         faulting(kLongOctets.substr(0, 27), Stop::InvalidCharacter, 37, 1),
         ending(kLongOctets)},
        {"lines of 64 digits and LF",
         kLong + "\n" + kLong + "\n" + kLong,
         ending(kLongOctets + kLongOctets + kLongOctets),
         ending(kLongOctets + kLongOctets + kLongOctets)},
        {"padding right after a block",
         kLong + "Zg==",
         ending(kLongOctets + "f"),
         ending(kLongOctets + "f")},
        {"tail line after the last block",
         kLong + "\n-----END",
         faulting(kLongOctets, Stop::InvalidCharacter, 65, 0),
         ending(kLongOctets, End::OpenQuantum, 3)},
        {"checksum after the last block",
         kLong + "\n=twTO",
         faulting(kLongOctets, Stop::PadTooEarly, 65, 0),
         faulting(kLongOctets, Stop::PadTooEarly, 65, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("white space only");
            expectOutcome(Others::WhiteSpaceOnly, c.input, c.strict);
        }
        {
            SCOPED_TRACE("others skipped");
            expectOutcome(Others::Skipped, c.input, c.lenient);
        }
    }
}

// Whatever the input, every engine in whole steps gives what the scalar engine gives fed
// octet by octet.
TEST(Radix64Decoder, WholeStepsMatchOctetByOctet) {
    // A fixed seed gives the same inputs in each run, so the round number in the trace is enough
    // to find a failing one again.
    std::mt19937 random(4648);
    // The many A's make most octets digits, so that runs long enough for block decoding occur
    // between pads, line ends and foreign octets.
    const char alphabet[] = "QUJDZg+/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\r\n\n \t-*\x01\xff";
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        std::string input(random() % 300, '\0');
        for (char& c : input) {
            // The 1 taken off leaves out the literal's terminating zero.
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        for (Others others : {Others::WhiteSpaceOnly, Others::Skipped}) {
            // The scalar engine with single octets and the least room is the reference, since no
            // step can then take more than one octet at once.
            Outcome reference = decode(others, input, 1, 3);
            for (Engine engine : enginesHere()) {
                SCOPED_TRACE(nameOf(engine));
                ASSERT_EQ(decode(others, input, input.size() + 1, input.size() + 3, engine),
                          reference);
                // Pieces of 64 against room for 100 also carry state from one step to the next,
                // which the whole-input call above does not.
                ASSERT_EQ(decode(others, input, 64, 100, engine), reference);
            }
        }
    }
}

// Lines of digits as the armor (64 and LF) and MIME (76 and CR LF) write them, and a run
// without line ends.
std::vector<std::string> layouts() {
    // Four copies make 256 digits, or 64 quanta, with no padding.
    std::string digits;
    for (int i = 0; i < 4; ++i) {
        digits += kLong;
    }
    std::string armor;
    std::string mime;
    for (std::size_t at = 0; at < digits.size(); at += 64) {
        armor += digits.substr(at, 64) + "\n";
    }
    // Gives three lines of 76 digits and one of 28. With CR LF a full line takes 78 octets, no
    // multiple of 4, so line ends shift against the blocks from line to line.
    for (std::size_t at = 0; at < digits.size(); at += 76) {
        mime += digits.substr(at, 76) + "\r\n";
    }
    return {digits.substr(0, 192), armor, mime};
}

void expectEnginesAgree(std::string_view input) {
    for (Others others : {Others::WhiteSpaceOnly, Others::Skipped}) {
        Outcome reference = decode(others, input, 1, 3);
        // For empty input the first pieces are of size 0, which decode() never uses because its
        // loop does not start.
        for (Engine engine : enginesHere()) {
            SCOPED_TRACE(nameOf(engine));
            // Room just under, at and over a block's stores, and pieces that split blocks.
            for (auto [piece, room] : {std::pair{input.size(), input.size() + 3},
                                       std::pair{input.size(), std::size_t{24}},
                                       std::pair{input.size(), std::size_t{31}},
                                       std::pair{input.size(), std::size_t{32}},
                                       std::pair{input.size(), std::size_t{33}},
                                       std::pair{std::size_t{17}, std::size_t{100}},
                                       std::pair{std::size_t{40}, std::size_t{1000}}}) {
                ASSERT_EQ(decode(others, input, piece, room, engine), reference)
                    << "pieces of " << piece << ", room " << room;
            }
        }
    }
}

// Each octet that is not a digit, and those beside the alphabet's ranges, at every position of
// every block: the SIMD engines must leave the block to the scalar path, which finds the same
// fault at the same position, or passes over the same octets.
TEST(Radix64Decoder, EnginesAgreeAtEveryPositionOfABlock) {
    // The first eight are the neighbors of the digit ranges in ASCII, such as "@" before A and "["
    // after Z, so a range test off by one shows up. "\x80" and "\xff" have the top bit set and are
    // negative when a comparison treats octets as signed.
    const char others[] = {
        '*', ',', '.', ':', '@', '[', '`', '{', '=', '-', '\n', '\r', ' ', '\x80', '\0', '\xff'};
    for (const std::string& layout : layouts()) {
        for (std::size_t at = 0; at < layout.size(); ++at) {
            for (char other : others) {
                // A fresh copy for each octet, so exactly one place differs from the layout, line
                // ends included.
                std::string input = layout;
                input[at] = other;
                SCOPED_TRACE(::testing::PrintToString(input));
                expectEnginesAgree(input);
            }
        }
        // Runs up to and including the full length, so both the empty input and the uncut layout
        // are tried.
        for (std::size_t cut = 0; cut <= layout.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            expectEnginesAgree(std::string_view(layout).substr(0, cut));
            // Pads after each cut meet every quantum state. In the unbroken run, a cut at 7 digits
            // is completed by "=" and one at 6 by "==", while after 4 or 5 digits the first pad is
            // already a fault.
            expectEnginesAgree(std::string(layout.substr(0, cut)) + "=");
            expectEnginesAgree(std::string(layout.substr(0, cut)) + "==");
        }
    }
}

// Every octet value in a block's first, a middle and last place.
TEST(Radix64Decoder, EnginesClassifyEveryOctet) {
    // Digits are among the values too, so this compares decoded octets as well as faults. The
    // counter is an int because an 8-bit one could never reach 256.
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at : {0, 13, 31, 32, 47}) {
            std::string input = kLong;
            input[at] = static_cast<char>(c);
            SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(at));
            expectEnginesAgree(input);
        }
    }
}

std::string encode(std::size_t lineLength,
                   std::string_view lineEnd,
                   std::string_view data,
                   std::size_t piece,
                   Engine engine = Engine::Scalar) {
    // Like decode(), keeps one encoder across the pieces, so octets short of a group of three and
    // the place in the line must survive between steps.
    Encoder encoder(lineLength, lineEnd, engine);
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        std::span<const std::uint8_t> in = octetsOf(data.substr(at, piece));
        // step() gets a bare pointer without a length, so the buffer must have its maximum size
        // before the call; the check below holds the result to that bound.
        std::vector<std::uint8_t> out(encoder.maxStepOutput(in.size()));
        std::size_t n = encoder.step(in, out.data());
        EXPECT_LE(n, out.size());
        text.append(reinterpret_cast<const char*>(out.data()), n);
    }
    // Takes the last quantum and perhaps a line end: "foob" in lines of 4 leaves "Yg==" and CR LF,
    // 6 octets.
    std::uint8_t last[8];
    std::size_t n = encoder.finish(last);
    text.append(reinterpret_cast<const char*>(last), n);
    // Asked after finish(), which can itself fill the line. "|" is no Radix-64 digit and cannot be
    // mistaken for output.
    if (encoder.lineOpen()) {
        text += "|";  // marks a line left open
    }
    return text;
}

TEST(Radix64Encoder, EncodesIntoLines) {
    struct EncodeCase {
        std::size_t lineLength;
        std::string lineEnd;
        std::string data;
        std::string text;
    };

    // A line end is written when a line is full, not when the data ends: "foobar" gets one in
    // lines of 8 but stays open in lines of 76. Padding counts toward the length, so "fooba" fills
    // 8 with "Zm9vYmE=". Empty data gives neither text nor an open line.
    const EncodeCase cases[] = {
        {76, "\r\n", "", ""},
        {76, "\r\n", "f", "Zg==|"},
        {76, "\r\n", "fo", "Zm8=|"},
        {76, "\r\n", "foo", "Zm9v|"},
        {76, "\r\n", "foobar", "Zm9vYmFy|"},
        {8, "\n", "foobar", "Zm9vYmFy\n"},
        {8, "\n", "foobarf", "Zm9vYmFy\nZg==|"},
        {8, "\n", "foobafo", "Zm9vYmFm\nbw==|"},
        {8, "\n", "fooba", "Zm9vYmE=\n"},
        {4, "\r\n", "foob", "Zm9v\r\nYg==\r\n"},
        {64, "\n", kLongOctets + kLongOctets.substr(0, 1), kLong + "\nAA==|"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Pieces of 1, 2 and 5 octets are no multiples of 3, so groups are split between steps.
        for (std::size_t piece :
             {c.data.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            SCOPED_TRACE(piece);
            for (Engine engine : enginesHere()) {
                EXPECT_EQ(encode(c.lineLength, c.lineEnd, c.data, piece, engine), c.text)
                    << nameOf(engine);
            }
        }
    }
}

// Every engine writes what the scalar one writes, whatever the line layout and the pieces,
// over random octets (all 64 sextets in every place of a block).
TEST(Radix64Encoder, EnginesEncodeAlike) {
    std::mt19937 random(1421);
    // Each length is a multiple of 4, so lines break between quanta; 4 puts a line end after every
    // one.
    const std::pair<std::size_t, std::string_view> layouts[] = {
        {64, "\n"}, {76, "\r\n"}, {4, "\n"}, {32, "\r\n"}, {96, "\n"}};
    for (int round = 0; round < 300; ++round) {
        // The first 250 rounds take 0 to 299 octets, the last 50 take 5000 to 5099 for long runs
        // over many lines.
        std::string data(round < 250 ? random() % 300 : 5000 + random() % 100, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        for (auto [lineLength, lineEnd] : layouts) {
            std::string reference = encode(lineLength, lineEnd, data, data.size() + 1);
            for (Engine engine : enginesHere()) {
                // 57 octets make 76 digits, exactly one full line of the second layout; 7, 28 and
                // 100 each leave one octet over a group of three.
                for (std::size_t piece : {data.size() + 1,
                                          std::size_t{7},
                                          std::size_t{28},
                                          std::size_t{57},
                                          std::size_t{100}}) {
                    ASSERT_EQ(encode(lineLength, lineEnd, data, piece, engine), reference)
                        << nameOf(engine) << ", " << data.size() << " octets, lines of "
                        << lineLength << ", pieces of " << piece;
                }
            }
        }
    }
}

TEST(Radix64Encoder, DecodesBack) {
    std::mt19937 random(2045);
    // 47 to 49 lie around 64 digits, and 57 fills one line of 76 exactly.
    for (std::size_t size : {0, 1, 2, 3, 47, 48, 49, 57, 1000, 70001}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        // 4096 leaves one octet over a multiple of 3, so the largest size also carries octets
        // between steps.
        std::string text = encode(76, "\r\n", data, 4096);
        // The mark is no part of the encoding and would be a fault in the strict mode below. It is
        // missing when the text is empty or ends with a full line, as for 57 octets.
        if (!text.empty() && text.back() == '|') {
            text.pop_back();
        }
        // Strict decoding has to pass over the CR LF, and ending(data) also demands that no digit
        // or pad is left open.
        EXPECT_EQ(decode(Others::WhiteSpaceOnly, text, text.size() + 1, size + 3), ending(data));
    }
}

}  // namespace
}  // namespace platform::codec::radix64
