// The filter binary over the real-world PGP/MIME corpus (MAILUNSEAL_CORPUS, by default the
// corpus beside the source tree): one test per line of cases.tsv, checking exit status, standard
// error, the header block (the protected Subject of the five cases that declare one included),
// the content of unsigned results and the parts of signed ones.
#include "support/output_checks.h"
#include "support/run_filter.h"
#include "support/signed_result.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::equalsIgnoreCase;
using testsupport::HeaderField;
using testsupport::SplitMessage;
using testsupport::startsWithIgnoreCase;

fs::path corpusDir() {
    const char* configured = std::getenv("MAILUNSEAL_CORPUS");
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    return fs::path(MAILUNSEAL_SOURCE_DIR) / ".." / "shared" / "corpus";
}

struct CorpusCase {
    std::string name;
    std::string expect;  // ok, fail-report, fail-silent
    bool isSigned = false;
    std::string micalg;
    std::string plaintext;  // mime-entity, no-header-block, -
};

std::vector<CorpusCase> loadCases() {
    std::vector<CorpusCase> cases;
    fs::path tsv = corpusDir() / "cases.tsv";
    if (!fs::exists(tsv)) {
        return cases;
    }
    std::istringstream lines(testsupport::readFile(tsv));
    std::string line;
    std::getline(lines, line);  // column names
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> cols;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            cols.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        cols.resize(6);
        cases.push_back({cols[0], cols[1], cols[2] == "yes", cols[3], cols[5]});
    }
    return cases;
}

// The unsigned results as the corpus README tabulates them; "<locale>" is the charset of
// C.UTF-8, and an empty transfer encoding means that none may be written.
struct Unsigned {
    std::string contentType;
    std::string transferEncoding;
};

const std::map<std::string, Unsigned>& unsignedTable() {
    static const std::map<std::string, Unsigned> table = [] {
        std::map<std::string, Unsigned> t;
        t["notmuch-rsa1024-aes256-zlib"] = {"text/plain; charset=us-ascii", "7bit"};
        t["notmuch-ed25519-cv25519-keyring"] = {"text/plain; charset=us-ascii", "7bit"};
        t["rnp-cli-html-zip"] = {"text/html; charset=utf-8", "7bit"};
        t["gnupg-aead-ocb"] = {"text/html; charset=utf-8", "7bit"};
        for (const char* name : {"alot-rfc822-attachment-2rcpt",
                                 "kmail413-signed-attachment",
                                 "enigmail16-icedove24",
                                 "thunderbird78-rnp-uncompressed",
                                 "gpgol-outlook-3rcpt",
                                 "thunderbird83-bob-signed-2rcpt",
                                 "thunderbird-nonascii-ecdh-first"}) {
            t[name] = {"", ""};  // the entity's own multipart type
        }
        for (const char* name : {"rnp-hidden-rsa-then-elgamal",
                                 "gnupg-two-hidden-recipients",
                                 "rnp-3pkesk-2skesk",
                                 "gnupg-hidden-rsa-named-ecdh",
                                 "pgpy-rsa-cast5-zlib",
                                 "pgpy-rsa-elgamal-skesk-aes128",
                                 "pgpy-elgamal2048-cast5-zlib",
                                 "rnp-aead-eax",
                                 "pgpy-idea-cipher",
                                 "gmime-elgamal2048-inline",
                                 "rnp-marker-signed",
                                 "gnupg-eddsa-and-rsa-signatures"}) {
            t[name] = {"text/plain; charset=us-ascii", "7bit"};
        }
        for (const char* name : {"gnupg1-elgamal-3des-zlib",
                                 "openkeychain-empty-passphrase-key",
                                 "openkeychain-nist-p256-ecdh",
                                 "rnp-128k-dsa-signed",
                                 "enigmail-macgpg2-sha512-inline"}) {
            t[name] = {"text/plain; charset=<locale>", "quoted-printable"};
        }
        // Signatures left out: the unsigned result of what they signed.
        t["kmail46-encrypted-signed-2rcpt"] = {"text/plain; charset=\"us-ascii\"", "7bit"};
        t["gnupg1-elgamal-3des-v3sig-sha1"] = {"text/plain; charset=<locale>", "base64"};
        return t;
    }();
    return table;
}

// The signed cases whose signer's key is in the case's own keyring: their results must verify
// in gpg and notmuch.
const std::set<std::string>& verifiableWithOwnKeyring() {
    static const std::set<std::string> cases = {"thunderbird-autocrypt-gossip-signed"};
    return cases;
}

