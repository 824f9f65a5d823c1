#include "platform/openpgp/armor_writer.h"

#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/armor_reader.h"
#include "support/packet_builder.h"
#include "unit/openpgp/packet_test_streams.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;

Bytes sample(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(255 - i * 7);
    }
    return b;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string_view::npos) << "unterminated last line";
        if (end == std::string_view::npos) {
            break;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(ArmorWriter, WritesTheBlockAndDecodesBack) {
    for (std::size_t n : {0, 1, 2, 3, 47, 48, 49, 96, 1000}) {
        SCOPED_TRACE(n);
        Bytes data = sample(n);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            platform::io::ByteBuffer out;
            platform::openpgp::ArmorWriter writer(out);
            for (std::size_t i = 0; i < n; i += chunk) {
                writer.write(std::span(data).subspan(i, std::min(chunk, n - i)));
            }
            writer.close();
            writer.close();  // once only

            std::string expected = "-----BEGIN PGP SIGNATURE-----\nVersion: mailunseal\n\n";
            std::string b64 = test::base64(data);
            for (std::size_t i = 0; i < b64.size(); i += 64) {
                expected += b64.substr(i, 64) + "\n";
            }
            std::uint32_t crc = test::crc24(data);
            expected += "=" +
                        test::base64({static_cast<std::uint8_t>(crc >> 16),
                                      static_cast<std::uint8_t>(crc >> 8),
                                      static_cast<std::uint8_t>(crc)}) +
                        "\n-----END PGP SIGNATURE-----\n";
            ASSERT_EQ(out.text(), expected);

            std::vector<std::string> ls = lines(out.text());
            ASSERT_GE(ls.size(), 5u);
            EXPECT_EQ(ls[ls.size() - 2].size(), 5u);  // the checksum line right after the data
            for (std::size_t i = 3; i + 2 < ls.size(); ++i) {
                EXPECT_LE(ls[i].size(), 64u);
            }

            platform::io::MemoryInput in(out.view());
            platform::openpgp::ArmorReader reader(
                std::make_unique<platform::io::MemoryInput>(out.view()));
            EXPECT_EQ(test::readAllWith(reader, 7), data);
        }
    }
}

}  // namespace
