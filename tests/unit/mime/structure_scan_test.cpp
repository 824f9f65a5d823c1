#include "platform/mime/structure_scan.h"

#include "platform/core/failure.h"
#include "platform/mime/body_part.h"
#include "platform/mime/content_type.h"
#include "platform/mime/data_source.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/multipart_reader.h"
#include "platform/mime/save_step.h"
#include "reading_test_streams.h"
#include "support/nested_multipart.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::octets;
using testsupport::nestedMultipart;

// The body parts as the save step reads them: the entity's header block when it begins with
// one, each multipart content read by readMultipart, every part in turn. Where the save step
// fails (a type that does not parse, no start boundary) there are no parts, and the others are
// still counted.
std::size_t partsBelow(const BodyPart& entity) {
    static const ContentType anyMultipart("multipart", "*");
    std::string type = entity.contentType();
    std::vector<BodyPart> parts;
    try {
        ContentType parsed = ContentType::parse(type);
        if (!anyMultipart.match(parsed)) {
            return 0;
        }
        parts = readMultipart(entity.content(), parsed.parameter("boundary"));
    } catch (const Failure&) {
        return 0;
    }
    std::size_t count = parts.size();
    for (const BodyPart& part : parts) {
        count += partsBelow(part);
    }
    return count;
}

std::size_t partsAsSaved(std::span<const std::uint8_t> entity) {
    return partsBelow(beginsWithHeaderBlock(entity) ? BodyPart::read(entity)
                                                    : BodyPart(HeaderList(), entity));
}

// The parts the scan counts, the octets given `step` at a time (0: all at once).
std::size_t partsScanned(std::span<const std::uint8_t> entity,
                         std::size_t step,
                         MultipartLayouts& layouts) {
    PartAllowance parts;
    StructureScan scan(parts);
    if (step != 0) {
        for (std::size_t end = 0; end < entity.size(); end = std::min(entity.size(), end + step)) {
            scan.scan(entity.first(end));
        }
    }
    scan.finish(entity);
    layouts = scan.takeLayouts();
    return parts.taken();
}

// What the scan answered of a part's type, against a parse of the type the part has when it is
// read from its octets: the save step takes the answer in place of that parse.
void comparePartType(const BodyPart& part, PartType answered, const MultipartLayouts& layouts) {
    const ParsedContentType parsed(part.contentType());
    switch (answered) {
        case PartType::Unread:
            break;
        case PartType::Plain:
        case PartType::Multipart:
            EXPECT_EQ(parsed.failure(), nullptr) << parsed.text();
            EXPECT_EQ(isMultipartType(parsed), answered == PartType::Multipart) << parsed.text();
            break;
        case PartType::Unparsable:
            ASSERT_NE(parsed.failure(), nullptr) << parsed.text();
            ASSERT_TRUE(layouts.hasTypeFailure());
            EXPECT_EQ(report(layouts.typeFailure()), report(*parsed.failure()));
            break;
    }
}

// Every multipart of the entity as the save step reads it (forEachPart over the content) against
// its layout from the scan: the same parts, or the same failure, and each part's type answered
// as its parse answers. Returns the multiparts compared.
std::size_t compareLayouts(const BodyPart& entity, const MultipartLayouts& layouts) {
    static const ContentType anyMultipart("multipart", "*");
    std::string type = entity.contentType();
    std::optional<std::string_view> boundary;
    std::optional<ContentType> parsed;
    try {
        parsed.emplace(ContentType::parse(type));
    } catch (const Failure&) {
        return 0;
    }
    if (!anyMultipart.match(*parsed)) {
        return 0;
    }
    boundary = parsed->parameter("boundary");
    std::vector<std::span<const std::uint8_t>> parts;
    bool missingStart = false;
    try {
        forEachPart(entity.content(), boundary, [&](std::span<const std::uint8_t> part) {
            parts.push_back(part);
        });
    } catch (const Failure&) {
        missingStart = true;
    }
    const MultipartLayout* layout = layouts.find(entity.content(), boundary);
    EXPECT_TRUE(layout != nullptr || entity.content().empty())
        << "no layout for a multipart of " << entity.content().size() << " octets";
    if (layout == nullptr) {
        return 0;
    }
    EXPECT_EQ(layout->missingStart, missingStart);
    std::vector<std::pair<const std::uint8_t*, std::size_t>> expected, found;
    for (std::span<const std::uint8_t> part : parts) {
        expected.emplace_back(part.data(), part.size());
    }
    const std::uint8_t* base = entity.content().data() - layout->contentStart;
    for (const LaidOutPart& part : layout->parts) {
        found.emplace_back(base + part.start, part.end - part.start);
    }
    EXPECT_EQ(found, expected);
    if (found != expected) {
        return 1;
    }
    std::size_t compared = 1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        BodyPart part = BodyPart::read(parts[i]);
        comparePartType(part, layout->parts[i].type, layouts);
        compared += compareLayouts(part, layouts);
    }
    return compared;
}

