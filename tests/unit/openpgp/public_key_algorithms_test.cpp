// The public-key algorithm table against RFC 9580 as it reads: Table 18's algorithms and what
// §5.1 and §5.5.5 say each one's packets carry.
#include "platform/openpgp/public_key_algorithms.h"

#include <set>

#include <gtest/gtest.h>

namespace platform::openpgp {
namespace {

TEST(PublicKeyAlgorithms, EachKnownAlgorithmHasOneRowAndOthersNone) {
    struct Case {
        int id;
        bool encrypts;       // §5.1: may stand in a public-key encrypted session key packet
        int nativeLength;    // §5.5.5.7 to §5.5.5.10; 0 for MPIs and curve points
        bool signsKeyrings;  // RSA 1 and 3, ElGamal 16 and 20, DSA, ECDSA, EdDSA 22, 27, 28
    };

    const Case cases[] = {
        {1, true, 0, true},
        {2, true, 0, false},
        {3, false, 0, true},
        {16, true, 0, true},
        {17, false, 0, true},
        {18, true, 0, false},
        {19, false, 0, true},
        {20, true, 0, true},
        {22, false, 0, true},
        {25, true, 32, false},
        {26, true, 56, false},
        {27, false, 32, true},
        {28, false, 57, true},
    };
    std::set<int> known;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        known.insert(c.id);
        PublicKeyAlgorithm algorithm =
            fromWire<PublicKeyAlgorithm>(static_cast<std::uint8_t>(c.id));
        const PublicKeyAlgorithmTraits* traits = traitsOf(algorithm);
        ASSERT_NE(traits, nullptr);
        EXPECT_EQ(traits->algorithm, algorithm);
        EXPECT_FALSE(traits->name.empty());
        EXPECT_EQ(encryptsSessionKeys(algorithm), c.encrypts);
        EXPECT_EQ(traits->sessionKeyCheck == SessionKeyCheck::None, !c.encrypts);
        EXPECT_EQ(nativeKeyLength(algorithm), static_cast<std::size_t>(c.nativeLength));
        EXPECT_EQ(traits->keyFields == KeyFields::Native, c.nativeLength != 0);
        EXPECT_EQ(traits->signsKeyrings, c.signsKeyrings);
    }
    EXPECT_EQ(std::size(kPublicKeyAlgorithms), known.size()) << "a row twice, or one untested";
    for (int id = 0; id < 256; ++id) {
        if (known.count(id) == 0) {
            EXPECT_EQ(traitsOf(fromWire<PublicKeyAlgorithm>(static_cast<std::uint8_t>(id))),
                      nullptr)
                << id;
        }
    }
}

// The session-key rules of §5.1: the algorithms with a two-octet checksum, and X25519 and X448,
// which have none and name a v3 entry's cipher in the clear.
TEST(PublicKeyAlgorithms, SessionKeyFieldsAndCheckGoTogether) {
    for (const PublicKeyAlgorithmTraits& traits : kPublicKeyAlgorithms) {
        SCOPED_TRACE(traits.name);
        switch (traits.sessionKeyFields) {
            case SessionKeyFields::None:
                EXPECT_EQ(traits.sessionKeyCheck, SessionKeyCheck::None);
                break;
            case SessionKeyFields::Rsa:
            case SessionKeyFields::Elgamal:
            case SessionKeyFields::Ecdh:
                EXPECT_EQ(traits.sessionKeyCheck, SessionKeyCheck::Checksum);
                break;
            case SessionKeyFields::Native:
                EXPECT_EQ(traits.sessionKeyCheck, SessionKeyCheck::ClearAes);
                EXPECT_EQ(traits.keyFields, KeyFields::Native);
                break;
        }
    }
}

}  // namespace
}  // namespace platform::openpgp
