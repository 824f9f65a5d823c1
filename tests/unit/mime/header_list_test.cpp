#include "platform/mime/header_list.h"

#include "platform/mime/header_reader.h"
#include "reading_test_streams.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::octets;

// Entries as (name, line or "<none>") for compact expectations.
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entriesOf(const HeaderList& list) {
    Entries result;
    for (const HeaderEntry& entry : list.entries()) {
        result.emplace_back(entry.name, entry.line ? *entry.line : "<none>");
    }
    return result;
}

HeaderList parse(std::string_view text) {
    return readHeaderBlock(octets(text)).headers;
}

// The lines that would be written, in order.
std::vector<std::string> written(const HeaderList& list) {
    std::vector<std::string> lines;
    for (const HeaderEntry& entry : list.entries()) {
        if (entry.line) {
            lines.push_back(*entry.line);
        }
    }
    return lines;
}

TEST(HeaderEntry, ValueDropsWhiteSpaceAfterTheColonOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Message-ID:<x>", "<x>"},
        {"Message-ID: \t<x>", "<x>"},
        {"Message-ID:\r\n <x>", "<x>"},
        {"Message-ID: <a>\r\n <b>", "<a>\r\n <b>"},
        {"X: v  \t", "v  \t"},
        {"X: a: b", "a: b"},
        {"X:", ""},
        {"no colon at all", "no colon at all"},
    };
    for (const auto& [line, value] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(HeaderEntry::fromLine(line).value(), value);
    }
}

TEST(HeaderEntry, NameIsTheTrimmedTextBeforeTheFirstColon) {
    const std::pair<const char*, const char*> cases[] = {
        {"Subject: a:b", "Subject"},
        {"X \t: v", "X"},
        {"Content-Type", "Content-Type"},
        {"  just text  ", "just text"},
        {"Foo\r\n bar: x", "Foo\r\n bar"},
    };
    for (const auto& [line, name] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(HeaderEntry::fromLine(line).name, name);
    }
}

TEST(HeaderList, LooksUpValuesIgnoringCaseInOrder) {
    HeaderList list =
        parse("Version: 1\r\nversion:1 \r\nVERSION: 2\r\nOther: x\r\nX-Version: 9\r\n\r\n");
    EXPECT_EQ(list.values("version"), (std::vector<std::string>{"1", "1 ", "2"}));
    EXPECT_EQ(list.first("VeRsIoN"), std::optional<std::string>("1"));
    EXPECT_EQ(list.joined("version", " "), std::optional<std::string>("1 1  2"));
    EXPECT_EQ(list.first("Missing"), std::nullopt);
    EXPECT_EQ(list.joined("Missing", " "), std::nullopt);
    EXPECT_TRUE(list.values("Missing").empty());
}

TEST(HeaderList, NameComparisonFoldsOnlyAsciiLetters) {
    HeaderList list = parse("\xC9t\xE9: 1\r\n\r\n");
    EXPECT_EQ(list.first("\xC9t\xE9"), std::optional<std::string>("1"));
    EXPECT_EQ(list.first("\xE9t\xE9"), std::nullopt);
    EXPECT_EQ(list.first("\xC9T\xE9"), std::optional<std::string>("1"));
}

TEST(HeaderList, RemoveLeavesPlaceholdersThatSetFillsInPlace) {
    HeaderList list = parse(
        "From: a\r\ncontent-type: text/plain\r\nTo: b\r\nContent-Type: x/y\r\n"
        "CONTENT-TRANSFER-ENCODING: 7bit\r\n\r\n");
    list.remove("Content-Type");
    list.remove("content-transfer-encoding");
    EXPECT_EQ(list.first("Content-Type"), std::nullopt);
    EXPECT_EQ(list.size(), 5u);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const HeaderList::Field& field : list.fields()) {
        fields.emplace_back(field.name, field.value);
    }
    EXPECT_EQ(fields, (Entries{{"From", "a"}, {"To", "b"}}));

    list.set("Content-Type", "multipart/signed");
    list.set("MIME-Version", "1.0");
    EXPECT_EQ(entriesOf(list),
              (Entries{{"From", "From: a"},
                       {"Content-Type", "Content-Type: multipart/signed"},
                       {"To", "To: b"},
                       {"CONTENT-TRANSFER-ENCODING", "<none>"},
                       {"MIME-Version", "MIME-Version: 1.0"}}));
}