// Each entity's parts as the save step reads them, however its octets arrive, and each of its
// multiparts laid out as readMultipart reads it.
TEST(StructureScan, ReadsThePartsTheSaveStepReads) {
    const std::string text = "Content-Type: text/plain\r\n\r\nhello\r\n";
    const std::vector<std::string> entities = {
        text,
        "no header block\r\n--b\r\n\r\n",
        "",
        "Content-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\n\r\none\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\ntwo\r\n--b--\r\nepilogue\r\n--b\r\n",
        // LF and CR line breaks, white space behind delimiters, a missing close delimiter.
        "Content-Type: multipart/mixed; boundary=b\n\n--b \t\n\none\n--b\n\ntwo",
        "Content-Type: multipart/mixed; boundary=b\r\r--b\r\rone\r--b--\r",
        // Lines that only begin with the delimiter, and one cut by a CR LF.
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--bx\r\n--b\r\n\r\n--bb\r\n--b-\r\n"
        "--b\r\n\r\nx--b\r\n--b--",
        // No boundary: the first line that looks like a delimiter is one.
        "Content-Type: multipart/mixed\r\n\r\n-----\r\n--\r\n--x\r\n\r\na\r\n--x\r\n\r\nb\r\n",
        // An outer delimiter line ends the inner multipart, its header block, and its preamble.
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
        "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\na\r\n--o\r\n"
        "Content-Type: text/plain\r\n--o\r\n"
        "Content-Type: multipart/mixed; boundary=i\r\n\r\npreamble\r\n--o\r\n\r\nz\r\n--o--\r\n",
        // The same boundary inside: its lines are the outer multipart's.
        "Content-Type: multipart/mixed; boundary=s\r\n\r\n--s\r\n"
        "Content-Type: multipart/mixed; boundary=s\r\n\r\n--s\r\n\r\nx\r\n--s--\r\n",
        // An inner delimiter that is an outer close delimiter.
        "Content-Type: multipart/mixed; boundary=\"a--\"\r\n\r\n--a--\r\n"
        "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n\r\nx\r\n--a--\r\n"
        "--a--\r\n\r\ny\r\n",
        // A message part is not read into; a multipart part after it is.
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: message/rfc822\r\n"
        "\r\n" +
            nestedMultipart(2, text) + "\r\n--m\r\n" + nestedMultipart(3, text) + "\r\n--m--\r\n",
        nestedMultipart(20, text),
        // Types that do not parse: the first one's failure kept, in a part and in a multipart.
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: text/plain;\r\n"
        "\r\na\r\n--o\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n"
        "Content-Type: /x\r\n\r\nb\r\n--i--\r\n--o--\r\n",
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n" + nestedMultipart(2, text) +
            "\r\n--o\r\nContent-Type: multipart/alternative; boundary=i;\r\n\r\n--i\r\n\r\n"
            "b\r\n--i--\r\n--o\r\nContent-Type: x/\r\n\r\n--o--\r\n",
    };
    for (const std::string& entity : entities) {
        SCOPED_TRACE(entity);
        const std::size_t expected = partsAsSaved(octets(entity));
        for (std::size_t step : {0, 1, 2, 3, 7, 64}) {
            SCOPED_TRACE(step);
            MultipartLayouts layouts;
            EXPECT_EQ(partsScanned(octets(entity), step, layouts), expected);
            std::span<const std::uint8_t> all = octets(entity);
            BodyPart top =
                beginsWithHeaderBlock(all) ? BodyPart::read(all) : BodyPart(HeaderList(), all);
            EXPECT_EQ(compareLayouts(top, layouts), layouts.size());
            EXPECT_EQ(layouts.misses(), 0u);
        }
    }
}

