#include "support/signed_result.h"

#include "support/output_checks.h"
#include "support/run_filter.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::size_t countOccurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace

void checkAndReplaceSignature(std::string& out, std::string_view payloadSignatures) {
    const std::string begin = "-----BEGIN PGP SIGNATURE-----\n";
    const std::string end = "-----END PGP SIGNATURE-----\n";
    std::size_t at = out.find(begin);
    std::size_t stop = out.find(end, at == std::string::npos ? 0 : at);
    ASSERT_NE(at, std::string::npos) << "no armored signature block in the output";
    ASSERT_NE(stop, std::string::npos) << "the armored signature block has no tail line";
    stop += end.size();
    std::string octets;
    ASSERT_TRUE(dearmorSignatureBlock(std::string_view(out).substr(at, stop - at), octets));
    std::vector<std::string> written;
    ASSERT_TRUE(signaturePacketBodies(octets, true, written));
    std::vector<std::string> payload;
    ASSERT_TRUE(signaturePacketBodies(payloadSignatures, false, payload));
    EXPECT_EQ(written, payload) << "signature packet bodies differ from the payload's";
    out.replace(at, stop - at, "@SIGNATURE@");
}

namespace {

struct SignedParts {
    std::string firstPart;  // the octets a reader verifies
    std::string signature;  // the armored block
};

// The first part and the armored block of a multipart/signed result, or an assertion failure.
void splitSignedResult(const std::string& out, SignedParts& parts) {
    std::string boundary = findBoundary(out);
    ASSERT_FALSE(boundary.empty());
    SplitMessage message = splitMessage(out);
    const std::string& body = message.body;
    std::string open = "--" + boundary + "\r\n";
    ASSERT_EQ(body.compare(0, open.size(), open), 0);
    std::size_t second = body.find("\r\n" + open, open.size());
    ASSERT_NE(second, std::string::npos);
    std::string signedPart = body.substr(open.size(), second - open.size());
    std::size_t armor = body.find("-----BEGIN PGP SIGNATURE-----", second);
    std::size_t armorEnd = body.find("-----END PGP SIGNATURE-----\n", second);
    ASSERT_NE(armor, std::string::npos);
    ASSERT_NE(armorEnd, std::string::npos);
    parts.firstPart = signedPart;
    parts.signature = body.substr(armor, armorEnd + 28 - armor);
}

}  // namespace

