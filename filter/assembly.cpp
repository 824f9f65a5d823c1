// The decrypted message: the input's headers without its content headers, and the decrypted
// entity as content; as multipart/signed (RFC 3156 §5, RFC 1847) with every signature in one
// armored block when the payload carried signatures. Written to standard output in one go.
#include "filter/decryptor.h"
#include "filter/mime_support/byte_array_data_source.h"
#include "filter/mime_support/stable_id_message.h"
#include "platform/failure.h"
#include "platform/io/file_streams.h"
#include "platform/io/gather_output.h"
#include "platform/mime/data_handler.h"
#include "platform/mime/header_list.h"
#include "platform/mime/mime_multipart.h"
#include "platform/openpgp/armor_writer.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

using platform::mime::BodyPart;
using platform::mime::DataHandler;
using platform::mime::HeaderList;

namespace {

// The name behind "pgp-" in the micalg parameter (RFC 3156 §5), by hash algorithm ID.
std::optional<std::string_view> micalgName(std::uint8_t hashAlgorithm) {
    switch (hashAlgorithm) {
        case 1:
            return "md5";
        case 2:
            return "sha1";
        case 3:
            return "ripemd160";
        case 5:
            return "md2";
        case 6:
            return "tiger-192";
        case 7:
            return "haval-5-160";
        case 8:
            return "sha256";
        case 9:
            return "sha384";
        case 10:
            return "sha512";
        case 11:
            return "sha224";
        default:
            return std::nullopt;
    }
}

bool startsWithContent(std::string_view name) {
    static constexpr std::string_view kPrefix = "content-";
    if (name.size() < kPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kPrefix[i]) {
            return false;
        }
    }
    return true;
}

// Removes every header whose name begins with "content-" in any letter case; each leaves a
// placeholder where it stood, so the new content headers take the old ones' places.
void removeContentHeaders(HeaderList& headers) {
    std::vector<std::string> names;
    for (const HeaderList::Field& field : headers.fields()) {
        if (startsWithContent(field.name)) {
            std::string name(field.name);
            bool seen = false;
            for (const std::string& known : names) {
                seen = seen || known == name;
            }
            if (!seen) {
                names.push_back(std::move(name));
            }
        }
    }
    for (const std::string& name : names) {
        headers.remove(name);
    }
}

bool isHeaderFieldLine(std::string_view line) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        return true;  // a continuation line
    }
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') {
        ++i;
    }
    return i > 0 && i < line.size() && line[i] == ':';
}

// Whether the octets begin with a header block: an empty line, and before it only header
// fields and continuation lines. Text without one must not lose its lines to the header list.
bool beginsWithHeaderBlock(std::span<const std::uint8_t> octets) {
    std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view line = text.substr(pos, end - pos);
        if (line.empty()) {
            return true;
        }
        if (!isHeaderFieldLine(line)) {
            return false;
        }
        pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return false;
}

BodyPart readEntity(std::span<const std::uint8_t> plaintext) {
    if (beginsWithHeaderBlock(plaintext)) {
        return BodyPart::read(plaintext);
    }
    return BodyPart(HeaderList(), plaintext);
}

// The entity's content headers besides its type and transfer encoding (Content-Disposition,
// Content-ID, Content-Description, ...), so that an attachment keeps its file name.
void carryContentHeaders(const BodyPart& entity, HeaderList& headers) {
    for (const HeaderList::Field& field : entity.headers().fields()) {
        if (startsWithContent(field.name) &&
            !platform::mime::equalsIgnoreCase(field.name, "Content-Type") &&
            !platform::mime::equalsIgnoreCase(field.name, "Content-Transfer-Encoding")) {
            headers.set(field.name, field.value);
        }
    }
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
    platform::mime::PartContent signatureContent;
    signatureContent.handler =
        std::make_shared<const DataHandler>(std::make_shared<const Decryptor::ByteArrayDataSource>(
            std::move(armored), "application/pgp-signature"));
    result->addBodyPart(std::move(signaturePart), std::move(signatureContent));
    return result;
}

// The one write of the run. A write that fails, or a close that reports an earlier delayed
// write error, is a failure: the pipeline must not take a lost message for a delivered one.
void writeStandardOutput(const platform::io::GatherOutput& out) {
    platform::io::writeAll(STDOUT_FILENO, out.pieces());
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        throw platform::Failure(platform::FailureKind::Io,
                                std::string("closing standard output: ") + std::strerror(errno));
    }
}

}  // namespace

bool Decryptor::assemble(StableIdMessage& message,
                         const platform::io::ByteBuffer& plaintext,
                         const std::vector<platform::openpgp::Signature>& signatures) {
    HeaderList& headers = message.headers();
    std::optional<std::string> incomingMessageId = headers.first("Message-ID");
    removeContentHeaders(headers);
    BodyPart entity = readEntity(plaintext.view());

    if (signatures.empty()) {
        carryContentHeaders(entity, headers);
        message.setDataHandler(std::make_shared<const DataHandler>(
            std::make_shared<const platform::mime::PartDataSource>(entity)));
    } else {
        std::optional<std::string_view> micalg = micalgName(signatures.front().hashAlgorithm());
        if (!micalg) {
            return false;
        }
        bool sameHash = true;
        auto result = signedMultipart(entity, *micalg, signatures, sameHash);
        if (!sameHash) {
            return false;
        }
        message.setContent(std::move(result));
    }
    headers.set("Message-Id", incomingMessageId);
    message.saveChanges();

    platform::io::GatherOutput out;
    message.writeTo(out);
    writeStandardOutput(out);
    return true;
}
