// Protected headers (RFC 9788, and the protected-headers="v1" form that mail programs write):
// the Subject of the protected header section replaces the placeholder outside; with an "hp"
// parameter the fields a reader shows do too (From only with the outer From's addresses), and
// nothing else of that section leaves the content.
#include "support/message_builder.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;

const std::string kOuterTail = "Message-ID: <m1@example.org>\r\nMIME-Version: 1.0\r\n";
const std::string kOuterFrom = "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\n";
const std::string kCte = "Content-Transfer-Encoding: 7bit\r\n";

std::string textEntity(const std::string& typeParameters, const std::string& section) {
    return "Content-Type: text/plain; charset=us-ascii" + typeParameters + "\r\n" + section +
           "\r\nhello\r\n";
}

// The content headers of a plain result of textEntity.
std::string textResult(const std::string& typeParameters) {
    return "Content-Type: text/plain; charset=us-ascii" + typeParameters + "\r\n" + kCte;
}

// A multipart/signed entity as a mail program signs before it encrypts: the first part carries
// the protected section.
std::string signedEntity(const std::string& firstPartParameters, const std::string& section) {
    return "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
           " protocol=\"application/pgp-signature\"; boundary=\"inner\"\r\n\r\n"
           "--inner\r\n" +
           textEntity(firstPartParameters, section) +
           "--inner\r\nContent-Type: application/pgp-signature\r\n\r\nsig\r\n--inner--\r\n";
}

testsupport::FilterRun runOn(const std::string& entity,
                             const std::string& outerHeaders,
                             const Bytes& signatures = {}) {
    Bytes payload = test::concat({test::literalPacket(test::bytes(entity)), signatures});
    return test::runWithKeyring(test::rsaRing(),
                                test::encryptedMessage(payload, outerHeaders + kOuterTail));
}

struct Case {
    std::string name;
    std::string entity;
    std::string outerHeaders;  // before Message-ID and MIME-Version
    std::string header;        // the result's header block without its empty line
};

std::vector<Case> subjectCases() {
    const std::string section = "Subject: real\r\nFrom: Mallory <m@example.net>\r\n";
    const std::string placeholder = kOuterFrom + "Subject: ...\r\n";
    const std::string promoted = kOuterFrom + "Subject: real\r\n" + kOuterTail;
    const std::string kept = kOuterFrom + "Subject: ...\r\n" + kOuterTail;
    const std::string v1 = "; protected-headers=\"v1\"";
    const std::string signedType =
        "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
        " protocol=\"application/pgp-signature\"; boundary=\"inner\"\r\n";
    return {
        {"protected-headers=\"v1\" on the entity",
         textEntity(v1, section),
         placeholder,
         promoted + textResult(v1)},
        {"V1 in capitals, the parameter name too",
         textEntity("; Protected-Headers=V1", section),
         placeholder,
         promoted + textResult("; Protected-Headers=V1")},
        {"hp=\"cipher\"",
         textEntity("; hp=\"cipher\"", section),
         placeholder,
         promoted + textResult("; hp=\"cipher\"")},
        {"hp=\"clear\"",
         textEntity("; hp=\"clear\"", section),
         placeholder,
         promoted + textResult("; hp=\"clear\"")},
        {"another protected-headers value",
         textEntity("; protected-headers=\"v2\"", section),
         placeholder,
         kept + textResult("; protected-headers=\"v2\"")},
        {"no parameter", textEntity("", section), placeholder, kept + textResult("")},
        {"on the first part of an inner multipart/signed",
         signedEntity(v1, section),
         placeholder,
         promoted + signedType},
        {"an inner multipart/signed whose first part declares nothing",
         signedEntity("", section),
         placeholder,
         kept + signedType},
        {"outer Subject repeated: the first place, the others gone",
         textEntity(v1, section),
         "From: Alice <alice@example.org>\r\nsubject: ...\r\nTo: Bob <bob@example.org>\r\n"
         "SUBJECT: again\r\n",
         "From: Alice <alice@example.org>\r\nSubject: real\r\nTo: Bob <bob@example.org>\r\n" +
             kOuterTail + textResult(v1)},
        {"no outer Subject: added at the end, before what the save step adds",
         textEntity(v1, section),
         kOuterFrom,
         kOuterFrom + kOuterTail + "Content-Type: text/plain; charset=us-ascii" + v1 +
             "\r\nSubject: real\r\n" + kCte},
        {"folded encoded words kept as written",
         textEntity(v1, "subject: =?UTF-8?B?UmU6IGtvZCBibMOl?=\n =?UTF-8?Q?_och_mer?=\n"),
         placeholder,
         kOuterFrom + "subject: =?UTF-8?B?UmU6IGtvZCBibMOl?=\r\n =?UTF-8?Q?_och_mer?=\r\n" +
             kOuterTail + textResult(v1)},
        {"a protected section without a Subject",
         textEntity(v1, "From: Mallory <m@example.net>\r\n"),
         placeholder,
         kept + textResult(v1)},
        {"a Subject with white space before its colon",
         signedEntity(v1, "Subject : real\r\n"),
         placeholder,
         kept + signedType},
        {"a Subject that continues nothing",
         " Subject: real\r\n" + textEntity(v1, ""),
         placeholder,
         kept + textResult(v1)},
    };
}

