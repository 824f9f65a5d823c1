// The decrypted message: the input's headers without its content headers, and the decrypted
// entity as content; as multipart/signed (RFC 3156 §5, RFC 1847) with every signature in one
// armored block when the payload carried signatures. Saved and gathered for the one write.
#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "filter/mime_support/byte_array_data_source.h"
#include "filter/mime_support/stable_id_message.h"
#include "platform/core/failure.h"
#include "platform/io/gather_output.h"
#include "platform/mime/content_type.h"
#include "platform/mime/data_handler.h"
#include "platform/mime/header_list.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/mime_multipart.h"
#include "platform/mime/multipart_reader.h"
#include "platform/openpgp/armor_writer.h"
#include "platform/wire/vocabulary.h"

#include <optional>
#include <string>

using platform::mime::BodyPart;
using platform::mime::DataHandler;
using platform::mime::HeaderEntry;
using platform::mime::HeaderList;

namespace {

bool isContentHeader(std::string_view name) {
    return platform::mime::startsWithIgnoreCase(name, "content-");
}

// Removes every header whose name begins with "content-" in any letter case; each leaves a
// placeholder where it stood, so the new content headers take the old ones' places.
void removeContentHeaders(HeaderList& headers) {
    headers.removeIf(isContentHeader);
}

BodyPart readEntity(std::span<const std::uint8_t> plaintext) {
    if (platform::mime::beginsWithHeaderBlock(plaintext)) {
        return BodyPart::read(plaintext);
    }
    return BodyPart(HeaderList(), plaintext);
}

// The entity's content headers besides its type and transfer encoding (Content-Disposition,
// Content-ID, Content-Description, ...), so that an attachment keeps its file name.
void carryContentHeaders(const BodyPart& entity, HeaderList& headers) {
    std::vector<HeaderList::Field> carried;
    for (const HeaderList::Field& field : entity.headers().fields()) {
        if (isContentHeader(field.name) &&
            !platform::mime::equalsIgnoreCase(field.name, "Content-Type") &&
            !platform::mime::equalsIgnoreCase(field.name, "Content-Transfer-Encoding")) {
            carried.push_back(field);
        }
    }
    headers.setEach(carried);
}

// Protected headers: a Content-Type that declares its entity's header section the real one, by an
// "hp" parameter (RFC 9788) or by protected-headers="v1", as the earlier header-protection draft
// that mail programs follow writes it.
bool declaresProtectedHeaders(const platform::mime::ContentType& type) {
    std::optional<std::string_view> legacy = type.parameter("protected-headers");
    return type.parameter("hp").has_value() ||
           (legacy && platform::mime::equalsIgnoreCase(*legacy, "v1"));
}

// A field line as a mail program reads one: its first line begins with a field name directly
// followed by the colon.
bool readsAsField(const std::string& line) {
    std::string_view firstLine = std::string_view(line).substr(0, line.find('\r'));
    return !firstLine.empty() && firstLine.front() != ' ' && firstLine.front() != '\t' &&
           platform::mime::isHeaderFieldLine(firstLine);
}

// The first Subject of a header section, as written, when it reads as a header field.
std::optional<HeaderEntry> readableSubject(const HeaderList& section) {
    for (const HeaderEntry& entry : section.entries()) {
        if (entry.line && platform::mime::equalsIgnoreCase(entry.name, "Subject")) {
            if (!readsAsField(*entry.line)) {
                return std::nullopt;
            }
            return entry;
        }
    }
    return std::nullopt;
}

// The Subject of the protected header section: the entity's own header block when its type
// declares protected headers, else, for a multipart/signed entity (signed, then encrypted), its
// first part's when that part's type declares them.
// Parses only what the save step parses next, in the same order, so a failure here is the one
// the save step would raise.
std::optional<HeaderEntry> protectedSubject(const BodyPart& entity) {
    using platform::mime::ContentType;
    static const ContentType multipartSigned("multipart", "signed");
    ContentType type = ContentType::parse(entity.contentType());
    if (declaresProtectedHeaders(type)) {
        return readableSubject(entity.headers());
    }
    if (!multipartSigned.match(type)) {
        return std::nullopt;
    }
    std::vector<BodyPart> parts =
        platform::mime::readMultipart(entity.content(), type.parameter("boundary"));
    if (parts.empty() ||
        !declaresProtectedHeaders(ContentType::parse(parts.front().contentType()))) {
        return std::nullopt;
    }
    return readableSubject(parts.front().headers());
}

std::shared_ptr<platform::mime::MimeMultipart> signedMultipart(
    const BodyPart& entity,
    std::string_view micalg,
    const std::vector<platform::openpgp::Signature>& signatures,
    bool& sameHash) {
    auto armored = std::make_shared<platform::io::ByteBuffer>();
    platform::openpgp::ArmorWriter armor(*armored);
    sameHash = true;
    for (const platform::openpgp::Signature& signature : signatures) {
        if (signature.hashAlgorithm() != signatures.front().hashAlgorithm()) {
            sameHash = false;
            return nullptr;
        }
        signature.writePacket(armor);
    }
    armor.close();

    auto result = std::make_shared<platform::mime::MimeMultipart>(
        std::string("signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-") +
        std::string(micalg) + "\"");
    result->addBodyPart(entity);

    BodyPart signaturePart = BodyPart::createEmpty();
    signaturePart.headers().remove("Content-Type");
    signaturePart.headers().remove("Content-Transfer-Encoding");
    platform::mime::HandlerContent signatureContent{
        std::make_shared<const DataHandler>(std::make_shared<const Decryptor::ByteArrayDataSource>(
            std::move(armored), "application/pgp-signature")),
        std::nullopt};
    result->addBodyPart(std::move(signaturePart), std::move(signatureContent));
    return result;
}

}  // namespace

bool Decryptor::assemble(DecryptedMessage& result,
                         const std::vector<platform::openpgp::Signature>& signatures) {
    StableIdMessage& message = result.message;
    HeaderList& headers = message.headers();
    std::optional<std::string> incomingMessageId = headers.first("Message-ID");
    removeContentHeaders(headers);
    const BodyPart& entity = result.entity.emplace(readEntity(result.plaintext.view()));

    if (signatures.empty()) {
        carryContentHeaders(entity, headers);
        message.setDataHandler(std::make_shared<const DataHandler>(
            std::make_shared<const platform::mime::PartDataSource>(entity)));
    } else {
        std::optional<std::string_view> micalg =
            platform::wire::micalgName(platform::wire::fromWire<platform::wire::HashAlgorithm>(
                signatures.front().hashAlgorithm()));
        if (!micalg) {
            return false;
        }
        bool sameHash = true;
        auto signedResult = signedMultipart(entity, *micalg, signatures, sameHash);
        if (!sameHash) {
            return false;
        }
        message.setContent(std::move(signedResult));
    }
    headers.set("Message-Id", incomingMessageId);
    // The receiving side shows the protected Subject instead of the placeholder outside; nothing
    // else is taken from the protected section, since no one vouches for its From or To.
    if (std::optional<HeaderEntry> subject = protectedSubject(entity)) {
        headers.setEntry(std::move(*subject));
    }
    message.saveChanges();
    message.writeTo(result.output);
    return true;
}
