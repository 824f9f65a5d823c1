// The one-pass structure read of a decrypted entity (StructureScan) against the save step's
// own reading: the octets given a few at a time, every multipart that the save step would read
// must be laid out with the same parts, or the same failure (an empty content may be left to
// the save step), each part's type answered as a parse of it would answer, and the part count
// must agree.
// Input: a read-size octet, then the entity.
#include "fuzz/fuzz_support.h"
#include "platform/mime/body_part.h"
#include "platform/mime/content_type.h"
#include "platform/mime/data_source.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/multipart_reader.h"
#include "platform/mime/structure_scan.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using platform::mime::BodyPart;
using platform::mime::ContentType;

// What the scan answered of a part's type against a parse of the type the part read from its
// octets has: the save step takes the answer in place of that parse.
void checkPartType(const BodyPart& part,
                   platform::mime::PartType answered,
                   const platform::mime::MultipartLayouts& layouts) {
    using platform::mime::PartType;
    platform::mime::ParsedContentType parsed(part.contentType());
    switch (answered) {
        case PartType::Unread:
            return;
        case PartType::Plain:
        case PartType::Multipart:
            if (parsed.failure() != nullptr ||
                platform::mime::isMultipartType(parsed) != (answered == PartType::Multipart)) {
                std::abort();  // a type the scan took otherwise
            }
            return;
        case PartType::Unparsable:
            if (parsed.failure() == nullptr || !layouts.hasTypeFailure() ||
                platform::report(*parsed.failure()) != platform::report(layouts.typeFailure())) {
                std::abort();  // another failure than the save step's own parse would raise
            }
            return;
    }
}

// The parts below `entity` as the save step reads them, each multipart compared with its
// layout; a multipart that does not read has no parts.
std::size_t partsBelow(const BodyPart& entity, const platform::mime::MultipartLayouts& layouts) {
    static const ContentType anyMultipart("multipart", "*");
    std::string type = entity.contentType();
    std::optional<ContentType> parsed;
    try {
        parsed.emplace(ContentType::parse(type));
    } catch (const platform::Failure&) {
        return 0;
    }
    if (!anyMultipart.match(*parsed)) {
        return 0;
    }
    std::optional<std::string_view> boundary = parsed->parameter("boundary");
    std::vector<fuzz::Octets> parts;
    bool missingStart = false;
    try {
        platform::mime::forEachPart(
            entity.content(), boundary, [&](fuzz::Octets part) { parts.push_back(part); });
    } catch (const platform::Failure&) {
        missingStart = true;
    }
    const platform::mime::MultipartLayout* layout = layouts.find(entity.content(), boundary);
    if (layout == nullptr && entity.content().empty()) {
        // A header block that ran to the end of its part: the save step reads the empty
        // content itself, which costs nothing.
        return parts.size();
    }
    if (layout == nullptr || layout->missingStart != missingStart ||
        layout->parts.size() != parts.size()) {
        std::abort();  // a multipart the scan read otherwise
    }
    const std::uint8_t* base = entity.content().data() - layout->contentStart;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (base + layout->parts[i].start != parts[i].data() ||
            layout->parts[i].end - layout->parts[i].start != parts[i].size()) {
            std::abort();  // a part laid out elsewhere
        }
    }
    std::size_t count = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        BodyPart part = BodyPart::read(parts[i]);
        checkPartType(part, layout->parts[i].type, layouts);
        count += partsBelow(part, layouts);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        platform::mime::PartAllowance allowance;
        platform::mime::StructureScan scan(allowance);
        for (std::size_t end = 0; end < octets.size();) {
            end = std::min(octets.size(), end + chunk);
            scan.scan(octets.first(end));
        }
        scan.finish(octets);
        platform::mime::MultipartLayouts layouts = scan.takeLayouts();
        BodyPart top = platform::mime::beginsWithHeaderBlock(octets)
                           ? BodyPart::read(octets)
                           : BodyPart(platform::mime::HeaderList(), octets);
        if (partsBelow(top, layouts) != allowance.taken()) {
            std::abort();  // parts counted that the save step does not read, or the reverse
        }
    });
}
