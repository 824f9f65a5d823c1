#include "platform/codec/radix64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <bit>
#include <immintrin.h>
#define RADIX64_X86 1
#endif

namespace platform::codec::radix64::blocks {

#ifdef RADIX64_X86

// Per character, the classes of its low nibble and of its high nibble share a bit exactly when
// it is not a digit:
//   high 0-1, 8-F: 0x10, set for every low nibble;
//   high 2 ("+" 0x2B, "/" 0x2F): 0x01, clear only for low B and F;
//   high 3 ("0"-"9"): 0x02, clear only for low 0-9;
//   high 4, 6 ("A"-"O", "a"-"o"): 0x04, set only for low 0 ("@", "`");
//   high 5, 7 ("P"-"Z", "p"-"z"): 0x08, set only for low B-F.
#define RADIX64_LOW_CLASSES \
    0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A
#define RADIX64_HIGH_CLASSES \
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10
// What a digit adds to become its value, by high nibble; "/" is looked up at index 1 (its high
// nibble 2 minus 1), "+" at 2.
#define RADIX64_OFFSETS 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// The three octets of each 32-bit lane, most significant first.
#define RADIX64_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

// After a block's octets are stored: takes the whole quanta among its first `digits`
// characters (all of them when the block is all digits), then a LF or CR LF line end right
// behind them. False when something else stops the run there: a quantum split by a line end,
// other white space, "=", any other octet, or the end of the input, all left to the scalar path.
inline bool takeDigits(
    const std::uint8_t*& p, const std::uint8_t* e, std::uint8_t*& o, int block, int digits) {
    int taken = digits & ~3;
    p += taken;
    o += taken / 4 * 3;
    if (taken == block) {
        if (p != e && *p == '\n') {
            ++p;
        } else if (e - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            p += 2;
        }
        return true;
    }
    if (*p == '\n') {
        ++p;
        return true;
    }
    if (e - p >= 2 && p[0] == '\r' && p[1] == '\n') {
        p += 2;
        return true;
    }
    return false;
}

bool runsSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool runsAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("ssse3"))) std::uint8_t* decodeSsse3(const std::uint8_t*& p,
                                                           const std::uint8_t* e,
                                                           std::uint8_t* o,
                                                           const std::uint8_t* oe) {
    const __m128i lowClasses = _mm_setr_epi8(RADIX64_LOW_CLASSES);
    const __m128i highClasses = _mm_setr_epi8(RADIX64_HIGH_CLASSES);
    const __m128i offsets = _mm_setr_epi8(RADIX64_OFFSETS);
    const __m128i pack = _mm_setr_epi8(RADIX64_PACK);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i zero = _mm_setzero_si128();
    while (e - p >= 16 && oe - o >= 16) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i high = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
        __m128i low = _mm_and_si128(in, nibble);
        __m128i shared =
            _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
        auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(shared, zero)));
        __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(in, slash));
        __m128i values = _mm_add_epi8(in, _mm_shuffle_epi8(offsets, index));
        // Pairs of sextets into 12 bits, pairs of those into 24 bits a lane.
        __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lanes, pack));
        if (!takeDigits(p, e, o, 16, std::countr_one(digits))) {
            break;
        }
    }
    return o;
}

__attribute__((target("avx2"))) std::uint8_t* decodeAvx2(const std::uint8_t*& p,
                                                         const std::uint8_t* e,
                                                         std::uint8_t* o,
                                                         const std::uint8_t* oe) {
    const __m256i lowClasses = _mm256_setr_epi8(RADIX64_LOW_CLASSES, RADIX64_LOW_CLASSES);
    const __m256i highClasses = _mm256_setr_epi8(RADIX64_HIGH_CLASSES, RADIX64_HIGH_CLASSES);
    const __m256i offsets = _mm256_setr_epi8(RADIX64_OFFSETS, RADIX64_OFFSETS);
    const __m256i pack = _mm256_setr_epi8(RADIX64_PACK, RADIX64_PACK);
    // The 12 octets of each 128-bit half side by side.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i zero = _mm256_setzero_si256();
    while (e - p >= 32 && oe - o >= 32) {
        __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
        __m256i low = _mm256_and_si256(in, nibble);
        __m256i shared = _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, low),
                                          _mm256_shuffle_epi8(highClasses, high));
        auto digits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(shared, zero)));
        __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(in, slash));
        __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(offsets, index));
        __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        __m256i lanes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        __m256i octets = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pack), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), octets);
        if (!takeDigits(p, e, o, 32, std::countr_one(digits))) {
            break;
        }
    }
    return o;
}

// Encoding (the same paper, section 3): each lane's 12 octets are spread to four 32-bit words
// of [b a c b] per group a b c, two multiplies shift the four sextets into their own octets,
// and a lookup by range gives each sextet's offset to its character.
__attribute__((target("avx2"))) std::size_t encodeAvx2(const std::uint8_t* p,
                                                       const std::uint8_t* e,
                                                       std::size_t octets,
                                                       std::uint8_t* o) {
    const __m256i spread = _mm256_setr_epi8(1,
                                            0,
                                            2,
                                            1,
                                            4,
                                            3,
                                            5,
                                            4,
                                            7,
                                            6,
                                            8,
                                            7,
                                            10,
                                            9,
                                            11,
                                            10,
                                            1,
                                            0,
                                            2,
                                            1,
                                            4,
                                            3,
                                            5,
                                            4,
                                            7,
                                            6,
                                            8,
                                            7,
                                            10,
                                            9,
                                            11,
                                            10);
    // By range of the sextet: 0-25 at 13 ("A"), 26-51 at 0, 52-61 at 1-10, 62 at 11, 63 at 12.
    const __m256i characterOffsets = _mm256_setr_epi8('a' - 26,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '+' - 62,
                                                      '/' - 63,
                                                      'A',
                                                      0,
                                                      0,
                                                      'a' - 26,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '0' - 52,
                                                      '+' - 62,
                                                      '/' - 63,
                                                      'A',
                                                      0,
                                                      0);
    std::size_t taken = 0;
    while (octets - taken >= 24 && e - (p + taken) >= 28) {
        const std::uint8_t* in = p + taken;
        __m256i block = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)),
            1);
        __m256i words = _mm256_shuffle_epi8(block, spread);
        // Sextets 0 and 2 of each group down to their octets, 1 and 3 up to theirs.
        __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
        __m256i low = _mm256_mullo_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x003F03F0)),
                                         _mm256_set1_epi32(0x01000010));
        __m256i sextets = _mm256_or_si256(high, low);
        __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
        __m256i letters = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
        range = _mm256_or_si256(range, _mm256_and_si256(letters, _mm256_set1_epi8(13)));
        __m256i characters = _mm256_add_epi8(sextets, _mm256_shuffle_epi8(characterOffsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), characters);
        taken += 24;
        o += 32;
    }
    return taken;
}

#else

bool runsSsse3() {
    return false;
}

bool runsAvx2() {
    return false;
}

std::uint8_t* decodeSsse3(const std::uint8_t*&,
                          const std::uint8_t*,
                          std::uint8_t* o,
                          const std::uint8_t*) {
    return o;
}

std::uint8_t* decodeAvx2(const std::uint8_t*&,
                         const std::uint8_t*,
                         std::uint8_t* o,
                         const std::uint8_t*) {
    return o;
}

std::size_t encodeAvx2(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*) {
    return 0;
}

#endif

}  // namespace platform::codec::radix64::blocks
