#include "platform/core/failure.h"

namespace platform {

struct Failure::State {
    FailureKind kind;
    std::optional<std::string> message;
    std::shared_ptr<const Failure> cause;
    std::string report;
};

std::string_view kindName(FailureKind kind) noexcept {
    switch (kind) {
        case FailureKind::Mime:
            return "mime error";
        case FailureKind::MimeParse:
            return "mime parse error";
        case FailureKind::Io:
            return "io error";
        case FailureKind::OpenPgp:
            return "openpgp error";
        case FailureKind::TypeMismatch:
            return "type mismatch";
        case FailureKind::OutOfMemory:
            return "out of memory";
        case FailureKind::Internal:
            break;
    }
    return "internal error";
}

namespace {

constexpr std::size_t kCarriedLimit = 256;

bool isMime(FailureKind kind) {
    return kind == FailureKind::Mime || kind == FailureKind::MimeParse;
}

bool isControl(char c) noexcept {
    auto octet = static_cast<unsigned char>(c);
    return octet < 0x20 || octet == 0x7F;
}

void appendEscaped(std::string& text, std::string_view octets) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : octets) {
        if (!isControl(c)) {
            text += c;
            continue;
        }
        auto octet = static_cast<unsigned char>(c);
        text += "\\x";
        text += kHex[octet >> 4];
        text += kHex[octet & 0x0F];
    }
}

// A line break or an escape in a message would let a sender add report lines of their own
// choosing (a second syslog line behind a delivery wrapper) or drive the reader's terminal.
std::string head(FailureKind kind, const std::optional<std::string>& message) {
    std::string text(kindName(kind));
    if (message) {
        text += ": ";
        appendEscaped(text, *message);
    }
    return text;
}

}  // namespace

Failure::Failure(FailureKind kind) : Failure(kind, std::nullopt, nullptr) {}

Failure::Failure(FailureKind kind, std::string message)
    : Failure(kind, std::optional<std::string>(std::move(message)), nullptr) {}

Failure::Failure(FailureKind kind, std::string message, const Failure& cause)
    : Failure(kind,
              std::optional<std::string>(std::move(message)),
              std::make_shared<const Failure>(cause)) {}

Failure::Failure(FailureKind kind,
                 std::optional<std::string> message,
                 std::shared_ptr<const Failure> cause) {
    auto state = std::make_shared<State>();
    state->kind = kind;
    state->message = std::move(message);
    state->cause = std::move(cause);
    state_ = state;
    state->report = report(*this);
}

FailureKind Failure::kind() const noexcept {
    return state_->kind;
}

const std::optional<std::string>& Failure::message() const noexcept {
    return state_->message;
}

const Failure* Failure::cause() const noexcept {
    return state_->cause.get();
}

const char* Failure::what() const noexcept {
    return state_->report.c_str();
}

std::string report(const Failure& failure) {
    std::string text = head(failure.kind(), failure.message());
    if (!isMime(failure.kind())) {
        return text;
    }
    for (const Failure* cause = failure.cause(); cause != nullptr; cause = cause->cause()) {
        text += ";\n  nested exception is:\n\t";
        text += head(cause->kind(), cause->message());
        if (!isMime(cause->kind())) {
            break;
        }
    }
    return text;
}

std::string carried(std::string_view text) {
    std::string result;
    appendEscaped(result, text.substr(0, kCarriedLimit));
    if (text.size() > kCarriedLimit) {
        result += "...";
    }
    return result;
}

void fail(FailureKind kind, std::string message) {
    throw Failure(kind, std::move(message));
}

}  // namespace platform
