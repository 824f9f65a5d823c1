// The decrypted message: the input's headers without its content headers, and the decrypted
// entity as content; as multipart/signed (RFC 3156 §5, RFC 1847) with the signatures a reader can
// verify in one armored block when the payload carried any. Saved and gathered for the one write.
#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "filter/mime_support/byte_array_data_source.h"
#include "filter/mime_support/stable_id_message.h"
#include "filter/plaintext_facts.h"
#include "filter/protected_headers.h"
#include "platform/core/failure.h"
#include "platform/io/gather_output.h"
#include "platform/mime/data_handler.h"
#include "platform/mime/header_list.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/mime_multipart.h"
#include "platform/openpgp/armor_writer.h"
#include "platform/wire/vocabulary.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

using platform::mime::BodyPart;
using platform::mime::DataHandler;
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

// The signatures a reader can verify over the signed result's first part, which it hashes as
// canonical text, every line break CR LF (RFC 3156 section 5). Without a header block the first
// part would begin with an empty line that the signer never hashed, so none can. A binary-document
// signature (type 0x00, RFC 9580 section 5.2.1.1) covers the octets as they were, so it verifies
// only when they were CR LF text already; a text signature (0x01) was made over the canonical
// form and verifies either way. Carried, the others would show genuine mail as forged.
std::vector<platform::openpgp::Signature> verifiableSignatures(
    std::span<const std::uint8_t> plaintext,
    filter::PlaintextFacts& facts,
    const std::vector<platform::openpgp::Signature>& signatures) {
    constexpr std::uint8_t kBinaryDocument = 0x00;
    std::vector<platform::openpgp::Signature> kept;
    if (signatures.empty() || !platform::mime::beginsWithHeaderBlock(plaintext)) {
        return kept;
    }
    facts.finish(plaintext);
    for (const platform::openpgp::Signature& signature : signatures) {
        if (signature.signatureType() == kBinaryDocument && facts.holdsBareLineBreak()) {
            continue;
        }
        kept.push_back(signature);
    }
    return kept;
}

std::shared_ptr<platform::mime::MimeMultipart> signedMultipart(
    const BodyPart& entity,
    std::span<const std::uint8_t> plaintext,
    const filter::PlaintextFacts& facts,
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
    if (!facts.holdsBoundaryMark()) {
        result->noteWithoutBoundaryMark(plaintext);  // the entity's content lies in it
    }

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
                         const std::vector<platform::openpgp::Signature>& payloadSignatures) {
    const std::vector<platform::openpgp::Signature> signatures =
        verifiableSignatures(result.plaintext.view(), result.facts, payloadSignatures);
    StableIdMessage& message = result.message;
    HeaderList& headers = message.headers();
    std::optional<std::string> incomingMessageId = headers.first("Message-ID");
    removeContentHeaders(headers);
    BodyPart& entity = result.entity.emplace(readEntity(result.plaintext.view()));
    if (result.entityContentType) {
        entity.adoptParsedContentType(std::move(*result.entityContentType));
    }

    if (signatures.empty()) {
        carryContentHeaders(entity, headers);
        message.setDataHandler(std::make_shared<const DataHandler>(
            std::make_shared<const platform::mime::PartDataSource>(entity)));
    } else {
        std::optional<std::string_view> micalg =
            platform::wire::micalgName(signatures.front().hashAlgorithm());
        if (!micalg) {
            return false;
        }
        bool sameHash = true;
        auto signedResult = signedMultipart(
            entity, result.plaintext.view(), result.facts, *micalg, signatures, sameHash);
        if (!sameHash) {
            return false;
        }
        message.setContent(std::move(signedResult));
    }
    // Not a no-op: the first Message-ID field keeps its name as the input spells it and gets the
    // value behind one space, every later one leaves the header block (RFC 5322 §3.6 allows one),
    // and a message without one only gets a placeholder, so none is written.
    headers.set("Message-Id", incomingMessageId);
    filter::promoteProtectedHeaders(
        entity, headers, result.firstPartContentType ? &*result.firstPartContentType : nullptr);
    message.saveChanges(&result.layouts);
    message.writeTo(result.output);
    return true;
}
