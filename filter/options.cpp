#include "filter/options.h"

#include "filter/key_listing.h"
#include "filter/keyring_file.h"
#include "platform/core/failure.h"
#include "platform/io/file_streams.h"
#include "platform/openpgp/library_versions.h"

#include <string>
#include <unistd.h>

namespace filter {

namespace {

constexpr std::string_view kUsage =
    "Usage: mailunseal < MESSAGE > DECRYPTED-MESSAGE\n"
    "       mailunseal --list-keys | --version | --help | -h\n"
    "\n"
    "Decrypts one PGP/MIME encrypted mail message (RFC 3156) read on standard input with the\n"
    "secret keys in $HOME/.gnupg/secring.gpg and writes the decrypted message on standard\n"
    "output, exit status 0. Anything else gives exit status 1 and no output: silently for a\n"
    "message that is not PGP/MIME or not for these keys, with one report line on standard\n"
    "error when decryption fails. Arguments other than one option alone are ignored.\n"
    "\n"
    "  --list-keys  list the keyring's keys and whether each can decrypt; exit status 0\n"
    "               when at least one can\n"
    "  --version    print the version and those of the libraries in use\n"
    "  --help, -h   print this text\n"
    "\n"
    "See mailunseal(1).\n";

void print(std::string_view text) {
    platform::io::writeAll(STDOUT_FILENO,
                           {{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
}

int version() {
    std::string text = "mailunseal " MAILUNSEAL_VERSION "\n";
    for (const auto& library : platform::openpgp::libraryVersions()) {
        text += library.name + " " + library.version + "\n";
    }
    print(text);
    return 0;
}

int listKeys() {
    std::string path = keyringPath();
    bool anyDecrypts = false;
    std::string lines = filter::listKeys(readKeyring(path), &anyDecrypts);
    print(lines);
    if (!anyDecrypts) {
        platform::fail(platform::FailureKind::OpenPgp,
                       "no key in " + platform::carried(path) + " can decrypt");
    }
    return 0;
}

}  // namespace

std::optional<int> runOption(std::string_view argument) {
    if (argument == "--version") {
        return version();
    }
    if (argument == "--help" || argument == "-h") {
        print(kUsage);
        return 0;
    }
    if (argument == "--list-keys") {
        return listKeys();
    }
    return std::nullopt;
}

}  // namespace filter
