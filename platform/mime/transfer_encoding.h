// Content transfer encodings (RFC 2045, section 6): the encoding an entity names, opening a
// content decoded by its encoding, choosing the encoding in which a decoded content is written,
// and writing it so.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/mime/header_list.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::mime {

// The first "Content-Transfer-Encoding" value with surrounding white space removed when that is
// one of 7bit, 8bit, binary, base64, quoted-printable, uuencode, x-uuencode, x-uue (ignoring
// case); otherwise the first atom of the value, comments skipped, or the trimmed value itself when
// it holds no atom or does not tokenize. None when there is no such header or its value is blank.
// Never fails.
std::optional<std::string> transferEncoding(const HeaderList& headers);

// How much of the content a decoding failure may quote. Decrypted content is never quoted in a
// failure report (the report goes to a log), so its decoders say what went wrong but not where.
enum class FailureDetail { Quoting, Withheld };

// Whether the named transfer encoding (nullopt: no Content-Transfer-Encoding) leaves the body as
// it is: none, 7bit, 8bit and binary, compared without regard to case.
bool decodesUnchanged(std::optional<std::string_view> encoding) noexcept;

// A stream of `raw` decoded by the named transfer encoding (nullopt: no Content-Transfer-Encoding):
// none/7bit/8bit/binary pass through; base64; quoted-printable; uuencode/x-uuencode/x-uue;
// anything else throws an Io failure "Unknown encoding: " + name. Compared without regard to case.
std::unique_ptr<io::InputStream> openDecoded(std::optional<std::string_view> encoding,
                                             std::unique_ptr<io::InputStream> raw,
                                             FailureDetail detail = FailureDetail::Quoting);

// The encodings a content is written in.
enum class TransferEncoding { SevenBit, QuotedPrintable, Base64 };

// "7bit", "quoted-printable", "base64".
std::string_view transferEncodingName(TransferEncoding encoding);

// What the choice needs to know about a content besides its octets.
struct ContentTraits {
    bool text = false;              // the content type is text/*
    bool named = false;             // the data source has a name (the empty name included)
    bool charsetWritesCrLf = true;  // the text's charset writes CR LF as 0x0D 0x0A
};

// Chooses the encoding from the decoded content, read once to its end even when the choice is
// settled early (for a type other than text/* the scan stops at the first non-ASCII octet), so
// that a content that does not decode fails here, at save, and the write that follows cannot
// fail but by writing. ASCII octets are
// 0x09, 0x0A, 0x0D and 0x20..0x7E; a line (a run between CR or LF octets) is long at more than
// 998 octets.
// - text/*: "7bit" when all octets are ASCII and no line is long; else "quoted-printable" when
//   strictly more octets are ASCII than not; else "base64". For a named source whose charset
//   does not write CR LF plainly, "base64" instead of "quoted-printable".
// - other types: "7bit" when all octets are ASCII and no line is long, else "base64". A named
//   source that is all ASCII with a long line gets "base64" too, deliberately, not
//   "quoted-printable": that encoder rewrites lone CRs and LFs as CR LF, which would change the
//   octets of a content that is not text.
// An empty content gives "7bit". Read failures propagate.
TransferEncoding chooseTransferEncoding(io::InputStream& content, const ContentTraits& traits);

// Writes everything `content` gives into `out` in the given encoding: "7bit" unchanged, the
// others as their encoders lay down. Read failures propagate.
void writeEncoded(TransferEncoding encoding, io::InputStream& content, io::OutputStream& out);

}  // namespace platform::mime
