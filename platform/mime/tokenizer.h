// The token scanner for structured MIME header values (RFC 2045 section 5.1, RFC 822 section 3.3).
//
// Tokens are atoms (printable ASCII other than space and the tspecials), quoted strings (quotes
// removed, backslash escapes resolved, folding CR LF dropped) and single characters (a tspecial,
// a control character or an octet above 0x7E). SP, HT, CR and LF separate tokens; comments in
// parentheses, which nest, are skipped. Tokens are scanned on demand, so a fault is met only when
// the parser reaches it.
#pragma once

#include "platform/core/failure.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::mime {

struct Token {
    enum class Type { Atom, QuotedString, Special, End };

    Type type = Type::End;
    std::string value;  // the atom, the unquoted string, or the one special character

    bool isSpecial(char c) const noexcept {
        return type == Type::Special && value.size() == 1 && value[0] == c;
    }

    // The token as failure texts show it: its value as carried text, or null at the end of the
    // text.
    std::string display() const { return type == Type::End ? std::string("null") : carried(value); }
};

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) noexcept : text_(text) {}

    // The next token; Type::End once the text is used up. Throws the MIME parse failure
    // "Unbalanced quoted string" or "Unbalanced comments" for an unclosed quote or comment.
    Token next();

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// True for the RFC 2045 tspecials: ()<>@,;:\"/[]?=
bool isTspecial(char c) noexcept;

}  // namespace platform::mime
