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
constexpr std::string_view kArmorHeaderLinePrefix = "-----BEGIN ";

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

std::size_t skipArmorSpace(std::span<const std::uint8_t> octets) {
    std::size_t at = 0;
    while (at < octets.size() && isArmorSpace(octets[at])) {
        ++at;
    }
    return at;
}

bool beginsWith(std::span<const std::uint8_t> octets, std::string_view text) {
    return octets.size() >= text.size() && std::equal(text.begin(), text.end(), octets.begin());
}

// Where the armor header line begins, when the octets begin with one after optional white space.
std::optional<std::size_t> armorStart(std::span<const std::uint8_t> octets) {
    std::size_t start = skipArmorSpace(octets);
    if (!beginsWith(octets.subspan(start), kArmorHeaderLine)) {
        return std::nullopt;
    }
    return start;
}

// The armor block that `octets` begin with (at its header line): up to the first later line
// that begins with "-". That is its tail line, which belongs to it, or, when the tail line is
// missing, the header line of the next block, which does not; without either, all the octets.
// Armor data holds no "-", and no armor header begins with one.
std::span<const std::uint8_t> armorBlock(std::span<const std::uint8_t> octets) {
    for (std::size_t at = 1; at < octets.size(); ++at) {
        if (octets[at] != '-' || (octets[at - 1] != '\n' && octets[at - 1] != '\r')) {
            continue;
        }
        if (beginsWith(octets.subspan(at), kArmorHeaderLinePrefix)) {
            return octets.first(at);
        }
        auto lineEnd = std::find(
            octets.begin() + static_cast<std::ptrdiff_t>(at), octets.end(), std::uint8_t{'\n'});
        return {octets.begin(), lineEnd == octets.end() ? lineEnd : lineEnd + 1};
    }
    return octets;
}

// An armored keyring (RFC 9580 §6) is read block by block, every key of every block kept: two
// exports appended one after the other make one keyring. Between and after the blocks only
// white space may stand, so that a damaged header line cannot drop the keys behind it unseen.
platform::openpgp::SecretKeyRingCollection parseArmored(std::span<const std::uint8_t> octets) {
    using platform::openpgp::ArmorReader;
    platform::openpgp::SecretKeyRingCollection keys;
    while (!octets.empty()) {
        std::span<const std::uint8_t> block = armorBlock(octets);
        ArmorReader armor(std::make_unique<platform::io::MemoryInput>(block),
                          ArmorReader::Checksum::Optional);
        keys.addAll(platform::openpgp::SecretKeyRingCollection::read(armor));
        octets = octets.subspan(block.size());
        octets = octets.subspan(skipArmorSpace(octets));
        if (!octets.empty() && !beginsWith(octets, kArmorHeaderLine)) {
            platform::fail(FailureKind::OpenPgp,
                           "keyring holds something other than an armor block after one");
        }
    }
    return keys;
}

platform::openpgp::SecretKeyRingCollection parse(std::span<const std::uint8_t> octets) {
    if (std::optional<std::size_t> start = armorStart(octets)) {
        return parseArmored(octets.subspan(*start));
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
