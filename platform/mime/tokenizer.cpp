#include "platform/mime/tokenizer.h"

#include "platform/core/failure.h"

namespace platform::mime {

namespace {

bool isControlOrHigh(char c) noexcept {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u >= 0x7F;
}

bool isSeparator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool isTspecial(char c) noexcept {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '@':
        case ',':
        case ';':
        case ':':
        case '\\':
        case '"':
        case '/':
        case '[':
        case ']':
        case '?':
        case '=':
            return true;
        default:
            return false;
    }
}

Token Tokenizer::next() {
    const std::size_t size = text_.size();
    for (;;) {
        while (pos_ < size && isSeparator(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == size) {
            return Token{};
        }
        if (text_[pos_] != '(') {
            break;
        }
        // A comment, possibly nested; a backslash quotes the character after it.
        std::size_t depth = 1;
        for (++pos_; pos_ < size && depth > 0; ++pos_) {
            char c = text_[pos_];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        }
        if (depth > 0) {
            throw Failure(FailureKind::MimeParse, "Unbalanced comments");
        }
    }

    char c = text_[pos_];
    if (c == '"') {
        std::string value;
        bool afterCr = false;
        for (++pos_; pos_ < size; ++pos_) {
            char q = text_[pos_];
            if (q == '"') {
                ++pos_;
                return Token{Token::Type::QuotedString, std::move(value)};
            }
            if (q == '\\') {
                if (++pos_ == size) {
                    break;
                }
                value.push_back(text_[pos_]);
                afterCr = false;
            } else if (q == '\r') {
                afterCr = true;  // folding inside a quoted string: CR LF is dropped
            } else if (q == '\n' && afterCr) {
                afterCr = false;
            } else {
                value.push_back(q);
                afterCr = false;
            }
        }
        throw Failure(FailureKind::MimeParse, "Unbalanced quoted string");
    }
    if (isControlOrHigh(c) || isTspecial(c)) {
        ++pos_;
        return Token{Token::Type::Special, std::string(1, c)};
    }
    std::size_t start = pos_;
    while (pos_ < size && !isControlOrHigh(text_[pos_]) && !isTspecial(text_[pos_]) &&
           text_[pos_] != ' ') {
        ++pos_;
    }
    return Token{Token::Type::Atom, std::string(text_.substr(start, pos_ - start))};
}

}  // namespace platform::mime
