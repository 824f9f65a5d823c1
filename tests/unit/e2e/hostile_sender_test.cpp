// What anyone who can send mail to the user can throw at the filter, most of it without a key:
// a boundary scan made to cost the product of two lengths, and sender text meant to forge or
// flood the failure report. Each runs the real binary and checks status, output and report.
#include "platform/core/failure.h"
#include "support/message_builder.h"
#include "support/output_checks.h"
#include "support/packet_builder.h"
#include "support/run_filter.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testsupport::FilterRun;

const std::filesystem::path kHostile =
    std::filesystem::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data" / "hostile";

const std::string kEntity = "Content-Type: text/plain\r\n\r\nhello\r\n";

std::string report(platform::FailureKind kind, std::string_view message) {
    return std::string(platform::kindName(kind)) + ": " + std::string(message) + "\n";
}

// A multipart/encrypted message that needs no key: recognition fails or declines it.
std::string unkeyedMessage(const std::string& outerType, const std::string& dataPartHeaders) {
    return "Content-Type: " + outerType +
           "\r\n\r\n--b\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\n" +
           dataPartHeaders + "\r\n-----BEGIN PGP MESSAGE-----\r\n\r\n--b--\r\n";
}

const std::string kPgpMime =
    "multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=b";

// A boundary of 10 000 dashes over a preamble line of a mebibyte of dashes: a delimiter search
// that restarted one octet after each hit inside that line ran for minutes.
TEST(HostileSender, LongBoundaryOverALongPreambleLine) {
    const std::string boundary(10000, '-');
    std::string input = test::encryptedMessage(test::literalPacket(test::bytes(kEntity)));
    input = testsupport::replaceAll(input, "xYzZY", boundary);
    std::size_t bodyStart = input.find("\r\n\r\n") + 4;
    input.insert(bodyStart, "x" + std::string(1u << 20, '-') + "\r\n");

    FilterRun run = test::runWithKeyring(test::rsaRing(), input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\r\n\r\nhello\r\n"), std::string::npos);
}

// Sender text in a report: control octets as \xhh, each carried text cut at 256 octets, so
// the report stays one line per failure and short; a plain token is shown as it is.
TEST(HostileSender, ReportsCarrySenderTextClean) {
    using platform::FailureKind;

    struct Case {
        const char* name;
        std::string input;
        std::string err;
    };

    const std::vector<Case> cases = {
        {"escape in the outer Content-Type",
         "Content-Type: text/\x1b[2J\r\n\r\nbody\r\n",
         report(FailureKind::MimeParse, "Expected MIME subtype, got \\x1b")},
        {"line break in the data part's encoding",
         unkeyedMessage(kPgpMime, "Content-Transfer-Encoding: \"a\r\n b\x1b\"\r\n"),
         report(FailureKind::Io, "Unknown encoding: \"a\\x0d\\x0a b\\x1b\"")},
        {"a 100 000-octet encoding name",
         unkeyedMessage(kPgpMime,
                        "Content-Transfer-Encoding: " + std::string(100000, 'x') + "\r\n"),
         report(FailureKind::Io, "Unknown encoding: " + std::string(256, 'x') + "...")},
        {"a plain token as today",
         unkeyedMessage(kPgpMime, "Content-Transfer-Encoding: x-gzip\r\n"),
         report(FailureKind::Io, "Unknown encoding: x-gzip")},
        {"escape in the decrypted Content-Type",
         test::encryptedMessage(
             test::literalPacket(test::bytes("Content-Type: text/plain; a=\x1b\r\n\r\nhi\r\n"))),
         report(FailureKind::MimeParse, "Expected parameter value, got \"\\x1b\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRun run = test::runWithKeyring(test::rsaRing(), c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// The filter on `input` with the RSA ring and the further environment entries `environment`.
FilterRun runWith(const std::string& input, const std::vector<std::string>& environment) {
    test::Home home(test::rsaRing());
    testsupport::FilterRequest request;
    request.home = home.path();
    request.input = input;
    request.environment = environment;
    return testsupport::runFilter(request);
}

// A path in a report is carried text too: a HOME with an escape and of 300 octets gives a
// report of one short line.
TEST(HostileSender, ReportsCarryAPathClean) {
    const std::string name(150, 'a');  // two components, each short enough to be looked up
    testsupport::FilterRequest request;
    request.home = "/nonexistent\x1b/" + name + "/" + name;
    request.input = test::encryptedMessage(test::literalPacket(test::bytes(kEntity)));
    FilterRun run = testsupport::runFilter(request);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              report(platform::FailureKind::Io,
                     "/nonexistent\\x1b/" + name + "/" + std::string(91, 'a') +
                         "...: No such file or directory"));
}

// A few hundred octets that inflate to 256 MiB (BZip2) or 64 MiB (ZLIB inside ZLIB) stop at the
// plaintext ceiling with a report, and nothing is written.
TEST(HostileSender, DecompressionBombsStopAtTheCeiling) {
    for (const char* bomb : {"bomb-bzip2.pgp", "bomb-zlib2.pgp"}) {
        SCOPED_TRACE(bomb);
        test::Bytes payload = test::bytes(testsupport::readFile(kHostile / bomb));
        FilterRun run = runWith(test::encryptedMessage(payload), {"MAILUNSEAL_MAX_PLAINTEXT=1M"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  report(platform::FailureKind::OpenPgp, "decrypted data exceeds 1048576 octets"));
    }
}

// The small bombs of bench/bombs.sh under the built-in limits: 150 000 ten-octet parts, plain and
// signed, and 99 nested multiparts fail with the limit they pass; 100 000 one-octet chunks stay
// below theirs and decrypt (each from a few hundred octets of ZLIB inside ZLIB).
TEST(HostileSender, StructureBombsFailAtTheirLimits) {
    using platform::FailureKind;

    const struct {
        const char* bomb;
        std::string err;
    } cases[] = {
        {"bomb-small-parts.pgp",
         report(FailureKind::Mime, "too many body parts: more than 100000")},
        {"bomb-small-parts-signed.pgp",
         report(FailureKind::Mime, "too many body parts: more than 100000")},
        {"bomb-small-nested.pgp",
         report(FailureKind::Mime, "multipart nested too deeply: more than 64 levels")},
        {"bomb-small-chunks.pgp", ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.bomb);
        test::Bytes payload = test::bytes(testsupport::readFile(kHostile / c.bomb));
        FilterRun run = test::runWithKeyring(test::rsaRing(), test::encryptedMessage(payload));
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err);
        if (!c.err.empty()) {
            EXPECT_EQ(run.out, "");
        }
    }
}

// The ceiling counts the joined literal data: a plaintext of exactly the ceiling decrypts, one
// octet more does not; the setting takes K, M and G, and anything else is reported.
TEST(HostileSender, PlaintextCeilingSetting) {
    using platform::FailureKind;
    const std::string input = test::encryptedMessage(test::concat(
        {test::literalPacket(test::bytes(kEntity)), test::literalPacket(test::bytes("x"))}));
    const std::string size = std::to_string(kEntity.size() + 1);

    struct Case {
        const char* name;
        std::vector<std::string> environment;
        int status;
        std::string err;
    };

    const std::vector<Case> cases = {
        {"default", {}, 0, ""},
        {"empty setting: the default", {"MAILUNSEAL_MAX_PLAINTEXT="}, 0, ""},
        {"exactly the plaintext", {"MAILUNSEAL_MAX_PLAINTEXT=" + size}, 0, ""},
        {"in K", {"MAILUNSEAL_MAX_PLAINTEXT=1k"}, 0, ""},
        {"one octet short",
         {"MAILUNSEAL_MAX_PLAINTEXT=" + std::to_string(kEntity.size())},
         1,
         report(FailureKind::OpenPgp,
                "decrypted data exceeds " + std::to_string(kEntity.size()) + " octets")},
        {"zero",
         {"MAILUNSEAL_MAX_PLAINTEXT=0"},
         1,
         report(FailureKind::OpenPgp, "decrypted data exceeds 0 octets")},
        {"not a size",
         {"MAILUNSEAL_MAX_PLAINTEXT=12X"},
         1,
         report(FailureKind::Io, "MAILUNSEAL_MAX_PLAINTEXT is not a size: 12X")},
        {"too large",
         {"MAILUNSEAL_MAX_PLAINTEXT=99999999999999999999G"},
         1,
         report(FailureKind::Io, "MAILUNSEAL_MAX_PLAINTEXT is not a size: 99999999999999999999G")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRun run = runWith(input, c.environment);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (c.status == 0) {
            EXPECT_NE(run.out.find("\r\n\r\nhello\r\nx"), std::string::npos);
        } else {
            EXPECT_EQ(run.out, "");
        }
    }
    // A setting that is not a size is a set-up failure like a broken keyring: plain mail,
    // looked at first, ends silently whatever it says.
    FilterRun plain = runWith("Subject: plain\r\n\r\nhello\r\n", {"MAILUNSEAL_MAX_PLAINTEXT=12X"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "");
}

// A signature packet of a mebibyte is carried on; past that it is refused before it is held,
// whatever its length form. A packet that declines the message (tags 60 to 63, and session key
// packets, key rings and a public subkey, which have no place in a payload) does so without its
// body being read: one that declares 4 GiB and holds ten octets is declined, not read to its cut.
TEST(HostileSender, SignatureCeilingAndUnusedBodies) {
    using platform::FailureKind;
    const test::Bytes literal = test::literalPacket(test::bytes(kEntity));
    auto signatureBody = [](std::size_t size) {
        test::Bytes body = test::signatureV4Body(0, 1, 8, {}, {}, {});
        body.resize(size, 0x00);  // the signature values are carried unparsed
        return body;
    };
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    auto declared4GiB = [](std::uint8_t tag) {
        return test::concat({{static_cast<std::uint8_t>(0xC0 | tag), 0xFF, 0xFF, 0xFF, 0xFF, 0xF0},
                             test::Bytes(10, 0x00)});
    };

    // Empty padding packets (RFC 9580 §5.14), two octets each.
    auto paddings = [](std::size_t count) {
        test::Bytes out;
        for (std::size_t i = 0; i < count; ++i) {
            out.insert(out.end(), {0xD5, 0x00});
        }
        return out;
    };

    struct Case {
        const char* name;
        test::Bytes payload;
        int status;
        std::string err;
    };

    const std::vector<Case> cases = {
        {"a signature of 1 MiB",
         test::concat({literal, test::packet(2, signatureBody(kMiB))}),
         0,
         ""},
        {"a signature of 2 MiB",
         test::concat({literal, test::packet(2, signatureBody(2 * kMiB))}),
         1,
         report(FailureKind::OpenPgp, "signature packet too large: 2097152 octets")},
        {"a signature of partial lengths past 1 MiB",
         test::concat({literal, test::partialPacket(2, signatureBody(kMiB + 1), {20})}),
         1,
         report(FailureKind::OpenPgp, "signature packet too large: more than 1048576 octets")},
        {"signatures of 1 MiB together",
         test::concat({literal,
                       test::packet(2, signatureBody(kMiB / 2)),
                       test::packet(2, signatureBody(kMiB / 2))}),
         0,
         ""},
        {"signatures past 1 MiB together",
         test::concat({literal,
                       test::packet(2, signatureBody(kMiB / 2)),
                       test::packet(2, signatureBody(kMiB / 2 + 1))}),
         1,
         report(FailureKind::OpenPgp, "signature packet too large: more than 1048576 octets")},
        {"signatures past 1 MiB together, in and out of compressed data",
         test::concat(
             {test::packet(2, signatureBody(kMiB / 2 + 1)),
              test::compressedPacket(1,
                                     test::storedDeflate(test::concat(
                                         {literal, test::packet(2, signatureBody(kMiB / 2))})))}),
         1,
         report(FailureKind::OpenPgp, "signature packet too large: more than 1048576 octets")},
        {"65 536 packets in all: compressed data, literal data, a signature and padding",
         test::compressedPacket(
             1,
             test::storedDeflate(
                 test::concat({literal, test::packet(2, signatureBody(100)), paddings(65533)}))),
         0,
         ""},
        {"one packet more",
         test::compressedPacket(
             1,
             test::storedDeflate(
                 test::concat({literal, test::packet(2, signatureBody(100)), paddings(65534)}))),
         1,
         report(FailureKind::OpenPgp, "too many packets in the decrypted data: more than 65536")},
        {"tag 60 declaring 4 GiB", test::concat({literal, declared4GiB(60)}), 1, ""},
        {"a secret key declaring 4 GiB", test::concat({literal, declared4GiB(5)}), 1, ""},
        {"a public key declaring 4 GiB", test::concat({literal, declared4GiB(6)}), 1, ""},
        {"a public subkey declaring 4 GiB", test::concat({literal, declared4GiB(14)}), 1, ""},
        {"a session key packet declaring 4 GiB", test::concat({literal, declared4GiB(1)}), 1, ""},
        {"a secret key declaring 4 GiB inside compressed data",
         test::compressedPacket(1, test::storedDeflate(test::concat({literal, declared4GiB(5)}))),
         1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRun run = test::runWithKeyring(test::rsaRing(), test::encryptedMessage(c.payload));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (c.status == 0) {
            EXPECT_NE(run.out.find("multipart/signed"), std::string::npos);
        } else {
            EXPECT_EQ(run.out, "");
        }
    }
}

// OpenPGP.js's message to its v4 X25519 key (a version 3 entry, SEIPD version 1) with the
// entry's clear cipher octet changed: that octet sits outside the key wrap (RFC 9580 §5.1.6),
// so anyone can change it, and 0 once made the encrypted body the payload, unencrypted and
// unchecked. Only AES may stand there; the rest is refused before the key is used.
TEST(HostileSender, X25519EntryNamingACipherOtherThanAes) {
    const std::filesystem::path producers =
        std::filesystem::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data" / "producers";
    const std::string message =
        testsupport::readFile(producers / "openpgpjs-v4-x25519-seipdv1" / "message.eml");
    const std::size_t begin = message.find("-----BEGIN PGP MESSAGE-----");
    const std::size_t body = message.find("\n\n", begin) + 2;
    const std::size_t checksum = message.find("\n=", body);
    ASSERT_NE(checksum, std::string::npos);
    const test::Bytes data = test::bytes(
        testsupport::decodeBase64(std::string_view(message).substr(body, checksum - body)));
    // A new-format tag 1 packet of one-octet length: version 3, key ID, algorithm 25, the
    // 32-octet ephemeral key, the length octet, then the clear cipher octet.
    constexpr std::size_t kClearCipher = 2 + 1 + 8 + 1 + 32 + 1;
    ASSERT_GT(data.size(), kClearCipher);
    ASSERT_EQ(data[0], 0xC1);
    ASSERT_EQ(data[2], 3);
    ASSERT_EQ(data[11], 25);
    ASSERT_EQ(data[kClearCipher], 9);
    const test::Bytes keyring = test::bytes(
        testsupport::readFile(producers / "keyrings" / "openpgpjs-v4-x25519-seipdv1.gpg"));

    for (std::uint8_t cipher : {9, 0, 2, 10, 13}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        test::Bytes changed = data;
        changed[kClearCipher] = cipher;
        FilterRun run = test::runWithKeyring(keyring, test::pgpMimeMessage(test::armor(changed)));
        if (cipher == 9) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  report(platform::FailureKind::OpenPgp,
                         "cipher of an X25519 or X448 session key is not AES: " +
                             std::to_string(cipher)));
    }
}

}  // namespace
