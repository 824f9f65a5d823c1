// Each entity's Content-Type is parsed once in a run, however many steps ask for it: the
// decryptor runs in this process and every text ContentType::parse is given is counted. The
// structure scan of the plaintext and the assembly read the same decrypted entity and share its
// parse; the parts inside it are read twice, by the scan and by the save step, and each reading
// parses a part's type once.
#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "filter/mime_support/my_command_map.h"
#include "platform/crypto/library.h"
#include "platform/io/memory_input.h"
#include "platform/mime/content_type.h"
#include "support/message_builder.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::map<std::string, int>& parses() {
    static std::map<std::string, int> counted;
    return counted;
}

void countParse(std::string_view text) {
    ++parses()[std::string(text)];
}

class ContentTypeParses : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        platform::crypto::initialize();
        platform::mime::CommandMap::setDefaultCommandMap(
            std::make_unique<Decryptor::MyCommandMap>());
    }

    void TearDown() override {
        platform::mime::ContentType::setParseObserver(nullptr);
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    // Decrypts `message` with `keyring` in a fresh home, counting the parses; the counts by
    // text, the generated boundary of a signed result cut off.
    std::map<std::string, int> parsesOf(const test::Bytes& keyring, const std::string& message) {
        test::Home home(keyring);
        if (const char* current = std::getenv("HOME")) {
            savedHome_ = current;
        }
        ::setenv("HOME", home.path().c_str(), 1);
        parses().clear();
        platform::mime::ContentType::setParseObserver(countParse);
        const test::Bytes octets = test::bytes(message);
        platform::io::MemoryInput in(octets);
        Decryptor decryptor;
        EXPECT_NE(decryptor.decrypt(in), nullptr);
        platform::mime::ContentType::setParseObserver(nullptr);
        std::map<std::string, int> counted;
        for (const auto& [text, count] : parses()) {
            std::size_t boundary = text.find("boundary=\"----=_Part_");
            counted[boundary == std::string::npos ? text : text.substr(0, boundary)] += count;
        }
        return counted;
    }

  private:
    std::optional<std::string> savedHome_;
};

// The outer message's three types parsed once each, but application/pgp-encrypted twice: the
// protocol parameter and the control part's type. Besides them, exactly `entityTypes` (each a
// prefix of its text), as often as each says.
void expectParses(std::map<std::string, int> counted,
                  const std::vector<std::pair<std::string, int>>& entityTypes) {
    for (const auto& [type, count] : entityTypes) {
        auto found = counted.lower_bound(type);
        ASSERT_TRUE(found != counted.end() && found->first.starts_with(type)) << type;
        EXPECT_EQ(found->second, count) << type;
        counted.erase(found);
    }
    ASSERT_EQ(counted.size(), 3u) << "the outer message's types, and no others";
    for (const auto& [text, count] : counted) {
        if (text == "application/pgp-encrypted") {
            EXPECT_EQ(count, 2);
        } else {
            EXPECT_TRUE(text.starts_with("multipart/encrypted") ||
                        text.starts_with("application/octet-stream"))
                << text;
            EXPECT_EQ(count, 1) << text;
        }
    }
}

// A signed text/plain payload: the entity, the signature part and the multipart/signed result.
TEST_F(ContentTypeParses, SignedTextOncePerEntity) {
    const std::filesystem::path data = std::filesystem::path(MAILUNSEAL_SOURCE_DIR) / "tests/data";
    const test::Bytes keyring =
        test::bytes(testsupport::readFile(data / "keyrings" / "rsa-dsa.gpg"));
    const std::string message = testsupport::readFile(data / "messages" / "signed-sha256.eml");
    expectParses(parsesOf(keyring, message),
                 {{"text/plain; charset=us-ascii", 1},
                  {"application/pgp-signature", 1},
                  {"multipart/signed; protocol=\"application/pgp-signature\"", 1}});
}

// A multipart/mixed entity holding a multipart/alternative of two types and an attachment: its
// own type parsed once; the structure scan reads every part as the plaintext is decrypted and
// the save step reads them again, and neither keeps them (a hundred thousand parts' parses would
// cost a hundred megabytes), so each reading parses each part's type once.
TEST_F(ContentTypeParses, NestedPartsOncePerReading) {
    const std::string entity =
        "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=inner\r\n\r\n"
        "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n"
        "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>hello</p>\r\n"
        "--inner--\r\n"
        "--outer\r\n"
        "Content-Type: application/octet-stream; name=data.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
        "--outer--\r\n";
    const std::string message = test::encryptedMessage(test::literalPacket(test::bytes(entity)));
    expectParses(parsesOf(test::rsaRing(), message),
                 {{"multipart/mixed; boundary=outer", 1},
                  {"multipart/alternative; boundary=inner", 2},
                  {"text/plain; charset=utf-8", 2},
                  {"text/html; charset=utf-8", 2},
                  {"application/octet-stream; name=data.bin", 2}});
}

}  // namespace