// The signed cases whose signer's key is in no keyring but the message's own Autocrypt header
// (its keydata attribute, base64 of the binary key, RFC 4648 section 4): the same holds.
const std::set<std::string>& verifiableWithAutocryptKey() {
    static const std::set<std::string> cases = {"thunderbird52-aes128-signed-text"};
    return cases;
}

// The keydata of the message's Autocrypt header, written as an ASCII-armored key block (the
// same base64 between armor lines, which gpg --import reads without a checksum line).
void writeAutocryptKey(const SplitMessage& message, const fs::path& to) {
    for (const HeaderField& field : message.fields) {
        if (!equalsIgnoreCase(field.name, "Autocrypt")) {
            continue;
        }
        std::size_t at = field.text.find("keydata=");
        ASSERT_NE(at, std::string::npos) << field.text;
        std::string base64;
        for (char c : field.text.substr(at + 8)) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                base64.push_back(c);
            }
        }
        std::string armored = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n";
        for (std::size_t i = 0; i < base64.size(); i += 64) {
            armored += base64.substr(i, 64) + "\n";
        }
        testsupport::writeFile(to, armored + "-----END PGP PUBLIC KEY BLOCK-----\n");
        return;
    }
    FAIL() << "no Autocrypt header";
}

// Failure messages that the corpus MANIFEST fixes (the text after the kind name and ": ").
const std::map<std::string, std::string>& fixedFailureMessages() {
    static const std::map<std::string, std::string> messages = {
        {"neg-nomdc-cast5-html-gnupg-rfc2440", "message is not integrity protected"},
        {"neg-nomdc-aes256-rnp", "message is not integrity protected"},
        {"neg-nomdc-cast5-pgpy", "message is not integrity protected"},
    };
    return messages;
}

// The cases whose decrypted entity declares protected headers, with the Subject of that section
// that the result carries instead of the input's (the README's "Protected Subject").
const std::map<std::string, std::string>& protectedSubjects() {
    static const std::map<std::string, std::string> subjects = {
        {"thunderbird52-aes128-signed-text", "enc+signed"},
        {"thunderbird-autocrypt-gossip-signed", "Compose Signed Encrypted Message"},
        {"thunderbird78-rnp-uncompressed", "Encrypted and Signed with unittest key"},
        {"thunderbird83-bob-signed-2rcpt", "Signed Encrypted"},
        {"thunderbird-nonascii-ecdh-first", "=?UTF-8?B?UmU6IGtvZCBibMOl?="},
    };
    return subjects;
}

const char kLocaleCharset[] = "utf-8";

bool isAscii(const std::string& data) {
    std::size_t line = 0;
    for (char ch : data) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n') {
            line = 0;
            continue;
        }
        if (++line > 998 || !(c == '\t' || (c >= 0x20 && c <= 0x7E))) {
            return false;
        }
    }
    return true;
}

std::size_t asciiCount(const std::string& data) {
    std::size_t n = 0;
    for (char ch : data) {
        auto c = static_cast<unsigned char>(ch);
        n += (c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E)) ? 1 : 0;
    }
    return n;
}

// The README's test for a header block at the start of expected.bin.
bool beginsWithHeaderBlock(const std::string& data) {
    static const std::regex kField("^[!-9;-~]+:.*$");
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            return false;  // no empty line
        }
        std::string line = data.substr(pos, end - pos);
        if (line.empty()) {
            return true;
        }
        bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation && !std::regex_match(line, kField)) {
            return false;
        }
        pos = end + 1 +
              ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 1 : 0);
    }
    return false;
}

std::string crlf(std::string text) {  // a field's text, its continuation joins as CR LF
    return testsupport::crlfLineBreaks(text);
}

// The header fields the output must have, derived from the input: content fields replaced by
// placeholders ("" text) that the new Content-Type and Content-Transfer-Encoding may take,
// MIME-Version "1.0" behind the input's name, Message-ID kept once, and a protected Subject in
// the place of the first Subject (later ones gone) or at the end of the input's fields.
struct ExpectedField {
    std::string name;
    std::string text;  // exact text, or empty for a field checked on its own
};

