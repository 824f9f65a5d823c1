// MIME content types (RFC 2045 section 5.1): strict parsing, the match rule and writing anew.
//
// Match: primary types equal ignoring case; then a subtype starting with "*" on either side
// matches any subtype, otherwise the subtypes must be equal ignoring case. Parameters are never
// compared.
#pragma once

#include "platform/core/failure.h"
#include "platform/mime/parameter_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::mime {

class ContentType {
  public:
    // A type without parameters (the constants multipart/*, multipart/encrypted, ...).
    ContentType(std::string primaryType, std::string subType);

    // Parses "type/subtype" and its parameters. Throws the MIME parse failure
    // "Expected MIME type, got x", "Expected '/', got x" or "Expected MIME subtype, got x"
    // (x is the offending token, or null where the text ends), one of the parameter failures of
    // ParameterList::parse, or "Unbalanced quoted string" / "Unbalanced comments".
    static ContentType parse(std::string_view text);

    const std::string& primaryType() const noexcept { return primary_; }

    const std::string& subType() const noexcept { return sub_; }

    // "primary/sub", as they were written.
    std::string baseType() const;

    const ParameterList& parameters() const noexcept { return parameters_; }

    // Looked up ignoring case; none when absent.
    std::optional<std::string_view> parameter(std::string_view name) const {
        return parameters_.get(name);
    }

    void setParameter(std::string_view name, std::string value) {
        parameters_.set(name, std::move(value));
    }

    [[nodiscard]] bool match(const ContentType& other) const noexcept;
    // Text that does not parse, and absent text, do not match; never fails.
    [[nodiscard]] bool match(std::optional<std::string_view> text) const;

    // The type written anew: "primary/sub", then each parameter as in ParameterList::format,
    // `used` counting the characters already on the header line before the value (14 for
    // "Content-Type: ").
    std::string format(std::size_t used = 14) const;

    // For the tests that count parses: called with every text parse() is given; none by
    // default.
    using ParseObserver = void (*)(std::string_view text);
    static void setParseObserver(ParseObserver observer) noexcept;

  private:
    ContentType() = default;

    std::string primary_;
    std::string sub_;
    ParameterList parameters_;
};

// A content type text parsed once, with what the parse gave: the type, or the failure it raised,
// kept to be raised again wherever the text is asked for as a type, so that each asker meets the
// failure it would have met parsing the text itself.
class ParsedContentType {
  public:
    explicit ParsedContentType(std::string text);

    const std::string& text() const noexcept { return text_; }

    // The type; throws the parse failure.
    const ContentType& type() const;

    // The type, or none for a text that does not parse (which matches nothing).
    const ContentType* typeIfParsed() const noexcept { return type_ ? &*type_ : nullptr; }

    // The parse failure, or none for a text that parses.
    const Failure* failure() const noexcept { return failure_ ? &*failure_ : nullptr; }

  private:
    std::string text_;
    std::optional<ContentType> type_;
    std::optional<Failure> failure_;
};

// The parse of whatever content type text its holder has now: the text is parsed the first time
// it is asked for, and again only when it has changed since.
class ContentTypeMemo {
  public:
    // The parse of `text`; valid until the next call with another text.
    const ParsedContentType& of(std::string text) const;

    // Takes a parse made elsewhere of the same octets (a header block read twice).
    void adopt(ParsedContentType parsed) { parsed_.emplace(std::move(parsed)); }

  private:
    mutable std::optional<ParsedContentType> parsed_;
};

}  // namespace platform::mime
