// MIME content types (RFC 2045 section 5.1): strict parsing, the match rule and writing anew.
//
// Match: primary types equal ignoring case; then a subtype starting with "*" on either side
// matches any subtype, otherwise the subtypes must be equal ignoring case. Parameters are never
// compared.
#pragma once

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

  private:
    ContentType() = default;

    std::string primary_;
    std::string sub_;
    ParameterList parameters_;
};

}  // namespace platform::mime
