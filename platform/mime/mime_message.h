// An Internet message (RFC 5322) read whole from a stream: the octets are held in one buffer that
// the message owns, the header list is parsed from its start and the content is a view of every
// octet after the line that ends the header block. Base of the filter's Message-ID-keeping message.
#pragma once

#include "platform/io/byte_buffer.h"
#include "platform/io/gather_output.h"
#include "platform/io/input_stream.h"
#include "platform/mime/entity.h"
#include "platform/mime/mime_multipart.h"
#include "platform/mime/multipart_layouts.h"
#include "platform/mime/part_content.h"

namespace platform::mime {

class MimeMessage : public Entity {
  public:
    // Reads `in` to its end, then parses. An empty stream gives no headers and empty content.
    // A failure of the stream is raised as the MIME failure "Error in input stream" wrapping it
    // when what was read so far does not yet hold the end of the header block, otherwise as the
    // MIME failure "IOException" wrapping it.
    explicit MimeMessage(io::InputStream& in);
    ~MimeMessage() override = default;

    MimeMessage(MimeMessage&&) noexcept = default;  // the buffer's octets do not move
    MimeMessage& operator=(MimeMessage&&) noexcept = default;

    // Every octet read from the stream.
    const io::ByteBuffer& source() const noexcept { return source_; }

    // Replaces the content by a data handler's content.
    void setDataHandler(std::shared_ptr<const DataHandler> handler);
    // Replaces the content by a multipart object; the message's content type becomes the
    // multipart's at save.
    void setContent(std::shared_ptr<MimeMultipart> multipart);

    // The save step: the content headers of the message and, recursively, of the parts of its
    // multipart content; then "MIME-Version: 1.0"; then updateMessageID. Multiparts read from
    // octets take their parts from `known` where it laid them out.
    void saveChanges(const MultipartLayouts* known = nullptr);
    // The header block and the content, as saved.
    void writeTo(io::GatherOutput& out) const;

  protected:
    // Sets "Message-ID" to a newly generated unique value in angle brackets.
    virtual void updateMessageID();

  private:
    io::ByteBuffer source_;
    PartContent replaced_;
};

}  // namespace platform::mime
