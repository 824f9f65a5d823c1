// The one failure type of the filter and its facilities, and the failure report.
//
// A failure has a kind (whose name starts the report), an optional message and an optional
// wrapped cause. Only failures of the MIME facility show their causes in the report; the others
// keep a cause for debugging but never print it.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class FailureKind {
    Mime,          // the MIME facility: message reading, multipart, save and write
    MimeParse,     // a content type that does not parse (a kind of MIME failure)
    Io,            // reading or writing a stream, decoding a transfer encoding, opening a file
    OpenPgp,       // armor, packets, keys, decryption, decompression
    TypeMismatch,  // an object of another type where one type was required
    OutOfMemory,   // std::bad_alloc, reported like any failure
    Internal,      // any other exception, as a last resort
};

// The name that begins a report of this kind ("openpgp error", "io error", ...).
std::string_view kindName(FailureKind kind) noexcept;

class Failure : public std::exception {
  public:
    explicit Failure(FailureKind kind);
    Failure(FailureKind kind, std::string message);
    Failure(FailureKind kind, std::string message, const Failure& cause);

    FailureKind kind() const noexcept;
    // Absent and empty differ: a failure without a message is reported as its kind name alone.
    const std::optional<std::string>& message() const noexcept;
    // Null when nothing is wrapped.
    const Failure* cause() const noexcept;
    // The report text, without the final line feed.
    const char* what() const noexcept override;

  private:
    Failure(FailureKind kind,
            std::optional<std::string> message,
            std::shared_ptr<const Failure> cause);

    struct State;
    std::shared_ptr<const State> state_;  // copying a Failure never throws
};

// The failure report without its final line feed: "kind: message", and for a MIME failure the
// chain ";\n  nested exception is:\n\tkind: message" for each wrapped failure, walked while
// the wrapped failure is itself a MIME failure. Octets below 0x20 and 0x7F in a message are
// written as \xhh, so each failure of the chain stays on one line of its own.
std::string report(const Failure& failure);

// Text from the input carried into a failure message (a token, an encoding name, a path): its
// first 256 octets, followed by "..." when it was longer, with octets below 0x20 and 0x7F
// written as \xhh (lower-case hex). A short, printable text comes back unchanged.
std::string carried(std::string_view text);

[[noreturn]] void fail(FailureKind kind, std::string message);

}  // namespace platform