struct SetCase {
    const char* name;
    std::string block;
    std::string setName;
    std::optional<std::string> value;
    std::vector<std::string> written;
    std::size_t entries;
};

TEST(HeaderList, SetFollowsThePlacementRules) {
    const SetCase cases[] = {
        {"keeps the name's spelling and the text up to the colon",
         "A: 1\r\nmessage-id:<x>\r\nB: 2\r\n\r\n",
         "Message-Id",
         "<x>",
         {"A: 1", "message-id: <x>", "B: 2"},
         3},
        {"fold after the colon unfolds",
         "Message-ID:\r\n <x>\r\n\r\n",
         "Message-Id",
         "<x>",
         {"Message-ID: <x>"},
         1},
        {"later entries leave the list",
         "Message-ID: <a>\r\nX: 1\r\nMESSAGE-ID: <b>\r\n\r\n",
         "Message-Id",
         "<a>",
         {"Message-ID: <a>", "X: 1"},
         2},
        {"text before the colon kept with its white space",
         "MIME-Version : 1.0 (c)\r\n\r\n",
         "MIME-Version",
         "1.0",
         {"MIME-Version : 1.0"},
         1},
        {"entry without a colon gets the given name",
         "Message-ID\r\n\r\n",
         "Message-Id",
         "<x>",
         {"Message-Id: <x>"},
         1},
        {"absent name appended at the end",
         "A: 1\r\n\r\n",
         "MIME-Version",
         "1.0",
         {"A: 1", "MIME-Version: 1.0"},
         2},
        {"absent name set to none adds only a placeholder",
         "A: 1\r\n\r\n",
         "Message-Id",
         std::nullopt,
         {"A: 1"},
         2},
        {"none makes the first entry a placeholder and drops the rest",
         "X: 1\r\nA: 1\r\nx: 2\r\n\r\n",
         "X",
         std::nullopt,
         {"A: 1"},
         2},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderList list = parse(c.block);
        std::optional<std::string_view> value;
        if (c.value) {
            value = *c.value;
        }
        list.set(c.setName, value);
        EXPECT_EQ(written(list), c.written);
        EXPECT_EQ(list.size(), c.entries);
    }
}