std::vector<ExpectedField> expectedHeader(const SplitMessage& input,
                                          bool withCte,
                                          const std::optional<std::string>& protectedSubject) {
    std::vector<ExpectedField> fields;
    bool typeDone = false, cteDone = false, versionDone = false, idDone = false;
    bool subjectDone = false;
    for (const HeaderField& f : input.fields) {
        if (startsWithIgnoreCase(f.name, "content-")) {
            if (!typeDone && equalsIgnoreCase(f.name, "content-type")) {
                fields.push_back({"Content-Type", ""});
                typeDone = true;
            } else if (withCte && !cteDone &&
                       equalsIgnoreCase(f.name, "content-transfer-encoding")) {
                fields.push_back({"Content-Transfer-Encoding", ""});
                cteDone = true;
            }
            continue;
        }
        if (protectedSubject && equalsIgnoreCase(f.name, "subject")) {
            if (!subjectDone) {
                fields.push_back({"Subject", "Subject: " + *protectedSubject});
                subjectDone = true;
            }
            continue;
        }
        bool version = equalsIgnoreCase(f.name, "mime-version");
        bool id = equalsIgnoreCase(f.name, "message-id");
        if ((version && versionDone) || (id && idDone)) {
            continue;  // setting a header drops its later entries
        }
        std::string text = crlf(f.text);
        if (version || id) {
            std::string prefix = f.text.substr(0, f.text.find(':') + 1);
            text = prefix + " " + (version ? std::string("1.0") : crlf(testsupport::fieldValue(f)));
            (version ? versionDone : idDone) = true;
        }
        fields.push_back({f.name, text});
    }
    if (protectedSubject && !subjectDone) {
        fields.push_back({"Subject", "Subject: " + *protectedSubject});
    }
    if (withCte && !cteDone) {
        fields.push_back({"Content-Transfer-Encoding", ""});
    }
    if (!versionDone) {
        fields.push_back({"MIME-Version", "MIME-Version: 1.0"});
    }
    return fields;
}

std::string transferDecode(const std::string& body, const std::string& encoding) {
    if (equalsIgnoreCase(encoding, "base64")) {
        return testsupport::decodeBase64(body);
    }
    if (equalsIgnoreCase(encoding, "quoted-printable")) {
        return testsupport::decodeQuotedPrintable(body);
    }
    return body;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.name;
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

TEST(CorpusPresence, CorpusIsThere) {
    if (!fs::exists(corpusDir() / "cases.tsv")) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "corpus not found at " << corpusDir() << " (set MAILUNSEAL_CORPUS)";
        }
        GTEST_SKIP() << "corpus not found at " << corpusDir() << " (set MAILUNSEAL_CORPUS)";
    }
    EXPECT_FALSE(loadCases().empty());
}

