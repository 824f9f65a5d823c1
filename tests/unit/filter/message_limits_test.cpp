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
        platform::io::MemoryInput in(test::bytes(message));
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

}  // namespace
