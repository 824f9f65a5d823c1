#include "platform/mime/parameter_list.h"

#include "platform/core/failure.h"

namespace platform::mime {

namespace {

constexpr std::size_t kLineWidth = 76;

std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return result;
}

[[noreturn]] void expected(std::string_view what, const Token& token) {
    std::string message("Expected ");
    message.append(what);
    message.append(", got \"");
    message.append(token.display());
    message.push_back('"');
    throw Failure(FailureKind::MimeParse, std::move(message));
}

bool needsQuoting(std::string_view value) noexcept {
    if (value.empty()) {
        return true;
    }
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || isTspecial(c)) {
            return true;
        }
    }
    return false;
}

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// Appends `value` starting at column `used`, breaking before white space inside it (never before
// its first octet) while the rest does not fit; returns the column after it.
std::size_t appendFolded(std::string& out, std::string_view value, std::size_t used) {
    std::size_t start = 0;
    while (used + (value.size() - start) > kLineWidth) {
        // The last run of white space that still starts within the line, or else the first one.
        std::size_t breakAt = std::string_view::npos;
        for (std::size_t i = start + 1; i < value.size(); ++i) {
            if (breakAt != std::string_view::npos && used + (i - start) > kLineWidth) {
                break;
            }
            if (isBlank(value[i]) && !isBlank(value[i - 1])) {
                breakAt = i;
            }
        }
        if (breakAt == std::string_view::npos) {
            break;
        }
        out.append(value.substr(start, breakAt - start));
        out.append("\r\n");
        start = breakAt;
        used = 0;
    }
    out.append(value.substr(start));
    return used + (value.size() - start);
}

}  // namespace

ParameterList ParameterList::parse(Tokenizer& tokens) {
    ParameterList list;
    for (;;) {
        Token token = tokens.next();
        if (token.type == Token::Type::End) {
            return list;
        }
        if (!token.isSpecial(';')) {
            expected("';'", token);
        }
        token = tokens.next();
        if (token.type != Token::Type::Atom) {
            expected("parameter name", token);
        }
        std::string name = lowerAscii(token.value);
        token = tokens.next();
        if (!token.isSpecial('=')) {
            expected("'='", token);
        }
        token = tokens.next();
        if (token.type != Token::Type::Atom && token.type != Token::Type::QuotedString) {
            expected("parameter value", token);
        }
        list.set(name, std::move(token.value));
    }
}

std::optional<std::string_view> ParameterList::get(std::string_view name) const {
    auto it = index_.find(lowerAscii(name));
    if (it == index_.end()) {
        return std::nullopt;
    }
    return std::string_view(entries_[it->second].second);
}

void ParameterList::set(std::string_view name, std::string value) {
    std::string key = lowerAscii(name);
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
        entries_.emplace_back(std::move(key), std::move(value));
    } else {
        entries_[it->second].second = std::move(value);
    }
}

std::string ParameterList::format(std::size_t used) const {
    std::string out;
    for (const auto& [name, rawValue] : entries_) {
        std::string value = quoteParameterValue(rawValue);
        out.append("; ");
        used += 2;
        if (used + name.size() + 1 + value.size() > kLineWidth) {
            out.append("\r\n\t");
            used = 8;
        }
        out.append(name);
        out.push_back('=');
        used += name.size() + 1;
        used = appendFolded(out, value, used);
    }
    return out;
}

std::string quoteParameterValue(std::string_view value) {
    if (!needsQuoting(value)) {
        return std::string(value);
    }
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.push_back('"');
    char previous = 0;
    for (char c : value) {
        // An LF right after an escaped CR is part of the same escaped line break.
        if (c == '"' || c == '\\' || c == '\r' || (c == '\n' && previous != '\r')) {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
        previous = c;
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace platform::mime
