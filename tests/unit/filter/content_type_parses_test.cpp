// Each entity's Content-Type is parsed once in a run, however many steps ask for it: the
// decryptor runs in this process and every text ContentType::parse is given is counted. The
// structure scan of the plaintext and the assembly read the same decrypted entity and share its
// parse; the parts inside it are read twice, by the scan and by the save step, and the save step
// takes what the scan's parse of each part answered.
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
    // With `failure`, the decryption is to fail, and its report is written there.
    std::map<std::string, int> parsesOf(const test::Bytes& keyring,
                                        const std::string& message,
                                        std::string* failure = nullptr) {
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
        if (failure == nullptr) {
            EXPECT_NE(decryptor.decrypt(in), nullptr);
        } else {
            try {
                static_cast<void>(decryptor.decrypt(in));
                ADD_FAILURE() << "decrypted";
            } catch (const platform::Failure& thrown) {
                *failure = platform::report(thrown);
            }
        }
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

// Entities of nested multiparts whose parts' types are all distinct texts: the structure scan
// parses each part's type as the plaintext is decrypted and hands the save step what it asks of
// it, so each is parsed once, however deep.
TEST_F(ContentTypeParses, NestedPartsOncePerEntity) {
    const std::string signature =
        "Content-Type: application/pgp-signature; name=signature.asc\r\n\r\n"
        "-----BEGIN PGP SIGNATURE-----\r\n\r\niQ==\r\n-----END PGP SIGNATURE-----\r\n";

    const struct {
        std::string entity;
        std::vector<std::pair<std::string, int>> types;
    } cases[] = {
        {"Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
         "--outer\r\n"
         "Content-Type: multipart/alternative; boundary=inner\r\n\r\n"
         "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n"
         "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>hello</p>\r\n"
         "--inner--\r\n"
         "--outer\r\n"
         "Content-Type: application/octet-stream; name=data.bin\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
         "--outer--\r\n",
         {{"multipart/mixed; boundary=outer", 1},
          {"multipart/alternative; boundary=inner", 1},
          {"text/plain; charset=utf-8", 1},
          {"text/html; charset=utf-8", 1},
          {"application/octet-stream; name=data.bin", 1}}},
        {"Content-Type: multipart/signed; protocol=\"application/pgp-signature\";\r\n"
         " micalg=pgp-sha256; boundary=signed\r\n\r\n"
         "--signed\r\n"
         "Content-Type: multipart/mixed; boundary=mixed\r\n\r\n"
         "--mixed\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsee the picture\r\n"
         "--mixed\r\nContent-Type: multipart/related; boundary=related\r\n\r\n"
         "--related\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<img>\r\n"
         "--related\r\nContent-Type: image/png; name=p.png\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n"
         "--related--\r\n"
         "--mixed--\r\n"
         "--signed\r\n" +
             signature + "--signed--\r\n",
         {{"multipart/signed; protocol=\"application/pgp-signature\"", 1},
          {"multipart/mixed; boundary=mixed", 1},
          {"text/plain; charset=us-ascii", 1},
          {"multipart/related; boundary=related", 1},
          {"text/html; charset=us-ascii", 1},
          {"image/png; name=p.png", 1},
          {"application/pgp-signature; name=signature.asc", 1}}},
        {"Content-Type: multipart/mixed; boundary=a\r\n\r\n"
         "--a\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n"
         "--c\r\nContent-Type: text/plain; name=deepest\r\n\r\nx\r\n"
         "--c--\r\n"
         "--b\r\nContent-Type: message/rfc822\r\n\r\n"
         "Subject: inside\r\nContent-Type: text/plain; name=inside\r\n\r\ny\r\n"
         "--b--\r\n"
         "--a\r\n\r\nno header at all\r\n"
         "--a--\r\n",
         {{"multipart/mixed; boundary=a", 1},
          {"multipart/mixed; boundary=b", 1},
          {"multipart/mixed; boundary=c", 1},
          {"text/plain; name=deepest", 1},
          {"message/rfc822", 1},
          {"text/plain", 1}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity);
        const std::string message =
            test::encryptedMessage(test::literalPacket(test::bytes(c.entity)));
        expectParses(parsesOf(test::rsaRing(), message), c.types);
    }
}

// A part whose type does not parse fails the save step with its parse failure, the type parsed
// once, by the scan; the save step stops there and asks nothing of the later part that does not
// parse either.
TEST_F(ContentTypeParses, UnparsablePartOnceWithItsFailure) {
    const std::string bad = "text/html; charset=utf-8;";
    const std::string entity =
        "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
        "--outer\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
        "--outer\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n"
        "--in\r\nContent-Type: " +
        bad +
        "\r\n\r\n<p>second</p>\r\n"
        "--in--\r\n"
        "--outer\r\nContent-Type: text/\r\n\r\nthird\r\n"
        "--outer--\r\n";
    std::string expected;
    try {
        static_cast<void>(platform::mime::ContentType::parse(bad));
    } catch (const platform::Failure& failure) {
        expected = platform::report(failure);
    }
    ASSERT_FALSE(expected.empty());
    std::string reported;
    const std::map<std::string, int> counted =
        parsesOf(test::rsaRing(),
                 test::encryptedMessage(test::literalPacket(test::bytes(entity))),
                 &reported);
    EXPECT_EQ(reported, expected);
    ASSERT_TRUE(counted.contains(bad));
    EXPECT_EQ(counted.at(bad), 1);
    EXPECT_EQ(counted.at("text/plain"), 1);
    EXPECT_EQ(counted.at("multipart/alternative; boundary=in"), 1);
    EXPECT_EQ(counted.at("text/"), 1) << "the scan reads every part";
}

}  // namespace
