// Inflating streams for the ZIP (raw deflate, RFC 1951) and ZLIB (RFC 1950) compression
// algorithms of RFC 4880 §9.3. zlib is always built in; ISA-L's igzip, when the build finds it
// (MAILUNSEAL_ISAL), is a faster engine with the same output and the same failure texts.
#pragma once

#include "platform/io/input_stream.h"

#include <cstddef>
#include <memory>

namespace platform::openpgp {

enum class DeflateFormat {
    Raw,   // RFC 1951 deflate data, no header or trailer (ZIP, algorithm 1)
    Zlib,  // RFC 1950: a two-octet header, deflate data and an Adler-32 trailer (algorithm 2)
};

// Compressed octets are pulled from the inner stream in blocks of this size.
inline constexpr std::size_t kCompressedBlockSize = 65536;

// The failure text for deflate data that ends before its last block (or before the zlib
// trailer); every engine throws it.
inline constexpr const char* kTruncatedDeflate = "Unexpected end of ZIP input stream";

// Streams of the inflated content. Reads inflate straight into the caller's span and end (0)
// at the end of the deflate stream; whatever follows it in `compressed` is never looked at
// beyond the current block. Damaged or cut-short data throws an OpenPGP failure at the read
// that meets it.
std::unique_ptr<io::InputStream> openZlibInflater(DeflateFormat format,
                                                  std::unique_ptr<io::InputStream> compressed);
#ifdef MAILUNSEAL_ISAL
std::unique_ptr<io::InputStream> openIsalInflater(DeflateFormat format,
                                                  std::unique_ptr<io::InputStream> compressed);
#endif

// The fastest engine built in.
std::unique_ptr<io::InputStream> openInflater(DeflateFormat format,
                                              std::unique_ptr<io::InputStream> compressed);

}  // namespace platform::openpgp
