// The decrypted message the filter writes: the input's headers without its content headers,
// the plain result's content headers and transfer encoding, the signed result's layout and
// armored signatures, and nothing at all on standard output when producing it fails.
#include "support/message_builder.h"
#include "support/nested_multipart.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;

const std::string kHeaders(test::kDefaultHeaders);
const std::string kText = "Content-Type: text/plain\r\n\r\nhello\r\n";

constexpr std::uint8_t kBinaryDocument = 0x00;
constexpr std::uint8_t kTextDocument = 0x01;

Bytes signatureBody(std::uint8_t hash,
                    std::uint8_t issuer,
                    const Bytes& value = {0x9A, 0xBC},
                    std::uint8_t type = kTextDocument) {
    return test::signatureV4Body(
        type, 1, hash, {}, test::subpacket(16, Bytes(8, issuer)), test::mpi(value));
}

testsupport::FilterRun runOn(const std::string& entity,
                             const Bytes& after = {},
                             const std::string& headers = kHeaders,
                             const std::string& locale = "C.UTF-8",
                             testsupport::Stdout mode = testsupport::Stdout::Pipe) {
    Bytes payload = concat({test::literalPacket(test::bytes(entity)), after});
    return test::runWithKeyring(
        test::rsaRing(), test::encryptedMessage(payload, headers), locale, mode);
}

