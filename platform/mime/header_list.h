// The ordered header list of a message or body part (RFC 5322 section 2.2, RFC 2045 section 3).
//
// Each entry has a name and a line: the whole header text (name, colon, value and continuation
// lines joined by CR LF) without its final line break. An entry without a line is a placeholder:
// it is never written, but it keeps the position of a header of its name, so that a header set
// later lands where the original stood.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mime {

// ASCII-only case-insensitive equality: header and parameter names are ASCII tokens, and octets
// above 0x7F are taken one for one as characters, never folded.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;
// Whether `text` begins with `prefix`, ASCII letters compared ignoring case.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept;

struct HeaderEntry {
    std::string name;
    std::optional<std::string> line;  // none: a placeholder

    // An entry for a whole header line: the name is the text before the first ':' with the
    // surrounding white space (octets up to 0x20) removed, or the whole trimmed line when it
    // holds no colon.
    static HeaderEntry fromLine(std::string line);
    // The text after the first ':' without the SP, HT, CR and LF directly behind the colon;
    // trailing white space is kept. A line without a colon is its own value. Requires a line.
    std::string_view value() const;
};

class HeaderList {
  public:
    // One enumerated header: views into the list, valid until the list next changes.
    struct Field {
        std::string_view name;
        std::string_view value;
    };

    HeaderList() = default;

    // The list of a body part created empty: placeholders for the common headers in the usual
    // RFC 5322 order, "Content-Type" before "Content-Transfer-Encoding", so that headers set later
    // are written in that order whichever is set first.
    static HeaderList forNewPart();

    // Every entry, placeholders included, in list order.
    const std::vector<HeaderEntry>& entries() const noexcept { return entries_; }

    std::size_t size() const noexcept { return entries_.size(); }

    // Appends an entry as read from a header block.
    void append(HeaderEntry entry);

    // The values of the entries with a line whose name equals `name` ignoring ASCII case, in
    // list order.
    std::vector<std::string> values(std::string_view name) const;
    // The first of values(name), or none.
    std::optional<std::string> first(std::string_view name) const;
    // values(name) joined with `separator`, or none when there is no such value.
    std::optional<std::string> joined(std::string_view name, std::string_view separator) const;
    // Name and value of every entry with a line, in list order.
    std::vector<Field> fields() const;

    // Takes the line from every entry of that name; the entries stay as placeholders.
    void remove(std::string_view name);

    // Takes the line from every entry whose name `drop` selects, in one pass: `drop` is asked
    // once for each entry that has a line. The entries stay as placeholders.
    template <typename Predicate>
    void removeIf(Predicate drop) {
        for (HeaderEntry& entry : entries_) {
            if (entry.line && drop(std::string_view(entry.name))) {
                entry.line.reset();
            }
        }
    }

    // Sets the first entry of that name, placeholders included: an entry whose line holds a colon
    // keeps its text up to and including the first colon (so the name keeps its spelling) and
    // gets " " + value behind it; any other entry gets name + ": " + value. Every later entry of
    // that name leaves the list. Without an entry of that name a new one is appended at the end.
    // A value of none makes that entry a placeholder (a new one too).
    void set(std::string_view name, std::optional<std::string_view> value);
    // The same as set(name, value) for each field in turn, in one pass over the list, the names
    // looked up as a set of lower-cased names: a header list of many distinct names costs no
    // more than one of a few.
    void setEach(const std::vector<Field>& fields);

    // Puts the whole entry in the place of the first entry of its name, placeholders included,
    // with the entry's own name and line; every later entry of that name leaves the list.
    // Without an entry of that name it is appended at the end.
    void setEntry(HeaderEntry entry);

  private:
    std::vector<HeaderEntry> entries_;
};

}  // namespace platform::mime
