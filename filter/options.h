// The three options, each only as the one argument: --version, --help (or -h) and --list-keys.
// None of them reads standard input.
#pragma once

#include <optional>
#include <string_view>

namespace filter {

// The exit status after running the option `argument` names; none when it names no option (the
// argument is then ignored, as every other argument list is). Failures are thrown for main to
// report: --list-keys fails as reading the keyring would for a message, and with "no key in
// PATH can decrypt" when no key of a keyring can decrypt.
[[nodiscard]] std::optional<int> runOption(std::string_view argument);

}  // namespace filter
