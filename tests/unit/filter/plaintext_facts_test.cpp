#include "filter/plaintext_facts.h"

#include "platform/mime/boundary.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The answer octet by octet, over the whole plaintext at once.
bool bareLineBreakIn(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
            return true;
        }
        if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) {
            return true;
        }
    }
    return false;
}

bool boundaryMarkIn(const std::string& text) {
    return text.find(platform::mime::kGeneratedBoundaryMark) != std::string::npos;
}

// The facts of `text` as the payload loop gathers them, written `piece` octets at a time (0:
// all at once).
filter::PlaintextFacts factsOf(const std::string& text, std::size_t piece) {
    std::span<const std::uint8_t> octets(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
    filter::PlaintextFacts facts;
    if (piece != 0) {
        for (std::size_t written = 0; written < octets.size(); written += piece) {
            facts.scan(octets.first(std::min(octets.size(), written + piece)));
        }
    }
    facts.finish(octets);
    return facts;
}

// CR LF lines of 1 to 5 characters: line breaks at every place in a block of sixteen.
std::string crLfText(std::size_t lines) {
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        text.append(1 + line % 5, 'a');
        text.append("\r\n");
    }
    return text;
}

// Every plaintext with at most one fault at each place, whole and in pieces that end anywhere
// in a block, against the answer of the whole plaintext.
TEST(PlaintextFacts, BareLineBreakAsOfTheWholePlaintext) {
    std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "a", "\n\r", "ab\r\n\r\n"};
    const std::string clean = crLfText(24);
    texts.push_back(clean);
    for (std::size_t at = 0; at < clean.size(); ++at) {
        if (clean[at] == '\r' || clean[at] == '\n') {
            std::string broken = clean;
            broken[at] = 'x';  // the other octet of the pair is left bare
            texts.push_back(broken);
        }
    }
    texts.push_back(clean + "\r");
    texts.push_back("\n" + clean);
    texts.push_back(clean.substr(0, clean.size() - 1));
    for (const std::string& text : texts) {
        for (std::size_t piece : {0, 1, 2, 3, 15, 16, 17, 33}) {
            SCOPED_TRACE(testing::Message()
                         << "piece " << piece << ", text " << testing::PrintToString(text));
            EXPECT_EQ(factsOf(text, piece).holdsBareLineBreak(), bareLineBreakIn(text));
        }
    }
}

// The mark at each place, whole or cut short, beside every kind of line break, and the bare line
// break still found after the mark and the mark after a bare line break.
TEST(PlaintextFacts, BoundaryMarkAsOfTheWholePlaintext) {
    std::vector<std::string> texts = {"", "=", "=_", "=_P", "=_p", "_P", "==_P", "=_=_P"};
    const std::string clean = crLfText(12);
    for (const std::string& mark : {std::string("=_P"), std::string("=_"), std::string("_P")}) {
        for (std::size_t at = 0; at <= clean.size(); ++at) {
            texts.push_back(clean.substr(0, at) + mark + clean.substr(at));
        }
    }
    texts.push_back("=_P" + clean + "\n" + clean);
    texts.push_back("\n" + clean + "=_P" + clean);
    for (const std::string& text : texts) {
        for (std::size_t piece : {0, 1, 2, 3, 15, 16, 17, 33}) {
            SCOPED_TRACE(testing::Message()
                         << "piece " << piece << ", text " << testing::PrintToString(text));
            filter::PlaintextFacts facts = factsOf(text, piece);
            EXPECT_EQ(facts.holdsBoundaryMark(), boundaryMarkIn(text));
            EXPECT_EQ(facts.holdsBareLineBreak(), bareLineBreakIn(text));
        }
    }
}

}  // namespace
