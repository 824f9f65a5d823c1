// Recognising a PGP/MIME encrypted message (RFC 3156 §4): multipart/encrypted with the protocol
// application/pgp-encrypted, a control part holding "Version: 1" and a data part of type
// application/octet-stream holding the ASCII-armored OpenPGP message.
#include "filter/decryptor.h"
#include "filter/mime_support/stable_id_message.h"
#include "platform/io/memory_input.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/multipart_reader.h"
#include "platform/openpgp/armor_reader.h"

using platform::mime::BodyPart;
using platform::mime::ContentType;

namespace {

// Whether the part's content type matches; one that does not parse matches nothing.
bool matches(const ContentType& wanted, const BodyPart& part) {
    const ContentType* type = part.parsedContentType().typeIfParsed();
    return type != nullptr && wanted.match(*type);
}

}  // namespace

std::unique_ptr<platform::openpgp::ObjectReader> Decryptor::recognise(
    StableIdMessage& message, platform::mime::PartAllowance& allowance) const {
    const ContentType& type = message.parsedContentType().type();
    if (!multipart_encrypted.match(type)) {
        return nullptr;
    }
    std::optional<std::string_view> protocol = type.parameter("protocol");
    if (!application_pgpencrypted.match(protocol)) {
        return nullptr;
    }
    std::optional<std::string> boundary;
    if (std::optional<std::string_view> value = type.parameter("boundary")) {
        boundary = std::string(*value);
    }
    platform::mime::MultipartReader parts(message.content(), std::move(boundary), &allowance);
    if (parts.count() != 2) {
        return nullptr;
    }

    const BodyPart& control = parts.part(0);
    if (!matches(application_pgpencrypted, control)) {
        return nullptr;
    }
    std::unique_ptr<platform::io::InputStream> controlContent = control.openDecodedContent();
    platform::mime::HeaderList fields = platform::mime::readHeaderLines(*controlContent);
    // Exactly "1": two Version fields join to "1 1" and fail, as does "1 " or "1.0".
    if (fields.joined("version", " ") != "1") {
        return nullptr;
    }

    const BodyPart& data = parts.part(1);
    if (!matches(application_octetstream, data)) {
        return nullptr;
    }
    auto armor = std::make_unique<platform::openpgp::ArmorReader>(data.openDecodedContent());
    return std::make_unique<platform::openpgp::ObjectReader>(std::move(armor));
}