void verifyWithGnupg(const std::string& out, const fs::path& publicKeys) {
    SignedParts parts;
    ASSERT_NO_FATAL_FAILURE(splitSignedResult(out, parts));
    const std::string& signature = parts.signature;
    TempDir gnupg;
    fs::permissions(gnupg.path(), fs::perms::owner_all);
    writeFile(gnupg.path() / "part.eml", parts.firstPart);
    writeFile(gnupg.path() / "part.sig", signature);
    auto gpg = [&](std::vector<std::string> args) {
        FilterRequest request;
        request.binary = "/usr/bin/gpg";
        request.home = gnupg.path().string();
        args.insert(args.begin(), {"--batch", "--no-tty", "--homedir", gnupg.path().string()});
        request.args = std::move(args);
        return runFilter(request);
    };
    FilterRun imported = gpg({"--import", publicKeys.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    FilterRun verified = gpg({"--status-fd",
                              "1",
                              "--verify",
                              (gnupg.path() / "part.sig").string(),
                              (gnupg.path() / "part.eml").string()});
    // What the result promises is that each signature verifies over the first part: VALIDSIG,
    // whatever the signer's key is today. An expired or revoked key makes gpg say EXPKEYSIG or
    // REVKEYSIG in place of GOODSIG (and may set its exit status), but a reader verifying the
    // message years later must still find the signature sound.
    std::string octets;
    ASSERT_TRUE(dearmorSignatureBlock(signature, octets));
    std::vector<std::string> carried;
    ASSERT_TRUE(signaturePacketBodies(octets, true, carried));
    ASSERT_FALSE(carried.empty()) << "a signed result without a signature";
    EXPECT_EQ(countOccurrences(verified.out, "[GNUPG:] VALIDSIG "), carried.size()) << verified.out;
    EXPECT_EQ(verified.out.find("[GNUPG:] BADSIG "), std::string::npos) << verified.out;
    EXPECT_EQ(verified.out.find("[GNUPG:] ERRSIG "), std::string::npos) << verified.out;
}

void verifyWithRnp(const std::string& out, const fs::path& publicKeys) {
    const fs::path rnp = "/usr/bin/rnp";
    if (!fs::exists(rnp)) {
        GTEST_SKIP() << "rnp is not installed";
    }
    SignedParts parts;
    ASSERT_NO_FATAL_FAILURE(splitSignedResult(out, parts));
    TempDir home;
    fs::permissions(home.path(), fs::perms::owner_all);
    writeFile(home.path() / "part.eml", parts.firstPart);
    // rnp verifies a detached signature FILE.sig over FILE.
    writeFile(home.path() / "part.eml.sig", parts.signature);
    FilterRequest request;
    request.binary = rnp.string();
    request.home = home.path().string();
    request.args = {"--homedir",
                    home.path().string(),
                    "--keyfile",
                    publicKeys.string(),
                    "--verify",
                    (home.path() / "part.eml.sig").string()};
    FilterRun verified = runFilter(request);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_NE((verified.out + verified.err).find("Signature(s) verified successfully"),
              std::string::npos)
        << verified.out << verified.err;
}

void verifyWithNotmuch(const std::string& out, const fs::path& publicKeys) {
    const fs::path notmuch = "/usr/bin/notmuch";
    if (!fs::exists(notmuch)) {
        GTEST_SKIP() << "notmuch is not installed";
    }
    TempDir home;
    fs::permissions(home.path(), fs::perms::owner_all);
    const fs::path mail = home.path() / "mail";
    const fs::path gnupg = home.path() / "gnupg";
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::create_directories(mail / sub);
    }
    fs::create_directories(gnupg);
    fs::permissions(gnupg, fs::perms::owner_all);
    writeFile(mail / "cur" / "result:2,", out);
    writeFile(home.path() / "config",
              "[database]\npath=" + mail.string() + "\n[new]\ntags=new\n[user]\nname=Bob\n");
    auto run = [&](const std::string& binary, std::vector<std::string> args) {
        FilterRequest request;
        request.binary = binary;
        request.home = home.path().string();
        request.args = std::move(args);
        request.environment = {"GNUPGHOME=" + gnupg.string(),
                               "NOTMUCH_CONFIG=" + (home.path() / "config").string()};
        return runFilter(request);
    };
    FilterRun imported = run("/usr/bin/gpg", {"--batch", "--import", publicKeys.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    FilterRun indexed = run(notmuch.string(), {"new", "--quiet"});
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    FilterRun shown = run(notmuch.string(), {"show", "--format=sexp", "--verify=true", "*"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The multipart/signed part's status list, one entry a signature, each good (notmuch
    // repeats the list for the message as a whole under :crypto).
    std::size_t list = shown.out.find(":sigstatus (");
    ASSERT_NE(list, std::string::npos) << shown.out;
    std::string statuses = shown.out.substr(list, shown.out.find(":content-type", list) - list);
    std::string octets;
    SignedParts parts;
    ASSERT_NO_FATAL_FAILURE(splitSignedResult(out, parts));
    ASSERT_TRUE(dearmorSignatureBlock(parts.signature, octets));
    std::vector<std::string> carried;
    ASSERT_TRUE(signaturePacketBodies(octets, true, carried));
    // A signer's key that has expired since makes notmuch say "error" with key-expired alone,
    // not "bad": the signature itself is sound, as gpg's VALIDSIG says.
    EXPECT_EQ(countOccurrences(statuses, ":status \"good\"") +
                  countOccurrences(statuses, ":errors (:key-expired t)"),
              carried.size())
        << shown.out;
    EXPECT_EQ(countOccurrences(statuses, ":status \"bad\""), 0u) << shown.out;
}

}  // namespace testsupport
