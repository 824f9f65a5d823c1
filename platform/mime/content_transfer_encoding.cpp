#include "platform/mime/content_transfer_encoding.h"

#include "platform/failure.h"
#include "platform/mime/tokenizer.h"

#include <string_view>

namespace platform::mime {

std::optional<std::string> transferEncoding(const HeaderList& headers) {
    std::optional<std::string> value = headers.first("Content-Transfer-Encoding");
    if (!value) {
        return std::nullopt;
    }
    std::string_view text(*value);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    static constexpr std::string_view kKnown[] = {
        "7bit", "8bit", "binary", "base64", "quoted-printable", "uuencode", "x-uuencode", "x-uue"};
    for (std::string_view known : kKnown) {
        if (equalsIgnoreCase(text, known)) {
            return std::string(text);
        }
    }
    try {
        Tokenizer tokens(text);
        for (Token token = tokens.next(); token.type != Token::Type::End; token = tokens.next()) {
            if (token.type == Token::Type::Atom) {
                return std::move(token.value);
            }
        }
    } catch (const Failure&) {
        // An unclosed comment or quote: the name stays the whole trimmed value.
    }
    return std::string(text);
}

}  // namespace platform::mime