// What the save step asks of each part's type, answered as the scan reads the part: the first
// failure kept, a later one and a header block cut short by a delimiter left to the save step.
TEST(StructureScan, AnswersEachPartsType) {
    const std::string entity =
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: text/plain\r\n\r\na\r\n"
        "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
        "--i\r\n\r\nb\r\n--i--\r\n"
        "--o\r\nContent-Type: text/plain; x=\r\n\r\nc\r\n"
        "--o\r\nContent-Type: text/\r\n\r\nd\r\n"
        "--o\r\nContent-Type: text/plain\r\n"
        "--o--\r\n";
    MultipartLayouts layouts;
    partsScanned(octets(entity), 5, layouts);
    const std::span<const std::uint8_t> all = octets(entity);
    const BodyPart top = BodyPart::read(all);
    const MultipartLayout* outer = layouts.find(top.content(), "o");
    ASSERT_NE(outer, nullptr);
    std::vector<PartType> types;
    for (const LaidOutPart& part : outer->parts) {
        types.push_back(part.type);
    }
    EXPECT_EQ(types,
              (std::vector<PartType>{PartType::Plain,
                                     PartType::Multipart,
                                     PartType::Unparsable,
                                     PartType::Unread,
                                     PartType::Unread}));
    ASSERT_TRUE(layouts.hasTypeFailure());
    EXPECT_EQ(report(layouts.typeFailure()),
              "mime parse error: Expected parameter value, got \"null\"");
}

TEST(StructureScan, FailsPastTheLimits) {
    const std::string text = "Content-Type: text/plain\r\n\r\nhello\r\n";
    auto outcome = [](const std::string& entity, std::size_t maxParts, int maxDepth) {
        PartAllowance parts(maxParts);
        StructureScan scan(parts, maxDepth);
        try {
            std::span<const std::uint8_t> all = octets(entity);
            for (std::size_t end = 1; end <= all.size(); ++end) {
                scan.scan(all.first(end));
            }
            scan.finish(all);
            return std::string("read");
        } catch (const Failure& failure) {
            return std::string(failure.what());
        }
    };
    std::string flat = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 10; ++i) {
        flat += "--b\r\n\r\npart\r\n";
    }
    EXPECT_EQ(outcome(flat, 10, 64), "read");
    EXPECT_EQ(outcome(flat, 9, 64), "mime error: too many body parts: more than 9");
    EXPECT_EQ(outcome(nestedMultipart(8, text), 100, 8), "read");
    EXPECT_EQ(outcome(nestedMultipart(9, text), 100, 8),
              "mime error: multipart nested too deeply: more than 8 levels");
    // A closed inner multipart is still a level of the nesting until its part ends.
    std::string closedInside = nestedMultipart(8, text);
    EXPECT_EQ(outcome(nestedMultipart(1, closedInside + "\r\n" + nestedMultipart(1, text)), 100, 9),
              "read");
}

// The save step takes every multipart's parts from the layouts: no level's content is searched
// again, and the outcome is the one of a save that reads every level itself.
TEST(StructureScan, TheSaveStepSearchesNoContentAgain) {
    const std::string text = "Content-Type: text/plain\r\n\r\nhello\r\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {nestedMultipart(64, text), ""},
        {nestedMultipart(3, "Content-Type: multipart/mixed; boundary=z\r\n\r\nno parts\r\n"),
         "mime error: Missing start boundary"},
        {nestedMultipart(3, "Content-Type: text/\r\n\r\nx\r\n"),
         "mime parse error: Expected MIME subtype, got null"},
    };
    for (const auto& [input, failure] : cases) {
        const std::string& entity = input;
        SCOPED_TRACE(entity.substr(0, 80));
        auto save = [&](const MultipartLayouts* known) {
            BodyPart part = BodyPart::read(octets(entity));
            PartContent content = ReadContent{};
            try {
                updateHeaders(part, content, 0, known);
                return std::string();
            } catch (const Failure& f) {
                return std::string(f.what());
            }
        };
        PartAllowance parts;
        StructureScan scan(parts);
        scan.finish(octets(entity));
        MultipartLayouts layouts = scan.takeLayouts();
        EXPECT_EQ(save(&layouts), failure);
        EXPECT_EQ(save(nullptr), failure);
        EXPECT_EQ(layouts.misses(), 0u);
        EXPECT_GE(layouts.size(), 3u);
    }
}

}  // namespace
}  // namespace platform::mime
