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

ContentType::ParseObserver parseObserver = nullptr;

}  // namespace

void ContentType::setParseObserver(ParseObserver observer) noexcept {
    parseObserver = observer;
}

ContentType::ContentType(std::string primaryType, std::string subType)
    : primary_(std::move(primaryType)), sub_(std::move(subType)) {}

ContentType ContentType::parse(std::string_view text) {
    if (parseObserver != nullptr) {
        parseObserver(text);
    }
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

ParsedContentType::ParsedContentType(std::string text) : text_(std::move(text)) {
    try {
        type_.emplace(ContentType::parse(text_));
    } catch (const Failure& failure) {
        failure_.emplace(failure);
    }
}

const ContentType& ParsedContentType::type() const {
    if (!type_) {
        throw *failure_;
    }
    return *type_;
}

const ParsedContentType& ContentTypeMemo::of(std::string text) const {
    if (!parsed_ || parsed_->text() != text) {
        parsed_.emplace(std::move(text));
    }
    return *parsed_;
}

}  // namespace platform::mime