void checkSigned(const CorpusCase& c,
                 const SplitMessage& out,
                 const std::string& type,
                 const std::string& plaintext) {
    static const std::regex kType(
        "multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"([^\"]*)\"; "
        "\r\n\tboundary=\"(----=_Part_[0-9]+_-?[0-9]+\\.[0-9]+)\"");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(type, match, kType)) << "Content-Type: " << type;
    EXPECT_EQ(match[1].str(), c.micalg);
    std::string boundary = match[2].str();

    const std::string& body = out.body;
    std::string delimiter = "--" + boundary + "\r\n";
    ASSERT_EQ(body.compare(0, delimiter.size(), delimiter), 0) << "no delimiter line first";
    std::size_t second = body.find("\r\n" + delimiter, delimiter.size());
    ASSERT_NE(second, std::string::npos) << "no second delimiter line";

    // The first part: the entity's header lines with CR LF, an empty line, its body unchanged.
    std::string first;
    if (c.plaintext == "mime-entity") {
        SplitMessage entity = testsupport::splitMessage(plaintext);
        for (const HeaderField& f : entity.fields) {
            first += crlf(f.text) + "\r\n";
        }
        first += "\r\n" + entity.body;
    } else {
        first = "\r\n" + plaintext;
    }
    EXPECT_TRUE(body.compare(delimiter.size(), second - delimiter.size(), first) == 0)
        << "the first part differs from the decrypted entity";

    std::string secondPart = body.substr(second + 2 + delimiter.size());
    const std::string head =
        "Content-Type: application/pgp-signature\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    ASSERT_EQ(secondPart.compare(0, head.size(), head), 0) << "signature part headers";
    ASSERT_GE(secondPart.size(), head.size() + tail.size());
    ASSERT_EQ(secondPart.compare(secondPart.size() - tail.size(), tail.size(), tail), 0)
        << "the output does not end with the close delimiter";
    std::string block =
        secondPart.substr(head.size(), secondPart.size() - head.size() - tail.size());

    std::string octets;
    ASSERT_TRUE(testsupport::dearmorSignatureBlock(block, octets));
    std::vector<std::string> written;
    ASSERT_TRUE(testsupport::signaturePacketBodies(octets, true, written));
    std::vector<std::string> expected;
    ASSERT_TRUE(testsupport::signaturePacketBodies(
        testsupport::readFile(corpusDir() / c.name / "signatures.bin"), false, expected));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "signature packet bodies differ";
}

void checkUnsigned(const CorpusCase& c,
                   const SplitMessage& out,
                   const std::string& type,
                   const std::optional<std::string>& cte,
                   const std::string& plaintext) {
    std::string t = "text/plain";
    std::string e;
    std::string b = plaintext;
    if (c.plaintext == "mime-entity") {
        SplitMessage entity = testsupport::splitMessage(plaintext);
        b = entity.body;
        bool typeSeen = false, cteSeen = false;
        for (const HeaderField& f : entity.fields) {
            if (!typeSeen && equalsIgnoreCase(f.name, "content-type")) {
                t = crlf(testsupport::fieldValue(f));
                typeSeen = true;
            }
            if (!cteSeen && equalsIgnoreCase(f.name, "content-transfer-encoding")) {
                e = testsupport::fieldValue(f);
                while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) {
                    e.pop_back();
                }
                cteSeen = true;
            }
        }
    }
    auto table = unsignedTable().find(c.name);
    ASSERT_NE(table, unsignedTable().end()) << "case missing from the table";

    if (startsWithIgnoreCase(t, "multipart/") || startsWithIgnoreCase(t, "message/")) {
        EXPECT_EQ(type, t);
        EXPECT_EQ(table->second.contentType, "");
        // The entity's own 8bit or binary stays, in lower case; anything else is not written.
        std::optional<std::string> kept;
        for (const char* label : {"8bit", "binary"}) {
            if (equalsIgnoreCase(e, label)) {
                kept = label;
            }
        }
        EXPECT_EQ(cte, kept);
        EXPECT_TRUE(out.body == b) << "the multipart body differs";
        return;
    }
    std::string d = transferDecode(b, e);
    bool text = startsWithIgnoreCase(t, "text/");
    std::string encoding = isAscii(d)                                           ? "7bit"
                           : (text && asciiCount(d) > d.size() - asciiCount(d)) ? "quoted-printable"
                                                                                : "base64";
    EXPECT_EQ(encoding, table->second.transferEncoding) << "the rule and the README disagree";
    ASSERT_TRUE(cte.has_value()) << "no Content-Transfer-Encoding";
    EXPECT_EQ(*cte, encoding);

    static const std::regex kCharset(";\\s*charset\\s*=", std::regex::icase);
    std::string expectedType = t;
    if (text && !std::regex_search(t, kCharset)) {
        expectedType = t + "; charset=" + (encoding == "7bit" ? "us-ascii" : kLocaleCharset);
    }
    std::string tableType =
        testsupport::replaceAll(table->second.contentType, "<locale>", kLocaleCharset);
    EXPECT_TRUE(equalsIgnoreCase(expectedType, tableType)) << expectedType << " / " << tableType;
    // The charset's letter case is free; the rest of the type is written as the rules say.
    EXPECT_TRUE(equalsIgnoreCase(type, expectedType)) << "Content-Type: " << type;
    EXPECT_EQ(type.substr(0, t.size()), t);

    if (encoding == "7bit") {
        EXPECT_TRUE(out.body == d) << "the 7bit content differs";
    } else if (encoding == "base64") {
        EXPECT_TRUE(testsupport::decodeBase64(out.body) == d) << "the base64 content differs";
    } else {
        EXPECT_TRUE(testsupport::decodeQuotedPrintable(out.body) == testsupport::crlfLineBreaks(d))
            << "the quoted-printable content differs";
        std::size_t pos = 0;
        while (pos < out.body.size()) {
            std::size_t end = out.body.find("\r\n", pos);
            std::size_t len = (end == std::string::npos ? out.body.size() : end) - pos;
            EXPECT_LE(len, 76u) << "quoted-printable line longer than 76 characters";
            pos = end == std::string::npos ? out.body.size() : end + 2;
        }
    }
}