TEST(HeaderList, SetEntryPutsTheWholeEntryInTheFirstPlace) {
    struct Case {
        const char* name;
        const char* block;
        bool placeholders;  // the block's Subject entries made placeholders first
        Entries after;
    };

    const Case cases[] = {
        {"in the place of the first, later ones leave",
         "A: 1\r\nsubject: old\r\nB: 2\r\nSUBJECT: again\r\n\r\n",
         false,
         {{"A", "A: 1"}, {"Subject", "Subject: new\r\n folded"}, {"B", "B: 2"}}},
        {"a placeholder's place is taken",
         "A: 1\r\nsubject: old\r\nB: 2\r\nSubject: again\r\n\r\n",
         true,
         {{"A", "A: 1"}, {"Subject", "Subject: new\r\n folded"}, {"B", "B: 2"}}},
        {"appended without one",
         "A: 1\r\n\r\n",
         false,
         {{"A", "A: 1"}, {"Subject", "Subject: new\r\n folded"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderList list = parse(c.block);
        if (c.placeholders) {
            list.remove("Subject");
        }
        list.setEntry(HeaderEntry::fromLine("Subject: new\r\n folded"));
        EXPECT_EQ(entriesOf(list), c.after);
    }
}

TEST(HeaderList, StartsWithIgnoreCaseFoldsAsciiOnly) {
    EXPECT_TRUE(startsWithIgnoreCase("CONTENT-ID", "content-"));
    EXPECT_TRUE(startsWithIgnoreCase("content-", "Content-"));
    EXPECT_FALSE(startsWithIgnoreCase("content", "content-"));
    EXPECT_FALSE(startsWithIgnoreCase("X-Content-ID", "content-"));
    EXPECT_FALSE(startsWithIgnoreCase("\xC3ontent-ID", "\xE3ontent-"));
}

TEST(HeaderList, SetEachIsSetForEachFieldInTurn) {
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct Case {
        const char* name;
        const char* block;
        Fields fields;
    };

    const Case cases[] = {
        {"placeholders filled in place, absent names appended in first-set order",
         "A: 1\r\nContent-ID: <old>\r\nB: 2\r\ncontent-description: old\r\n\r\n",
         {{"Content-Disposition", "attachment"},
          {"CONTENT-ID", "<new>"},
          {"Content-Description", "new"},
          {"Content-Language", "en"}}},
        {"a name set twice: the first spelling and place, the last value",
         "A: 1\r\n\r\n",
         {{"content-x", "1"}, {"B", "b"}, {"Content-X", "2"}, {"CONTENT-X", "3"}}},
        {"later entries of a name leave the list, placeholders too",
         "X: 1\r\nA: 1\r\nx: 2\r\nX\r\nx: 3\r\n\r\n",
         {{"x", "new"}}},
        {"an entry without a colon gets the first spelling",
         "Content-ID\r\nA: 1\r\n\r\n",
         {{"content-id", "<a>"}, {"Content-Id", "<b>"}}},
        {"nothing to set", "A: 1\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderList one = parse(c.block);
        HeaderList each = parse(c.block);
        one.remove("Content-ID");
        each.remove("Content-ID");
        std::vector<HeaderList::Field> fields;
        for (const auto& [name, value] : c.fields) {
            one.set(name, value);
            fields.push_back({name, value});
        }
        each.setEach(fields);
        EXPECT_EQ(entriesOf(each), entriesOf(one));
    }
}

TEST(HeaderList, RemoveIfAsksOncePerEntry) {
    // One pass: the work is one question for each entry however many distinct names there are.
    std::string block;
    constexpr std::size_t kNames = 20000;
    for (std::size_t i = 0; i < kNames; ++i) {
        block += "Content-X" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    }
    block += "Subject: s\r\n\r\n";
    HeaderList list = parse(block);
    std::size_t asked = 0;
    list.removeIf([&asked](std::string_view name) {
        ++asked;
        return startsWithIgnoreCase(name, "content-");
    });
    EXPECT_EQ(asked, kNames + 1);
    EXPECT_EQ(written(list), std::vector<std::string>{"Subject: s"});
    EXPECT_EQ(list.size(), kNames + 1);
    list.removeIf([&asked](std::string_view) {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, kNames + 2);  // placeholders are not asked
}

TEST(HeaderList, NewPartWritesContentTypeBeforeTransferEncoding) {
    HeaderList list = HeaderList::forNewPart();
    EXPECT_TRUE(list.fields().empty());
    list.set("Content-Transfer-Encoding", "7bit");
    list.set("Content-Type", "application/pgp-signature");
    list.set("X-Other", "1");
    EXPECT_EQ(written(list),
              (std::vector<std::string>{"Content-Type: application/pgp-signature",
                                        "Content-Transfer-Encoding: 7bit",
                                        "X-Other: 1"}));
}

TEST(HeaderList, ManyHeadersAndLongLinesStayLinear) {
    // Quadratic work in any of these would not finish in reasonable time.
    constexpr std::size_t kHeaders = 200000;
    std::string block;
    for (std::size_t i = 0; i < kHeaders; ++i) {
        block += (i % 2 == 0 ? "Received: " : "X-H: ") + std::to_string(i) + "\r\n";
    }
    block += "Subject: start";
    for (std::size_t i = 0; i < 500000; ++i) {
        block += "\r\n continued";
    }
    block += "\r\n\r\n";
    HeaderList list = parse(block);
    ASSERT_EQ(list.size(), kHeaders + 1);
    EXPECT_EQ(list.values("received").size(), kHeaders / 2);
    EXPECT_EQ(list.first("subject")->size(), 5 + 500000 * 12);
    list.remove("X-H");
    list.set("Received", "one");
    EXPECT_EQ(list.size(), kHeaders / 2 + 2);  // the X-H placeholders stay
    EXPECT_EQ(list.fields().size(), 2u);
}

}  // namespace
}  // namespace platform::mime
