// The filter binary end to end on messages from real OpenPGP producers (tests/data/producers,
// see tests/data/README.md): elliptic-curve and RFC 9580 keys, AEAD packets. Each case checks
// the exit status, an empty standard error and standard output octet for octet after the
// generated boundary and the armored signature block are replaced by fixed tokens.
#include "support/output_checks.h"
#include "support/run_filter.h"
#include "support/signed_result.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kProducers = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data" / "producers";

enum class Verifier { Gnupg, Rnp };

struct Case {
    std::string name;       // directory under producers/
    std::string keyring;    // file in producers/keyrings/ that becomes HOME/.gnupg/secring.gpg
    std::string signer;     // file in producers/keys/ with which the verifier checks the result's
                            // signature; empty when unsigned or when no verifier here can
    bool declined = false;  // not for these keys: exit 1 with nothing written or reported
    Verifier verifier = Verifier::Gnupg;  // RNP for the hashes GnuPG 2.2 does not know
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (std::string key : {"rsa3072",
                            "future-default",
                            "nistp256",
                            "nistp384",
                            "nistp521",
                            "brainpoolP256r1",
                            "brainpoolP384r1",
                            "brainpoolP512r1"}) {
        std::string keyring = "gnupg-" + key + ".gpg";
        all.push_back({"gnupg-" + key, keyring, ""});
        all.push_back({"gnupg-" + key + "-signed", keyring, "gnupg-" + key + ".pub"});
    }
    for (std::string key : {"future-default", "nistp384"}) {
        std::string keyring = "gnupg-" + key + ".gpg";
        all.push_back({"gnupg-" + key + "-throw-keyids", keyring, ""});
        all.push_back({"gnupg-" + key + "-second-recipient", keyring, ""});
    }
    std::vector<Case> others = {
        {"sq-default", "sq-default.gpg", ""},
        {"sq-default-signed", "sq-default.gpg", "sq-default.pub"},
        // Signed while its key was valid; the key expired on 2024-01-02.
        {"sq-expired-signer-signed", "sq-default.gpg", "sq-expired.pub"},
        // OpenPGP.js: SEIPD v2 (v6 PKESK) unless the case says seipdv1. The signed cases of v6
        // and v4 X25519 keys have no verifier here; OpenPGP.js verifies their expected output
        // (verify-openpgpjs.sh).
        {"openpgpjs-v6-x25519-ocb", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-eax", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-gcm", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-ocb-signed", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-ocb-small-chunks", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-eax-small-chunks", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x25519-gcm-small-chunks", "openpgpjs-v6-x25519.gpg", ""},
        {"openpgpjs-v6-x448-ocb", "openpgpjs-v6-x448.gpg", ""},
        {"openpgpjs-v6-x448-gcm-signed", "openpgpjs-v6-x448.gpg", ""},
        {"openpgpjs-v4-x25519-eax", "openpgpjs-v4-x25519.gpg", ""},
        {"openpgpjs-v4-x25519-ocb-signed", "openpgpjs-v4-x25519.gpg", ""},
        {"openpgpjs-v4-x25519-seipdv1", "openpgpjs-v4-x25519-seipdv1.gpg", ""},
        {"openpgpjs-v4-cv25519-ocb", "openpgpjs-v4-cv25519.gpg", ""},
        {"openpgpjs-v4-cv25519-eax-signed", "openpgpjs-v4-cv25519.gpg", "openpgpjs-v4-cv25519.pub"},
        {"openpgpjs-v4-cv25519-seipdv1", "openpgpjs-v4-cv25519-seipdv1.gpg", ""},
        {"openpgpjs-v4-cv25519-seipdv1-signed",
         "openpgpjs-v4-cv25519-seipdv1.gpg",
         "openpgpjs-v4-cv25519-seipdv1.pub"},
        // RNP: the AEAD encrypted data packet (tag 20) unless the case says seipdv1.
        {"rnp-rsa3072-ocb", "rnp-rsa3072.gpg", ""},
        {"rnp-rsa3072-eax", "rnp-rsa3072.gpg", ""},
        {"rnp-rsa3072-ocb-signed", "rnp-rsa3072.gpg", "rnp-rsa3072.pub"},
        {"rnp-rsa3072-eax-small-chunks", "rnp-rsa3072.gpg", ""},
        {"rnp-rsa3072-seipdv1-signed", "rnp-rsa3072.gpg", "rnp-rsa3072.pub"},
        {"rnp-cv25519-ocb", "rnp-cv25519.gpg", ""},
        {"rnp-cv25519-eax-signed", "rnp-cv25519.gpg", "rnp-cv25519.pub"},
        {"rnp-cv25519-ocb-small-chunks", "rnp-cv25519.gpg", ""},
        {"rnp-nistp256-eax", "rnp-nistp256.gpg", ""},
        // RFC 9580 Appendix A: the X25519 sample and the password-only samples.
        {"rfc9580-x25519-ocb", "rfc9580-v6.gpg", ""},
        {"rfc9580-password-eax", "rfc9580-v6.gpg", "", true},
        {"rfc9580-password-ocb", "rfc9580-v6.gpg", "", true},
        {"rfc9580-password-gcm", "rfc9580-v6.gpg", "", true},
        // GnuPG and RNP as mail programs drive them. GPGME's binary-mode signature over LF
        // lines cannot verify and is left out (expected.out has no signature part).
        {"mail-gpgme-binary-lf", "gnupg-mail.gpg", ""},
        {"mail-textmode", "gnupg-mail.gpg", "gnupg-mail.pub"},
        {"mail-hp-cipher", "gnupg-mail.gpg", "gnupg-mail.pub"},
        {"mail-rnp-sha3-256", "gnupg-mail.gpg", "gnupg-mail.pub", false, Verifier::Rnp},
        {"mail-rnp-sha3-512", "gnupg-mail.gpg", "gnupg-mail.pub", false, Verifier::Rnp},
        // OpenPGP.js handed the entity as binary data: a binary-mode signature, left out.
        {"openpgpjs-mail-binary-lf", "openpgpjs-mail.gpg", ""},
        // NeoMutt driven in a terminal. With GPGME: signed and encrypted (the binary-mode
        // signature left out), and encrypted only (its multipart labelled 8bit); with the
        // classic gpg commands, signed in text mode (kept).
        {"neomutt-gpgme-signed", "neomutt-bob.gpg", ""},
        {"neomutt-gpgme-encrypted", "neomutt-bob.gpg", ""},
        {"neomutt-classic-signed", "neomutt-bob.gpg", "neomutt-alice.pub"},
        // Delta Chat 2.x's core over IMAP and SMTP on 127.0.0.1: RFC 9788 header protection,
        // the outer Date, To and From hiding the real ones.
        {"deltachat-hp-cipher-signed", "deltachat-bob.gpg", "deltachat-alice.pub"},
    };
    all.insert(all.end(), others.begin(), others.end());
    return all;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Producers : public ::testing::TestWithParam<Case> {};

TEST_P(Producers, Outcome) {
    const Case& c = GetParam();
    const fs::path dir = kProducers / c.name;
    testsupport::TempDir home;
    fs::create_directories(home.path() / ".gnupg");
    fs::copy_file(kProducers / "keyrings" / c.keyring, home.path() / ".gnupg" / "secring.gpg");
    testsupport::FilterRequest request;
    request.home = home.path().string();
    request.input = testsupport::readFile(dir / "message.eml");
    testsupport::FilterRun run = testsupport::runFilter(request);

    if (c.declined) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        return;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    if (run.status != 0) {
        return;
    }
    std::string out = run.out;
    std::string boundary = testsupport::findBoundary(out);
    if (!boundary.empty()) {
        out = testsupport::replaceAll(out, boundary, "@BOUNDARY@");
    }
    std::string expected = testsupport::readFile(dir / "expected.out");
    if (expected.find("@SIGNATURE@") != std::string::npos) {
        testsupport::checkAndReplaceSignature(out, testsupport::readFile(dir / "signatures.sig"));
        if (!c.signer.empty() && c.verifier == Verifier::Gnupg) {
            testsupport::verifyWithGnupg(run.out, kProducers / "keys" / c.signer);
            testsupport::verifyWithNotmuch(run.out, kProducers / "keys" / c.signer);
        } else if (!c.signer.empty()) {
            testsupport::verifyWithRnp(run.out, kProducers / "keys" / c.signer);
        }
    } else if (fs::exists(dir / "signatures.sig")) {
        EXPECT_EQ(out.find("-----BEGIN PGP SIGNATURE-----"), std::string::npos)
            << "a signature that no reader can verify was carried";
    }
    EXPECT_EQ(out, expected);
}

// Every case directory is in the table, so that no fixture is made and then never run.
TEST(ProducersTable, CoversEveryDirectory) {
    std::vector<std::string> listed, present;
    for (const Case& c : cases()) {
        listed.push_back(c.name);
    }
    for (const auto& entry : fs::directory_iterator(kProducers)) {
        if (fs::exists(entry.path() / "message.eml")) {
            present.push_back(entry.path().filename().string());
        }
    }
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(listed, present);
}

std::string testName(const ::testing::TestParamInfo<Case>& param) {
    return testsupport::testNameOf(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Producers, ::testing::ValuesIn(cases()), testName);

}  // namespace
