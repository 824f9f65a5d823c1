#include "platform/mime/file_name.h"

#include "platform/core/failure.h"
#include "platform/mime/content_type.h"
#include "platform/mime/parameter_list.h"
#include "platform/mime/tokenizer.h"

namespace platform::mime {

namespace {

std::optional<std::string> dispositionFileName(const std::string& value) {
    try {
        Tokenizer tokens(value);
        if (tokens.next().type != Token::Type::Atom) {
            return std::nullopt;
        }
        ParameterList parameters = ParameterList::parse(tokens);
        if (std::optional<std::string_view> name = parameters.get("filename")) {
            return std::string(*name);
        }
    } catch (const Failure&) {
        // A disposition that does not parse names no file.
    }
    return std::nullopt;
}

// A type that does not parse names no file.
std::optional<std::string> typeName(const ParsedContentType& parsed) {
    if (const ContentType* type = parsed.typeIfParsed()) {
        if (std::optional<std::string_view> name = type->parameter("name")) {
            return std::string(*name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> dispositionName(const HeaderList& headers) {
    std::optional<std::string> disposition = headers.first("Content-Disposition");
    return disposition ? dispositionFileName(*disposition) : std::nullopt;
}

}  // namespace

std::optional<std::string> fileName(const HeaderList& headers) {
    if (std::optional<std::string> name = dispositionName(headers)) {
        return name;
    }
    if (std::optional<std::string> type = headers.first("Content-Type")) {
        return typeName(ParsedContentType(std::move(*type)));
    }
    return std::nullopt;
}

std::optional<std::string> fileName(const HeaderList& headers, const ParsedContentType& type) {
    if (std::optional<std::string> name = dispositionName(headers)) {
        return name;
    }
    if (headers.first("Content-Type")) {
        return typeName(type);
    }
    return std::nullopt;
}

}  // namespace platform::mime