TEST(ProtectedHeaders, SignedResultKeepsTheEntityByteForByte) {
    Bytes signature = test::signaturePacket(test::signatureV4Body(
        0x01, 1, 8, {}, test::subpacket(16, Bytes(8, 1)), test::mpi({0x9A, 0xBC})));
    for (const std::string& entity :
         {textEntity("; protected-headers=\"v1\"",
                     "Subject: real\r\nFrom: Mallory <m@example.net>\r\n"),
          signedEntity("; hp=\"cipher\"", "Subject: real\r\nFrom: Mallory <m@example.net>\r\n")}) {
        SCOPED_TRACE(entity);
        testsupport::FilterRun run = runOn(entity, kOuterFrom + "Subject: ...\r\n", signature);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        test::SignedResult result;
        ASSERT_TRUE(test::readSignedResult(run.out, result));
        EXPECT_EQ(result.head,
                  kOuterFrom + "Subject: real\r\n" + kOuterTail +
                      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
                      "micalg=\"pgp-sha256\"; \r\n\tboundary=\"BOUNDARY\"\r\n\r\n");
        EXPECT_EQ(result.entity, entity);
    }
}

// RFC 9788 as Delta Chat sends it: an early outer Date, hidden recipients, a From without its
// display name; the real fields, HP-Outer records and chat fields inside.
const std::string kHpOuter =
    "From: <alice@example.org>\r\nTo: \"hidden-recipients\": ;\r\nSubject: [...]\r\n"
    "Date: Mon, 1 Jan 2024 08:00:00 +0000\r\nAutocrypt: addr=alice@example.org; k=AA\r\n";
const std::string kHpSection =
    "From: Alice <Alice@Example.ORG>\r\nTo: Bob <bob@example.org>\r\nCc: carol@example.org\r\n"
    "Subject: real\r\nDate: Thu, 4 Jan 2024 10:00:00 +0000\r\nMessage-ID: <inner@example.org>\r\n"
    "Reply-To: list@example.org\r\nIn-Reply-To: <p@example.org>\r\nReferences: <p@example.org>\r\n"
    "Keywords: k\r\nComments: c\r\nAutocrypt: addr=alice@example.org; k=BB\r\n"
    "Chat-Version: 1.0\r\nHP-Outer: To: \"hidden-recipients\": ;\r\n"
    "HP-Outer: Date: Mon, 1 Jan 2024 08:00:00 +0000\r\n";
// kHpOuter with every field the section gives in its place, the others appended in the order
// Subject, From, To, Cc, Reply-To, Date, In-Reply-To, References, Keywords, Comments.
const std::string kHpPromotedOuter =
    "From: Alice <Alice@Example.ORG>\r\nTo: Bob <bob@example.org>\r\nSubject: real\r\n"
    "Date: Thu, 4 Jan 2024 10:00:00 +0000\r\nAutocrypt: addr=alice@example.org; k=AA\r\n" +
    kOuterTail;
const std::string kHpAppended =
    "Cc: carol@example.org\r\nReply-To: list@example.org\r\nIn-Reply-To: <p@example.org>\r\n"
    "References: <p@example.org>\r\nKeywords: k\r\nComments: c\r\n";