Bytes signatures(std::initializer_list<std::uint8_t> hashes) {
    Bytes out;
    std::uint8_t issuer = 1;
    for (std::uint8_t hash : hashes) {
        Bytes packet = test::signaturePacket(signatureBody(hash, issuer++));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

std::string signedHead(std::string_view micalg, const std::string& headers = kHeaders) {
    return headers +
           "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
           "micalg=\"pgp-" +
           std::string(micalg) + "\"; \r\n\tboundary=\"BOUNDARY\"\r\n\r\n";
}

TEST(Assembly, Micalg) {
    struct Case {
        std::initializer_list<std::uint8_t> hashes;
        std::string micalg;  // empty: declined
    };

    for (const Case& c : {Case{{8, 8}, "sha256"},
                          Case{{8, 2}, ""},
                          Case{{4}, ""},
                          Case{{11}, "sha224"},
                          Case{{6}, "tiger-192"},
                          Case{{0}, ""},
                          Case{{12}, "sha3-256"},
                          Case{{14}, "sha3-512"},
                          Case{{13}, ""},
                          Case{{15}, ""}}) {
        SCOPED_TRACE(c.micalg + " " + std::to_string(*c.hashes.begin()));
        testsupport::FilterRun run = runOn(kText, signatures(c.hashes));
        EXPECT_EQ(run.err, "");
        if (c.micalg.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            continue;
        }
        EXPECT_EQ(run.status, 0);
        test::SignedResult result;
        ASSERT_TRUE(test::readSignedResult(run.out, result));
        EXPECT_EQ(result.head, signedHead(c.micalg));
        EXPECT_EQ(result.entity, kText);
        EXPECT_EQ(result.signatureBodies.size(), c.hashes.size());
    }
}

TEST(Assembly, SignedResultLayout) {
    struct Case {
        std::string name;
        std::string plaintext;
        std::string entity;  // the first part as written
    };

    const std::vector<Case> cases = {
        {"entity headers with LF are written with CR LF; the body keeps its LF",
         "Content-Type: text/plain\nX-Note: a\n b\n\nline 1\nline 2\n",
         "Content-Type: text/plain\r\nX-Note: a\r\n b\r\n\r\nline 1\nline 2\n"},
        {"a leading continuation line keeps its white space",
         " folded: x \r\nContent-Type: text/plain\r\n\r\nbody\r\n",
         " folded: x \r\nContent-Type: text/plain\r\n\r\nbody\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run = runOn(c.plaintext, signatures({2}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        test::SignedResult result;
        ASSERT_TRUE(test::readSignedResult(run.out, result));
        EXPECT_EQ(result.head, signedHead("sha1"));
        EXPECT_EQ(result.entity, c.entity);
    }
}

// A reader hashes the first part as CR LF text (RFC 3156 section 5): a signature that cannot
// verify there is left out, and the micalg and the one-hash rule look only at those that remain.
TEST(Assembly, SignaturesAReaderCannotVerifyAreLeftOut) {
    struct Signer {
        std::uint8_t type;
        std::uint8_t hash;
    };

    struct Case {
        std::string name;
        std::string plaintext;
        std::vector<Signer> signers;
        std::vector<std::size_t> kept;  // indexes into signers, in order; none: the plain result
        std::string micalg;
    };

    const std::string crlf = "Content-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n";
    const std::string lf = "Content-Type: text/plain\n\nline 1\nline 2\n";
    const std::string bareCr = "Content-Type: text/plain\r\n\r\nline 1\rline 2\r\n";
    const std::string lfHeaderOnly = "Content-Type: text/plain\n\nline 1\r\n";
    const std::string noHeaderBlock = "Dear Bob:\r\nthese lines are text\r\n\r\nnot headers\r\n";
    const std::vector<Case> cases = {
        {"binary over CR LF text stays", crlf, {{kBinaryDocument, 8}}, {0}, "sha256"},
        {"binary over LF text goes", lf, {{kBinaryDocument, 8}}, {}, ""},
        {"binary over a bare CR goes", bareCr, {{kBinaryDocument, 8}}, {}, ""},
        {"binary over a CR that ends the plaintext goes",
         "Content-Type: text/plain\r\n\r\nline\r",
         {{kBinaryDocument, 8}},
         {},
         ""},
        {"binary over an LF that begins the plaintext goes",
         "\nline\r\n",
         {{kBinaryDocument, 8}},
         {},
         ""},
        {"binary over LF header lines goes", lfHeaderOnly, {{kBinaryDocument, 8}}, {}, ""},
        {"text over LF text stays", lf, {{kTextDocument, 8}}, {0}, "sha256"},
        {"of binary and text over LF text the text one stays, its hash the micalg",
         lf,
         {{kBinaryDocument, 2}, {kTextDocument, 10}},
         {1},
         "sha512"},
        {"a hash without a micalg name does not decline when its signature goes",
         lf,
         {{kBinaryDocument, 4}},
         {},
         ""},
        {"no header block: text signatures go too", noHeaderBlock, {{kTextDocument, 8}}, {}, ""},
        {"no empty line: every signature goes",
         "one line\r\nanother: line\r\n",
         {{kTextDocument, 8}, {kBinaryDocument, 8}},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packets;
        std::vector<std::string> bodies;
        std::uint8_t issuer = 1;
        for (const Signer& signer : c.signers) {
            Bytes body = signatureBody(signer.hash, issuer++, {0x9A, 0xBC}, signer.type);
            bodies.emplace_back(body.begin(), body.end());
            packets = concat({packets, test::signaturePacket(body)});
        }
        testsupport::FilterRun run = runOn(c.plaintext, packets);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        if (c.kept.empty()) {
            testsupport::FilterRun plain = runOn(c.plaintext);
            EXPECT_EQ(run.out, plain.out);
            continue;
        }
        test::SignedResult result;
        ASSERT_TRUE(test::readSignedResult(run.out, result));
        EXPECT_EQ(result.head, signedHead(c.micalg));
        std::vector<std::string> expected;
        for (std::size_t index : c.kept) {
            expected.push_back(bodies[index]);
        }
        EXPECT_EQ(result.signatureBodies, expected);
    }
}

// A bare line break far into a plaintext of many writes is found wherever the signatures stand:
// announced before the literal data (one-pass signatures), before it, or only after it.
TEST(Assembly, BareLineBreakFarIntoALargePlaintext) {
    std::string lines;
    while (lines.size() < 300000) {
        lines += "a line of text that a reader hashes as it is\r\n";
    }
    const std::string clean = "Content-Type: text/plain\r\n\r\n" + lines;
    std::string bare = clean;
    bare[bare.find("\r\n", bare.size() * 3 / 4)] = 'x';  // its LF left without a CR
    const Bytes signature =
        test::signaturePacket(signatureBody(8, 1, {0x9A, 0xBC}, kBinaryDocument));
    const Bytes onePass = test::onePassPacket(8, 1, 0x0101010101010101);

    struct Case {
        std::string name;
        const std::string& plaintext;
        bool signedResult;
    };

    for (const Case& c : {Case{"CR LF text", clean, true}, Case{"a bare LF", bare, false}}) {
        const Bytes literal = test::literalPacket(test::bytes(c.plaintext));
        const std::pair<std::string, Bytes> payloads[] = {
            {"one-pass signed", concat({onePass, literal, signature})},
            {"signature first", concat({signature, literal})},
            {"signature last", concat({literal, signature})},
        };
        for (const auto& [order, payload] : payloads) {
            SCOPED_TRACE(c.name + ", " + order);
            testsupport::FilterRun run =
                test::runWithKeyring(test::rsaRing(),
                                     test::encryptedMessage(payload, kHeaders),
                                     "C.UTF-8",
                                     testsupport::Stdout::Pipe);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            test::SignedResult result;
            EXPECT_EQ(test::readSignedResult(run.out, result), c.signedResult);
        }
    }
}

TEST(Assembly, ArmorOfFullLinesEndsWithTheChecksum) {
    // Two packets of 48 octets: 2 header octets + 46 body octets (20 besides the MPI of 26).
    Bytes value(24, 0x5C);
    value[0] = 0xC5;
    Bytes body = signatureBody(8, 1, value);
    ASSERT_EQ(body.size() + 2, 48u);
    Bytes packets = concat({test::signaturePacket(body, test::Framing::Old1),
                            test::signaturePacket(body, test::Framing::Old1)});
    testsupport::FilterRun run = runOn(kText, packets);
    ASSERT_EQ(run.status, 0);
    test::SignedResult result;
    ASSERT_TRUE(test::readSignedResult(run.out, result));
    std::uint32_t crc = test::crc24(packets);
    std::string data = test::base64(packets);
    ASSERT_EQ(data.size(), 128u);
    std::size_t start = result.armor.find("\n\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(result.armor.substr(start + 2),
              data.substr(0, 64) + "\n" + data.substr(64) + "\n=" +
                  test::base64({static_cast<std::uint8_t>(crc >> 16),
                                static_cast<std::uint8_t>(crc >> 8),
                                static_cast<std::uint8_t>(crc)}) +
                  "\n-----END PGP SIGNATURE-----\n");
}

TEST(Assembly, MessageHeaders) {
    const std::string newType = "Content-Type: text/plain; charset=us-ascii\r\n";
    const std::string cte = "Content-Transfer-Encoding: 7bit\r\n";

    struct Case {
        std::string name;
        std::string headers;
        std::string entity;
        std::string out;                 // the header block
        std::string body = "hello\r\n";  // the entity's body
    };

    const std::vector<Case> cases = {
        {"two Message-IDs: the first, in its place and spelling",
         "message-id: <a@x>\r\nSubject: s\r\nMessage-ID: <b@x>\r\nMIME-Version: 1.0\r\n",
         kText,
         "message-id: <a@x>\r\nSubject: s\r\nMIME-Version: 1.0\r\n" + newType + cte},
        {"no Message-ID",
         "Subject: s\r\nMIME-Version: 1.0\r\n",
         kText,
         "Subject: s\r\nMIME-Version: 1.0\r\n" + newType + cte},
        {"Message-ID without a space",
         "Message-ID:<x@y>\r\nMIME-Version: 1.0\r\n",
         kText,
         "Message-ID: <x@y>\r\nMIME-Version: 1.0\r\n" + newType + cte},
        {"content headers of any case removed",
         "Content-Description: d\r\nSubject: s\r\nCONTENT-LENGTH: 5\r\ncontent-id: <i@x>\r\n"
         "MIME-Version: 1.0\r\n",
         kText,
         "Subject: s\r\nMIME-Version: 1.0\r\n" + newType + cte},
        {"a transfer encoding in the place of the input's",
         "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n",
         kText,
         cte + "MIME-Version: 1.0\r\n" + newType},
        {"MIME-Version with a comment",
         "Subject: s\r\nMime-Version: 1.0 (produced by x)\r\n",
         kText,
         "Subject: s\r\nMime-Version: 1.0\r\n" + newType + cte},
        {"no MIME-Version: appended last, after the transfer encoding",
         "Subject: s\r\n",
         kText,
         "Subject: s\r\n" + newType + cte + "MIME-Version: 1.0\r\n"},
        {"a multipart's 8bit in the place of the input's transfer encoding",
         "Content-Transfer-Encoding: 7bit\r\nMIME-Version: 1.0\r\n",
         "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "--in\r\n\r\nA\r\n--in--\r\n",
         "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=in\r\n",
         "--in\r\n\r\nA\r\n--in--\r\n"},
        {"no MIME-Version: a message's 8bit appended before it",
         "Subject: s\r\n",
         "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n\r\nhello\r\n",
         "Subject: s\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"
         "MIME-Version: 1.0\r\n"},
        {"the entity's other content headers carried over",
         "Content-Description: old\r\nSubject: s\r\n",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n"
         "Content-ID: <c@x>\r\ncontent-description: new\r\n\r\nhello\r\n",
         "content-description: new\r\nSubject: s\r\n" + newType +
             "Content-Disposition: attachment; filename=\"a.txt\"\r\nContent-ID: <c@x>\r\n" + cte +
             "MIME-Version: 1.0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run = runOn(c.entity, {}, c.headers);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out + "\r\n" + c.body);
    }
}

TEST(Assembly, PlainResultContent) {
    std::string binary;
    for (int i = 0; i < 256; ++i) {
        binary.push_back(static_cast<char>(i));
    }
    auto wrap = [](const std::string& e) {  // 76 characters a line, none after the last one
        std::string w;
        for (std::size_t i = 0; i < e.size(); i += 76) {
            w += (i == 0 ? "" : "\r\n") + e.substr(i, 76);
        }
        return w;
    };
    std::string encoded = test::base64(test::bytes(binary));
    std::string wrapped = wrap(encoded);
    // Larger than one write of an encoded content (1 MiB), so that it goes out in pieces.
    std::string large;
    for (int i = 0; i < 12000; ++i) {
        large += binary;
    }
    std::string largeWrapped = wrap(test::base64(test::bytes(large)));
    const std::string longLine(1000, 'a');
    const std::string longLineBase64 = [&] {
        std::string e = test::base64(test::bytes(longLine + "\r\n"));
        std::string w;
        for (std::size_t i = 0; i < e.size(); i += 76) {
            w += (i == 0 ? "" : "\r\n") + e.substr(i, 76);
        }
        return w;
    }();
    std::string qpLongLine;  // soft breaks after 75 characters
    for (std::size_t i = 0; i < longLine.size(); i += 75) {
        qpLongLine += longLine.substr(i, 75) + (i + 75 < longLine.size() ? "=\r\n" : "\r\n");
    }
    const std::string multipart = "--in\r\nContent-Type: text/plain\r\n\r\nA \xE9\r\n--in--\r\n";
    const std::string inner = "From: x@y\r\nSubject: inner\r\n\r\nBody \xE9\r\n";

    struct Case {
        std::string name;
        std::string entity;
        std::string locale;
        std::string out;  // after the input's headers
    };

    const std::vector<Case> cases = {
        {"7bit text",
         kText,
         "C.UTF-8",
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
         "hello\r\n"},
        {"quoted-printable in the locale's charset",
         "Content-Type: text/plain\r\n\r\ncaf\xC3\xA9 au lait\r\nend ",
         "C.UTF-8",
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9 au lait\r\nend=20"},
        {"quoted-printable under the C locale",
         "Content-Type: text/plain\r\n\r\ncaf\xC3\xA9 au lait\r\nend ",
         "C",
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9 au lait\r\nend=20"},
        {"base64 binary",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             encoded + "\r\n",
         "C.UTF-8",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             wrapped},
        {"base64 binary larger than a write",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
             large,
         "C.UTF-8",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             largeWrapped},
        {"no quoted-printable for a named non-text part with a long line",
         "Content-Type: application/x-thing\r\nContent-Disposition: attachment; "
         "filename=\"t.txt\"\r\n\r\n" +
             longLine + "\r\n",
         "C.UTF-8",
         "Content-Type: application/x-thing\r\nContent-Disposition: attachment; "
         "filename=\"t.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             longLineBase64},
        {"quoted-printable for ASCII text with a long line",
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + longLine + "\r\n",
         "C.UTF-8",
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
             qpLongLine},
        {"multipart body unchanged",
         "Content-Type: multipart/mixed; boundary=in\r\n\r\n" + multipart,
         "C.UTF-8",
         "Content-Type: multipart/mixed; boundary=in\r\n\r\n" + multipart},
        {"message/rfc822 keeps its 8bit",
         "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + inner,
         "C.UTF-8",
         "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + inner},
        {"a multipart keeps its binary, trimmed and in lower case",
         "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding:  BINARY "
         "\r\n\r\n" +
             multipart,
         "C.UTF-8",
         "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
             multipart},
        {"a multipart's 7bit is no Content-Transfer-Encoding",
         "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
             multipart,
         "C.UTF-8",
         "Content-Type: multipart/mixed; boundary=in\r\n\r\n" + multipart},
        {"a multipart's base64, which it cannot be in, is no Content-Transfer-Encoding",
         "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             multipart,
         "C.UTF-8",
         "Content-Type: multipart/mixed; boundary=in\r\n\r\n" + multipart},
        {"message/global without a transfer encoding",
         "Content-Type: message/global\r\n\r\n" + inner,
         "C.UTF-8",
         "Content-Type: message/global\r\n\r\n" + inner},
        {"text without a header block is the content",
         "Dear Bob:\r\nthese lines are text\r\n\r\nnot headers\r\n",
         "C.UTF-8",
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
         "Dear Bob:\r\nthese lines are text\r\n\r\nnot headers\r\n"},
        {"text without an empty line is the content",
         "one: line\r\nanother line",
         "C.UTF-8",
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
         "one: line\r\nanother line"},
        {"empty plaintext",
         "",
         "C.UTF-8",
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run = runOn(c.entity, {}, kHeaders, c.locale);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, kHeaders + c.out);
    }
}

std::string nestedMultipart(int levels) {
    return testsupport::nestedMultipart(levels, kText);
}

TEST(Assembly, NothingWrittenWhenProducingFails) {
    struct Case {
        std::string name;
        std::string entity;
        Bytes after;
        testsupport::Stdout mode;
        std::string report;  // empty: any one line
    };

    const std::vector<Case> cases = {
        {"unknown transfer encoding",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: x-foo\r\n\r\nhello\r\n",
         {},
         testsupport::Stdout::Pipe,
         "io error: Unknown encoding: x-foo"},
        {"undecodable base64: the report does not quote the plaintext",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "QQ=QUJD\r\n",
         {},
         testsupport::Stdout::Pipe,
         "io error: BASE64Decoder: Error in encoded stream: found valid base64 character after a "
         "padding character (=)"},
        {"undecodable base64 behind a large binary start",
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             test::base64(Bytes(3 << 20, 0x80)) + "\r\nQQ=QUJD\r\n",
         {},
         testsupport::Stdout::Pipe,
         "io error: BASE64Decoder: Error in encoded stream: found valid base64 character after a "
         "padding character (=)"},
        {"multipart without its start boundary",
         "Content-Type: multipart/mixed; boundary=zz\r\n\r\nno parts\r\n",
         {},
         testsupport::Stdout::Pipe,
         ""},
        {"multipart nested too deeply",
         nestedMultipart(65),
         {},
         testsupport::Stdout::Pipe,
         "mime error: multipart nested too deeply: more than 64 levels"},
        {"unparsable entity type",
         "Content-Type: text\r\n\r\nhello\r\n",
         {},
         testsupport::Stdout::Pipe,
         ""},
        {"standard output full, plain result", kText, {}, testsupport::Stdout::DevFull, ""},
        {"standard output full, signed result",
         kText,
         signatures({8}),
         testsupport::Stdout::DevFull,
         ""},
        {"standard output closed", kText, {}, testsupport::Stdout::Closed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run = runOn(c.entity, c.after, kHeaders, "C.UTF-8", c.mode);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out.size() << " octets written";
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        if (!c.report.empty()) {
            EXPECT_EQ(run.err, c.report + "\n");
        }
    }
    // Deep, but within the bound.
    testsupport::FilterRun run = runOn(nestedMultipart(64));
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
