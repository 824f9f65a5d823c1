#include "platform/mime/header_list.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace platform::mime {

namespace {

char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool isTrimmed(char c) noexcept {
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && isTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowered(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), lower);
    return key;
}

std::string fieldLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line.append(": ");
    line.append(value);
    return line;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

HeaderEntry HeaderEntry::fromLine(std::string line) {
    std::string_view text(line);
    std::size_t colon = text.find(':');
    std::string name(trim(colon == std::string_view::npos ? text : text.substr(0, colon)));
    return HeaderEntry{std::move(name), std::move(line)};
}

std::string_view HeaderEntry::value() const {
    std::string_view text(*line);
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return text;
    }
    std::size_t start = colon + 1;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                   text[start] == '\r' || text[start] == '\n')) {
        ++start;
    }
    return text.substr(start);
}

HeaderList HeaderList::forNewPart() {
    static constexpr std::string_view kCommon[] = {
        "Return-Path",
        "Received",
        "Resent-Date",
        "Resent-From",
        "Resent-Sender",
        "Resent-To",
        "Resent-Cc",
        "Resent-Bcc",
        "Resent-Message-Id",
        "Date",
        "From",
        "Sender",
        "Reply-To",
        "To",
        "Cc",
        "Bcc",
        "Message-Id",
        "In-Reply-To",
        "References",
        "Subject",
        "Comments",
        "Keywords",
        "Errors-To",
        "MIME-Version",
        "Content-Type",
        "Content-Transfer-Encoding",
        "Content-MD5",
        "Content-Length",
        "Status",
    };
    HeaderList list;
    list.entries_.reserve(std::size(kCommon));
    for (std::string_view name : kCommon) {
        list.entries_.push_back(HeaderEntry{std::string(name), std::nullopt});
    }
    return list;
}

void HeaderList::append(HeaderEntry entry) {
    entries_.push_back(std::move(entry));
}

std::vector<std::string> HeaderList::values(std::string_view name) const {
    std::vector<std::string> result;
    for (const HeaderEntry& entry : entries_) {
        if (entry.line && equalsIgnoreCase(entry.name, name)) {
            result.emplace_back(entry.value());
        }
    }
    return result;
}

std::optional<std::string> HeaderList::first(std::string_view name) const {
    for (const HeaderEntry& entry : entries_) {
        if (entry.line && equalsIgnoreCase(entry.name, name)) {
            return std::string(entry.value());
        }
    }
    return std::nullopt;
}

std::optional<std::string> HeaderList::joined(std::string_view name,
                                              std::string_view separator) const {
    std::optional<std::string> result;
    for (const HeaderEntry& entry : entries_) {
        if (!entry.line || !equalsIgnoreCase(entry.name, name)) {
            continue;
        }
        if (result) {
            result->append(separator);
            result->append(entry.value());
        } else {
            result.emplace(entry.value());
        }
    }
    return result;
}

std::vector<HeaderList::Field> HeaderList::fields() const {
    std::vector<Field> result;
    for (const HeaderEntry& entry : entries_) {
        if (entry.line) {
            result.push_back(Field{entry.name, entry.value()});
        }
    }
    return result;
}

void HeaderList::remove(std::string_view name) {
    for (HeaderEntry& entry : entries_) {
        if (entry.line && equalsIgnoreCase(entry.name, name)) {
            entry.line.reset();
        }
    }
}

void HeaderList::set(std::string_view name, std::optional<std::string_view> value) {
    auto out = entries_.begin();
    bool found = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (equalsIgnoreCase(it->name, name)) {
            if (found) {
                continue;  // later entries of the name leave the list
            }
            found = true;
            if (!value) {
                it->line.reset();
            } else if (std::size_t colon = it->line ? it->line->find(':') : std::string::npos;
                       colon != std::string::npos) {
                it->line->resize(colon + 1);
                it->line->push_back(' ');
                it->line->append(*value);
            } else {
                it->name.assign(name);
                std::string line(name);
                line.append(": ");
                line.append(*value);
                it->line = std::move(line);
            }
        }
        if (out != it) {
            *out = std::move(*it);
        }
        ++out;
    }
    entries_.erase(out, entries_.end());
    if (!found) {
        if (value) {
            std::string line(name);
            line.append(": ");
            line.append(*value);
            entries_.push_back(HeaderEntry{std::string(name), std::move(line)});
        } else {
            entries_.push_back(HeaderEntry{std::string(name), std::nullopt});
        }
    }
}

void HeaderList::setEach(const std::vector<Field>& fields) {
    // Setting a name again keeps the place and the spelling the first set gave it and takes the
    // last value; so each name is set once, with its first spelling and its last value.
    struct Setting {
        std::string_view name;
        std::string_view value;
        bool placed = false;
    };

    std::vector<Setting> settings;
    std::unordered_map<std::string, std::size_t> byName;
    for (const Field& field : fields) {
        auto [it, added] = byName.try_emplace(lowered(field.name), settings.size());
        if (added) {
            settings.push_back({field.name, field.value});
        } else {
            settings[it->second].value = field.value;
        }
    }
    if (settings.empty()) {
        return;
    }
    auto out = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        auto found = byName.find(lowered(it->name));
        if (found != byName.end()) {
            Setting& setting = settings[found->second];
            if (setting.placed) {
                continue;  // later entries of the name leave the list
            }
            setting.placed = true;
            if (std::size_t colon = it->line ? it->line->find(':') : std::string::npos;
                colon != std::string::npos) {
                it->line->resize(colon + 1);
                it->line->push_back(' ');
                it->line->append(setting.value);
            } else {
                it->name.assign(setting.name);
                it->line = fieldLine(setting.name, setting.value);
            }
        }
        if (out != it) {
            *out = std::move(*it);
        }
        ++out;
    }
    entries_.erase(out, entries_.end());
    for (const Setting& setting : settings) {
        if (!setting.placed) {
            entries_.push_back(
                HeaderEntry{std::string(setting.name), fieldLine(setting.name, setting.value)});
        }
    }
}

void HeaderList::setEntry(HeaderEntry entry) {
    auto named = [&entry](const HeaderEntry& other) {
        return equalsIgnoreCase(other.name, entry.name);
    };
    auto first = std::find_if(entries_.begin(), entries_.end(), named);
    if (first == entries_.end()) {
        entries_.push_back(std::move(entry));
        return;
    }
    entries_.erase(std::remove_if(std::next(first), entries_.end(), named), entries_.end());
    *first = std::move(entry);
}

}  // namespace platform::mime
