// The limits on what a message may make the filter do, reached with small messages under small
// limits: the decryptor runs in this process over a message in memory, with the user's keyring
// in a fresh home. The same messages under the built-in limits decrypt.
#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "filter/mime_support/my_command_map.h"
#include "platform/core/failure.h"
#include "platform/crypto/library.h"
#include "platform/io/memory_input.h"
#include "support/message_builder.h"
#include "support/nested_multipart.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;

class MessageLimits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        platform::crypto::initialize();
        platform::mime::CommandMap::setDefaultCommandMap(
            std::make_unique<Decryptor::MyCommandMap>());
    }

    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (home != nullptr) {
            savedHome_ = home;
        }
        ::setenv("HOME", home_.path().c_str(), 1);
    }

    void TearDown() override {
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    // "decrypted" for a message written, "declined" for none, else the failure report.
    static std::string outcome(const Decryptor::Limits& limits, const std::string& message) {
        Decryptor decryptor(limits);
        // MemoryInput keeps a view: the octets must outlive it.
        const test::Bytes octets = test::bytes(message);
        platform::io::MemoryInput in(octets);
        try {
            return decryptor.decrypt(in) ? "decrypted" : "declined";
        } catch (const platform::Failure& failure) {
            return platform::report(failure);
        }
    }

  private:
    test::Home home_{test::rsaRing()};
    std::optional<std::string> savedHome_;
};

Bytes zlib(const Bytes& packets) {
    return test::compressedPacket(2, test::storedZlib(packets));
}

const Bytes kEntity = test::bytes("Content-Type: text/plain\r\n\r\nhello\r\n");

// A literal packet in one-octet chunks inside compressed data inside compressed data (behind a
// one-pass signature packet: compressed data cannot come first in compressed data): each
// level's chunks count in one allowance with those of the message around them.
TEST_F(MessageLimits, PartialBodyChunksOfEveryLevelTogether) {
    const Bytes literalBody = test::literalBody(kEntity);
    const Bytes inner = test::chunkedPacket(11, literalBody, 0);
    const Bytes innerZlib = test::storedZlib(inner);
    const Bytes middle =
        concat({test::onePassPacket(8, 1, 1), test::chunkedPacket(8, concat({{2}, innerZlib}), 0)});
    const Bytes payload = zlib(middle);
    const std::string message = test::encryptedMessage(payload);
    // Every octet of the two inner bodies is a chunk of its own.
    const std::uint64_t chunks = literalBody.size() + 1 + innerZlib.size();

    Decryptor::Limits limits;
    EXPECT_EQ(outcome(limits, message), "decrypted");
    limits.chunks = chunks;
    EXPECT_EQ(outcome(limits, message), "decrypted");
    limits.chunks = chunks - 1;
    EXPECT_EQ(
        outcome(limits, message),
        "openpgp error: too many partial body chunks: more than " + std::to_string(chunks - 1));
}

std::string multipartOf(int parts) {
    std::string entity = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < parts; ++i) {
        entity += "--b\r\n\r\npart\r\n";
    }
    return entity + "--b--\r\n";
}

std::string nestedMultipart(int levels) {
    return testsupport::nestedMultipart(levels, test::text(kEntity));
}

// The two parts of the input message count with the decrypted entity's, the entity's parts
// and nesting in ZLIB inside ZLIB as in the clear.
TEST_F(MessageLimits, BodyPartsAndNesting) {
    const Bytes onePass = test::onePassPacket(8, 1, 1);
    auto compressedTwice = [&](const std::string& entity) {
        return zlib(concat({onePass, zlib(test::literalPacket(test::bytes(entity)))}));
    };
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed twice" : "literal");
        auto message = [&](const std::string& entity) {
            return test::encryptedMessage(compressed ? compressedTwice(entity)
                                                     : test::literalPacket(test::bytes(entity)));
        };
        Decryptor::Limits limits;
        limits.bodyParts = 12;
        EXPECT_EQ(outcome(limits, message(multipartOf(10))), "decrypted");
        EXPECT_EQ(outcome(limits, message(multipartOf(11))),
                  "mime error: too many body parts: more than 12");
        limits = {};
        limits.multipartDepth = 5;
        EXPECT_EQ(outcome(limits, message(nestedMultipart(5))), "decrypted");
        EXPECT_EQ(outcome(limits, message(nestedMultipart(6))),
                  "mime error: multipart nested too deeply: more than 5 levels");
        EXPECT_EQ(outcome({}, message(nestedMultipart(64))), "decrypted");
    }
    // An input message of more parts than the limit fails before anything is decrypted.
    Decryptor::Limits limits;
    limits.bodyParts = 2;
    std::string input = test::encryptedMessage(test::literalPacket(kEntity));
    EXPECT_EQ(outcome(limits, input), "decrypted");
    limits.bodyParts = 1;
    EXPECT_EQ(outcome(limits, input), "mime error: too many body parts: more than 1");
}

}  // namespace