TEST_P(Corpus, Case) {
    const CorpusCase& c = GetParam();
    fs::path dir = corpusDir() / c.name;
    testsupport::TempDir home;
    fs::copy(dir / "home", home.path(), fs::copy_options::recursive);
    // The corpus may be read-only; the copy must stay removable for a user who is not root.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    testsupport::FilterRequest request;
    request.home = home.path().string();
    request.locale = "C.UTF-8";
    request.input = testsupport::readFile(dir / "message.eml");
    testsupport::FilterRun run = testsupport::runFilter(request);

    if (c.expect == "fail-silent") {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        return;
    }
    if (c.expect == "fail-report") {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty()) << "no failure report";
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not exactly one line: " << run.err;
        auto fixed = fixedFailureMessages().find(c.name);
        std::size_t colon = run.err.find(": ");
        std::string said = colon == std::string::npos ? "" : run.err.substr(colon + 2);
        if (fixed != fixedFailureMessages().end()) {
            EXPECT_EQ(said, fixed->second + "\n");
        } else if (c.name == "neg-passphrase-protected-key") {
            EXPECT_EQ(said.rfind("checksum mismatch at ", 0), 0u) << run.err;
        }
        return;
    }
    ASSERT_EQ(c.expect, "ok");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    if (run.status != 0) {
        return;
    }

    std::string plaintext = testsupport::readFile(dir / "expected.bin");
    EXPECT_EQ(beginsWithHeaderBlock(plaintext), c.plaintext == "mime-entity")
        << "cases.tsv and expected.bin disagree about the header block";

    std::size_t headerEnd = run.out.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << "no empty line after the header block";
    std::string headerBlock = run.out.substr(0, headerEnd + 2);
    EXPECT_EQ(testsupport::crlfLineBreaks(headerBlock), headerBlock)
        << "header lines must end with CR LF";
    SplitMessage out = testsupport::splitMessage(run.out);
    SplitMessage in = testsupport::splitMessage(request.input);

    bool withCte = false;
    std::string type;
    std::optional<std::string> cte;
    for (const HeaderField& f : out.fields) {
        if (equalsIgnoreCase(f.name, "content-type")) {
            EXPECT_TRUE(type.empty()) << "two Content-Type fields";
            type = testsupport::fieldValue(f);
            EXPECT_EQ(f.text.rfind("Content-Type: ", 0), 0u) << f.text;
        } else if (equalsIgnoreCase(f.name, "content-transfer-encoding")) {
            EXPECT_FALSE(cte.has_value()) << "two Content-Transfer-Encoding fields";
            cte = testsupport::fieldValue(f);
            EXPECT_EQ(f.text.rfind("Content-Transfer-Encoding: ", 0), 0u) << f.text;
            withCte = true;
        } else {
            EXPECT_FALSE(startsWithIgnoreCase(f.name, "content-")) << "left over: " << f.text;
        }
    }
    // Where every field must stand, and the text of each non-content field.
    std::optional<std::string> protectedSubject;
    if (auto found = protectedSubjects().find(c.name); found != protectedSubjects().end()) {
        protectedSubject = found->second;
    }
    std::vector<ExpectedField> expected = expectedHeader(in, withCte, protectedSubject);
    std::vector<std::string> names, wantNames;
    for (const HeaderField& f : out.fields) {
        names.push_back(f.name);
    }
    for (const ExpectedField& f : expected) {
        wantNames.push_back(f.name);
    }
    ASSERT_EQ(names.size(), wantNames.size()) << "header fields differ in number";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(equalsIgnoreCase(names[i], wantNames[i])) << names[i] << " / " << wantNames[i];
        if (!expected[i].text.empty()) {
            EXPECT_EQ(out.fields[i].text, expected[i].text);
        }
    }

    if (c.isSigned) {
        EXPECT_FALSE(cte.has_value()) << "a signed result has no Content-Transfer-Encoding";
        checkSigned(c, out, type, plaintext);
        if (verifiableWithOwnKeyring().count(c.name) != 0) {
            fs::path keyring = dir / "home" / ".gnupg" / "secring.gpg";
            testsupport::verifyWithGnupg(run.out, keyring);
            testsupport::verifyWithNotmuch(run.out, keyring);
        }
        if (verifiableWithAutocryptKey().count(c.name) != 0) {
            testsupport::TempDir keys;
            fs::path key = keys.path() / "signer.asc";
            writeAutocryptKey(in, key);
            testsupport::verifyWithGnupg(run.out, key);
            testsupport::verifyWithNotmuch(run.out, key);
        }
    } else {
        checkUnsigned(c, out, type, cte, plaintext);
    }
}

std::string testName(const ::testing::TestParamInfo<CorpusCase>& param) {
    return testsupport::testNameOf(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Corpus, ::testing::ValuesIn(loadCases()), testName);

}  // namespace
