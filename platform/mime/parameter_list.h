// The parameters of a Content-Type or Content-Disposition value (RFC 2045 section 5.1,
// RFC 2183 section 2): parsing, lookup and writing anew with RFC 2045 quoting and header folding.
//
// Names are kept in lower case and looked up ignoring case. A name given twice keeps the position
// of its first occurrence and the value of its last. RFC 2231 extended parameters are not
// decoded: "protocol*" is a parameter of its own, not "protocol".
#pragma once

#include "platform/mime/tokenizer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::mime {

class ParameterList {
  public:
    // Reads `; name=value` pairs up to the end of the text. Strict: any other token where a ";",
    // a name, "=" or a value is due is the MIME parse failure "Expected ';', got \"x\"",
    // "Expected parameter name, got \"x\"", "Expected '=', got \"x\"" or
    // "Expected parameter value, got \"x\"" (x is "null" at the end of the text), so a trailing
    // ";" fails too.
    static ParameterList parse(Tokenizer& tokens);

    // The value of the parameter, name compared ignoring case; none when absent.
    std::optional<std::string_view> get(std::string_view name) const;
    // Sets a parameter; a new name goes to the end.
    void set(std::string_view name, std::string value);

    // (lower-case name, value) in order.
    const std::vector<std::pair<std::string, std::string>>& entries() const noexcept {
        return entries_;
    }

    bool empty() const noexcept { return entries_.empty(); }

    // Every parameter as "; " name "=" value, values quoted where RFC 2045 requires. `used` is the
    // count of characters already on the current header line. A parameter that would take the line
    // beyond 76 characters starts a new line (CR LF and a tab, counted as 8 characters); a value
    // that still does not fit is folded at the white space inside it, and left long when it has
    // none.
    std::string format(std::size_t used) const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The value as a parameter value is written: unchanged when it is a non-empty atom, otherwise in
// double quotes with '"', '\' and line breaks escaped by a backslash.
std::string quoteParameterValue(std::string_view value);

}  // namespace platform::mime
