#include "filter/keyring_file.h"

#include "platform/core/failure.h"
#include "platform/core/process.h"
#include "platform/crypto/secret_input.h"
#include "platform/io/file_streams.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/armor_reader.h"

#include <algorithm>
#include <memory>
#include <string_view>

using platform::FailureKind;

namespace filter {

namespace {

constexpr std::string_view kArmorHeaderLine = "-----BEGIN PGP PRIVATE KEY BLOCK-----";

[[noreturn]] void failTooLarge(const std::string& path) {
    platform::fail(FailureKind::Io,
                   platform::carried(path) + ": keyring exceeds " +
                       std::to_string(kKeyringCeiling) + " octets");
}

// Passes the file's octets on and fails once they go past the ceiling: the size seen when the
// file was opened is checked first, this catches a file that grows while it is read.
class CeilingInput final : public platform::io::InputStream {
  public:
    CeilingInput(platform::io::InputStream& inner, const std::string& path)
        : inner_(inner), path_(path) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t n = inner_.read(out);
        total_ += n;
        if (total_ > kKeyringCeiling) {
            failTooLarge(path_);
        }
        return n;
    }

  private:
    platform::io::InputStream& inner_;
    const std::string& path_;
    std::uint64_t total_ = 0;
};

bool isArmorSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the armor header line begins, when the octets begin with one after optional white space.
std::optional<std::size_t> armorStart(std::span<const std::uint8_t> octets) {
    std::size_t start = 0;
    while (start < octets.size() && isArmorSpace(octets[start])) {
        ++start;
    }
    std::span<const std::uint8_t> rest = octets.subspan(start);
    if (rest.size() < kArmorHeaderLine.size() ||
        !std::equal(kArmorHeaderLine.begin(), kArmorHeaderLine.end(), rest.begin())) {
        return std::nullopt;
    }
    return start;
}

platform::openpgp::SecretKeyRingCollection parse(std::span<const std::uint8_t> octets) {
    if (std::optional<std::size_t> start = armorStart(octets)) {
        platform::openpgp::ArmorReader armor(
            std::make_unique<platform::io::MemoryInput>(octets.subspan(*start)));
        return platform::openpgp::SecretKeyRingCollection::read(armor);
    }
    platform::io::MemoryInput input(octets);
    return platform::openpgp::SecretKeyRingCollection::read(input);
}

}  // namespace

std::string keyringPath() {
    std::optional<std::string> home = platform::homeDirectory();
    if (!home) {
        platform::fail(FailureKind::Io,
                       "no home directory: HOME is not an absolute path and the "
                       "user database has no entry for this user");
    }
    return *home + "/.gnupg/secring.gpg";
}

platform::openpgp::SecretKeyRingCollection readKeyring(const std::string& path) {
    platform::io::ReadOnlyFile file(path);
    if (file.size() > kKeyringCeiling) {
        failTooLarge(path);
    }
    CeilingInput bounded(file.stream(), path);
    std::size_t size = 0;
    std::size_t capacity = static_cast<std::size_t>(std::max<std::uint64_t>(file.size(), 4096) + 1);
    platform::crypto::SecretBytes octets =
        platform::crypto::readAllSecret(bounded, capacity, &size);
    // A failed close is passed on; when reading failed, the destructor closes quietly.
    file.close();
    platform::openpgp::SecretKeyRingCollection keys = parse(octets.view().first(size));
    if (keys.empty()) {
        platform::fail(FailureKind::OpenPgp, "no secret key in " + platform::carried(path));
    }
    return keys;
}

}  // namespace filter
