// The octets the vocabulary composes, against the values RFC 9580 writes out.
#include "platform/wire/vocabulary.h"

#include <gtest/gtest.h>

namespace platform::wire {
namespace {

TEST(Vocabulary, HeaderAndFingerprintOctets) {
    struct Case {
        std::uint8_t composed;
        std::uint8_t written;
    };

    const Case cases[] = {
        {oldFormatHeaderOctet(PacketTag::Signature, 0), 0x88},
        {oldFormatHeaderOctet(PacketTag::Signature, 1), 0x89},
        {oldFormatHeaderOctet(PacketTag::Signature, 2), 0x8A},
        {newFormatHeaderOctet(PacketTag::ModificationDetectionCode), 0xD3},  // §5.13.1
        {newFormatHeaderOctet(PacketTag::SymmetricallyEncryptedIntegrityProtectedData), 0xD2},
        {newFormatHeaderOctet(PacketTag::AeadEncryptedData), 0xD4},
        {fingerprintPrefix(4), 0x99},  // §5.5.4.2
        {fingerprintPrefix(5), 0x9A},
        {fingerprintPrefix(6), 0x9B},  // §5.5.4.3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.composed, c.written);
    }
}

TEST(Vocabulary, PrivateAlgorithmsAre100To110) {
    EXPECT_FALSE(isPrivateAlgorithm(fromWire<PublicKeyAlgorithm>(99)));
    EXPECT_TRUE(isPrivateAlgorithm(fromWire<PublicKeyAlgorithm>(100)));
    EXPECT_TRUE(isPrivateAlgorithm(fromWire<PublicKeyAlgorithm>(110)));
    EXPECT_FALSE(isPrivateAlgorithm(fromWire<PublicKeyAlgorithm>(111)));
}

}  // namespace
}  // namespace platform::wire
