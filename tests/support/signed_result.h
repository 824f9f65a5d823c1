// Checks on a multipart/signed result (RFC 3156 section 5) shared by the end-to-end tests: its
// armored signature block against the payload's signature packets, and its signature over the
// first part as GnuPG or RNP verifies it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Checks the one armored signature block in out (its armor, and that its packets carry the
// bodies of payloadSignatures, the signature packets as the producer wrote them) and replaces
// it by "@SIGNATURE@". Reports through gtest assertions.
void checkAndReplaceSignature(std::string& out, std::string_view payloadSignatures);

// Splits the result and lets GnuPG verify the second part over the first with the signer's
// public keys in publicKeys: every carried signature must be cryptographically valid (VALIDSIG),
// whether the signer's key is still valid, expired or revoked.
void verifyWithGnupg(const std::string& out, const std::filesystem::path& publicKeys);

// The same with RNP, for hashes GnuPG 2.2 does not know (SHA3-256 and SHA3-512): every
// signature in the block must verify. Skips the test when rnp is not installed.
void verifyWithRnp(const std::string& out, const std::filesystem::path& publicKeys);

// The result as notmuch shows it from a Maildir (GMime and GPGME, what a reader on top of it
// sees): every carried signature "good". Skips the test when notmuch is not installed.
void verifyWithNotmuch(const std::string& out, const std::filesystem::path& publicKeys);

}  // namespace testsupport
