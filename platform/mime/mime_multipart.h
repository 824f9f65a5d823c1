// Contents of the MIME layer's save and write steps (RFC 2045, RFC 2046): what a part's or
// message's content is (the octets read with it, a data handler set on it, or a multipart
// object), the save step that gives each its content headers, and writing them out.
#pragma once

#include "platform/io/gather_output.h"
#include "platform/mime/body_part.h"
#include "platform/mime/data_handler.h"
#include "platform/mime/transfer_encoding.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::mime {

class MimeMultipart;

// A content that has been replaced. Empty: the content is the octets the entity was read with.
struct PartContent {
    std::shared_ptr<const DataHandler> handler;  // set from a data handler
    std::shared_ptr<MimeMultipart> multipart;    // set to a multipart object
    std::optional<TransferEncoding> encoding;    // chosen at save for a handler's content
};

// A multipart object built in memory (RFC 2046 §5.1.1), with a boundary of its own.
class MimeMultipart {
  public:
    struct Part {
        BodyPart part;
        PartContent content;
    };

    // subtype: the text after "multipart/", parameters included ("signed; protocol=...").
    explicit MimeMultipart(std::string subtype) : subtype_(std::move(subtype)) {}

    void addBodyPart(BodyPart part, PartContent content = {});

    const std::vector<Part>& parts() const { return parts_; }

    std::vector<Part>& parts() { return parts_; }

    // "multipart/" + subtype + the boundary parameter, folded for a Content-Type header line.
    // The boundary is generated on the first call, once the parts are known, and redrawn while
    // it occurs in them.
    const std::string& getContentType();

    // The boundary; getContentType must have been called.
    const std::string& boundary() const { return boundary_; }

  private:
    bool occursInParts(std::string_view candidate) const;

    std::string subtype_;
    std::string boundary_;
    std::string contentType_;
    std::vector<Part> parts_;
};

// The save step for one entity and, recursively, the parts of its multipart content: content
// headers are set only where none exists yet. A multipart nested more than 100 levels deep fails
// with the MIME failure "multipart nested too deeply".
void updateHeaders(Entity& entity, PartContent& content, int depth = 0);

// The header block: every entry that has a line, each followed by CR LF, then CR LF.
void writeHeaders(const HeaderList& headers, io::GatherOutput& out);

// The content as the save step left it: a read content unchanged, a multipart through the
// multipart content handler of the process-wide map, a handler's content in its chosen transfer
// encoding (multipart and message contents unchanged).
void writeContent(const Entity& entity, const PartContent& content, io::GatherOutput& out);

}  // namespace platform::mime