std::vector<Case> headerSectionCases() {
    const std::string hp = "; protected-headers=\"v1\"; hp=\"cipher\"";
    const std::string signedType =
        "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
        " protocol=\"application/pgp-signature\"; boundary=\"inner\"\r\n";
    const std::string from = "From: Alice <alice@example.org>\r\n";
    const std::string rest = "To: x@example.org\r\nSubject: ...\r\n";
    auto withFrom = [](const std::string& fromLine) {
        return "Content-Type: text/plain; charset=us-ascii; hp=\"clear\"\r\n" + fromLine +
               "\r\n\r\nhello\r\n";
    };
    const std::string clearType = "Content-Type: text/plain; charset=us-ascii; hp=\"clear\"\r\n";
    return {
        {"hp beside protected-headers=\"v1\": the whole set",
         textEntity(hp, kHpSection),
         kHpOuter,
         kHpPromotedOuter + textResult(hp).substr(0, textResult(hp).find("Content-Transfer")) +
             kHpAppended + kCte},
        {"hp on the first part of an inner multipart/signed",
         signedEntity(hp, kHpSection),
         kHpOuter,
         kHpPromotedOuter + signedType + kHpAppended},
        {"protected-headers=\"v1\" alone: the Subject only",
         textEntity("; protected-headers=\"v1\"", kHpSection),
         kHpOuter,
         "From: <alice@example.org>\r\nTo: \"hidden-recipients\": ;\r\nSubject: real\r\n"
         "Date: Mon, 1 Jan 2024 08:00:00 +0000\r\nAutocrypt: addr=alice@example.org; k=AA\r\n" +
             kOuterTail + textResult("; protected-headers=\"v1\"")},
        {"a From of other addresses stays outside",
         withFrom("From: Alice <alice@example.net>"),
         from + rest,
         from + rest + kOuterTail + clearType + kCte},
        {"a From of one more address stays outside",
         withFrom("From: alice@example.org, mallory@example.net"),
         from + rest,
         from + rest + kOuterTail + clearType + kCte},
        {"a From of the same addresses in another order, case and form is taken",
         withFrom("From: (the team) BOB@example.org, \"Alice A.\" <alice@EXAMPLE.org>"),
         "From: alice@example.org, Bob <bob@example.org>\r\n" + rest,
         "From: (the team) BOB@example.org, \"Alice A.\" <alice@EXAMPLE.org>\r\n" + rest +
             kOuterTail + clearType + kCte},
        {"a From that does not read as an address list stays outside",
         withFrom("From: \"Alice <alice@example.org>"),
         from + rest,
         from + rest + kOuterTail + clearType + kCte},
        {"a From with an address after its brackets stays outside",
         withFrom("From: Alice <alice@example.org> mallory@example.net"),
         from + rest,
         from + rest + kOuterTail + clearType + kCte},
        {"no outer From: the protected one is not taken",
         withFrom("From: Alice <alice@example.org>"),
         rest,
         rest + kOuterTail + clearType + kCte},
        {"outer To repeated: the first place, the others gone",
         "Content-Type: text/plain; charset=us-ascii; hp=\"clear\"\r\nTo: b@example.org\r\n"
         "To: c@example.org\r\n\r\nhello\r\n",
         "to: x@example.org\r\n" + from + "TO: y@example.org\r\n",
         "To: b@example.org\r\n" + from + kOuterTail + clearType + kCte},
        {"a Date with white space before its colon is not taken",
         signedEntity("; hp=\"clear\"", "Date : Fri, 5 Jan 2024\r\n"),
         from + "Date: Mon, 1 Jan 2024\r\n",
         from + "Date: Mon, 1 Jan 2024\r\n" + kOuterTail + signedType},
    };
}

// Only the first part of an inner multipart/signed is read for its protected section; a later
// part that cannot be read still fails the message, with that part's report.
TEST(ProtectedHeaders, LaterPartFailuresStillReported) {
    const std::string first =
        "--inner\r\n" + textEntity("; protected-headers=\"v1\"", "Subject: real\r\n");
    const std::string head =
        "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
        " protocol=\"application/pgp-signature\"; boundary=\"inner\"\r\n\r\n" +
        first;
    std::string manyParts;
    for (int i = 0; i < 100000; ++i) {
        manyParts += "--inner\r\n\r\nx\r\n";
    }

    const struct {
        const char* name;
        std::string laterParts;
        std::string err;
    } cases[] = {
        {"a later part's type does not parse",
         "--inner\r\nContent-Type: text/\r\n\r\nx\r\n",
         "mime parse error: Expected MIME subtype, got null\n"},
        {"a later multipart has no start boundary",
         "--inner\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\nx\r\n",
         "mime error: Missing start boundary\n"},
        {"later parts past the limit",
         manyParts,
         "mime error: too many body parts: more than 100000\n"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run =
            runOn(head + c.laterParts + "--inner--\r\n", kOuterFrom + "Subject: ...\r\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

// The Subject rule and the header section rule, each case in a plain result.
TEST(ProtectedHeaders, PlainResults) {
    std::vector<Case> all = subjectCases();
    std::vector<Case> section = headerSectionCases();
    all.insert(all.end(), section.begin(), section.end());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run = runOn(c.entity, c.outerHeaders);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::size_t end = run.out.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(run.out.substr(0, end + 2), c.header);
    }
}

}  // namespace
