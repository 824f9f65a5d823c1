#include "filter/protected_headers.h"

#include "platform/mime/address_list.h"
#include "platform/mime/content_type.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/multipart_reader.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using platform::mime::BodyPart;
using platform::mime::ContentType;
using platform::mime::HeaderEntry;
using platform::mime::HeaderList;

namespace filter {

namespace {

enum class Protection { None, SubjectOnly, HeaderSection };

// RFC 9788 section 2.1: an "hp" parameter ("cipher" when encrypted, "clear" when only signed)
// marks the Cryptographic Payload's header section as the message's own; any value is taken as
// that mark. protected-headers="v1" is the earlier draft's, and the programs that write it show
// no protected field but the Subject.
Protection protectionOf(const ContentType& type) {
    if (type.parameter("hp")) {
        return Protection::HeaderSection;
    }
    std::optional<std::string_view> legacy = type.parameter("protected-headers");
    if (legacy && platform::mime::equalsIgnoreCase(*legacy, "v1")) {
        return Protection::SubjectOnly;
    }
    return Protection::None;
}

struct ProtectedSection {
    Protection protection = Protection::None;
    HeaderList headers;
};

// The entity's own header block when its type declares protected headers; else, for a
// multipart/signed entity (signed, then encrypted), its first part's when that part's type
// declares them. Asks only for the types the save step asks for next, in the same order, so a
// failure here is the one the save step would raise; the parses are the entities' own, which
// the save step then reuses, and the first part's is the scan's where one is given. Only the
// first part is read: the signature part and anything after it are the save step's to read.
ProtectedSection protectedSection(const BodyPart& entity,
                                  const platform::mime::ParsedContentType* firstPartType) {
    static const ContentType multipartSigned("multipart", "signed");
    ProtectedSection section;
    const ContentType& type = entity.parsedContentType().type();
    if (Protection own = protectionOf(type); own != Protection::None) {
        section.protection = own;
        section.headers = entity.headers();
        return section;
    }
    if (!multipartSigned.match(type)) {
        return section;
    }
    BodyPart first = platform::mime::readFirstPart(entity.content(), type.parameter("boundary"));
    if (firstPartType != nullptr) {
        first.adoptParsedContentType(*firstPartType);
    }
    section.protection = protectionOf(first.parsedContentType().type());
    section.headers = first.headers();
    return section;
}

// A field line as a mail program reads one: its first line begins with a field name directly
// followed by the colon.
bool readsAsField(const std::string& line) {
    std::string_view firstLine = std::string_view(line).substr(0, line.find('\r'));
    return !firstLine.empty() && firstLine.front() != ' ' && firstLine.front() != '\t' &&
           platform::mime::isHeaderFieldLine(firstLine);
}

// The section's first field of that name, as written, when it reads as a header field.
std::optional<HeaderEntry> readableField(const HeaderList& section, std::string_view name) {
    for (const HeaderEntry& entry : section.entries()) {
        if (entry.line && platform::mime::equalsIgnoreCase(entry.name, name)) {
            if (!readsAsField(*entry.line)) {
                return std::nullopt;
            }
            return entry;
        }
    }
    return std::nullopt;
}

// The receiving MTA's DMARC check judged the outer From (RFC 7489 section 3.1); a protected From
// naming other addresses would show a sender that no one checked, so only a From with the same
// addresses (a display name added back, say) is taken.
bool sameSenders(const HeaderEntry& inner, const HeaderList& outer) {
    std::optional<std::string> outerFrom = outer.first("From");
    if (!outerFrom) {
        return false;
    }
    std::optional<std::vector<std::string>> theirs = platform::mime::addrSpecSet(*outerFrom);
    std::optional<std::vector<std::string>> ours = platform::mime::addrSpecSet(inner.value());
    return theirs && ours && !ours->empty() && *theirs == *ours;
}

// RFC 9788 section 4: a receiver shows the protected fields, not the outer ones. These are the
// fields a reader shows or threads by, the Subject first (the only one protected-headers="v1"
// gives); Message-ID, trace and authentication fields, Autocrypt
// and HP-Outer stay outer, as the MTA wrote or saw them.
constexpr std::array<std::string_view, 10> kSectionFields = {
    "Subject",
    "From",
    "To",
    "Cc",
    "Reply-To",
    "Date",
    "In-Reply-To",
    "References",
    "Keywords",
    "Comments",
};

}  // namespace

void promoteProtectedHeaders(const BodyPart& entity,
                             HeaderList& outer,
                             const platform::mime::ParsedContentType* firstPartType) {
    ProtectedSection section = protectedSection(entity, firstPartType);
    if (section.protection == Protection::None) {
        return;
    }
    std::span<const std::string_view> names(kSectionFields);
    if (section.protection == Protection::SubjectOnly) {
        names = names.first(1);
    }
    for (std::string_view name : names) {
        std::optional<HeaderEntry> field = readableField(section.headers, name);
        if (!field || (name == "From" && !sameSenders(*field, outer))) {
            continue;
        }
        outer.setEntry(std::move(*field));
    }
}

}  // namespace filter
