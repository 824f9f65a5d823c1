#include "platform/mime/content_type.h"

#include "platform/core/failure.h"
#include "platform/mime/header_list.h"

namespace platform::mime {

namespace {

[[noreturn]] void expected(std::string_view what, const Token& token) {
    std::string message("Expected ");
    message.append(what);
    message.append(", got ");
    message.append(token.display());
    throw Failure(FailureKind::MimeParse, std::move(message));
}

}  // namespace

ContentType::ContentType(std::string primaryType, std::string subType)
    : primary_(std::move(primaryType)), sub_(std::move(subType)) {}

ContentType ContentType::parse(std::string_view text) {
    Tokenizer tokens(text);
    ContentType type;
    Token token = tokens.next();
    if (token.type != Token::Type::Atom) {
        expected("MIME type", token);
    }
    type.primary_ = std::move(token.value);
    token = tokens.next();
    if (!token.isSpecial('/')) {
        expected("'/'", token);
    }
    token = tokens.next();
    if (token.type != Token::Type::Atom) {
        expected("MIME subtype", token);
    }
    type.sub_ = std::move(token.value);
    type.parameters_ = ParameterList::parse(tokens);
    return type;
}

std::string ContentType::baseType() const {
    std::string text(primary_);
    text.push_back('/');
    text.append(sub_);
    return text;
}

bool ContentType::match(const ContentType& other) const noexcept {
    if (!equalsIgnoreCase(primary_, other.primary_)) {
        return false;
    }
    if ((!sub_.empty() && sub_.front() == '*') ||
        (!other.sub_.empty() && other.sub_.front() == '*')) {
        return true;
    }
    return equalsIgnoreCase(sub_, other.sub_);
}

bool ContentType::match(std::optional<std::string_view> text) const {
    if (!text) {
        return false;
    }
    try {
        return match(parse(*text));
    } catch (const Failure&) {
        return false;  // a candidate that does not parse is no match
    }
}

std::string ContentType::format(std::size_t used) const {
    std::string text = baseType();
    text.append(parameters_.format(used + text.size()));
    return text;
}

}  // namespace platform::mime
