// The data-handler framework's data source: typed octets that can be read any number of times.
// A body part's content is offered through one, and so are contents built in memory.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/mime/entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::mime {

class DataSource {
  public:
    virtual ~DataSource() = default;
    // The MIME type of the content, parameters included.
    virtual std::string getContentType() const = 0;

    // getContentType() parsed, once while it stays the same; type() throws the parse failure.
    virtual const ParsedContentType& getParsedContentType() const {
        return parsedType_.of(getContentType());
    }

    // A new stream over the whole content, from its first octet.
    virtual std::unique_ptr<io::InputStream> getInputStream() const = 0;
    // The content's file name; an empty name is a name, none is none.
    virtual std::optional<std::string> getName() const = 0;
    virtual std::unique_ptr<io::OutputStream> getOutputStream() = 0;

    // The content exactly as getInputStream delivers it, when the source holds it so in memory
    // (no decoding between): a multipart content is read from it at save, and the writer sends it
    // as a view instead of a copy. None by default.
    virtual std::optional<std::span<const std::uint8_t>> octetsInMemory() const {
        return std::nullopt;
    }

    // The transfer encoding the content is already in as getInputStream delivers it, when the
    // source names one: a multipart or message body passes through undecoded, so its own label
    // (RFC 2045 section 6.4: 7bit, 8bit or binary) still describes it. None by default.
    virtual std::optional<std::string> getTransferEncoding() const { return std::nullopt; }

  private:
    ContentTypeMemo parsedType_;
};

// The content of a body part: its content type ("text/plain" without a Content-Type), its body
// decoded by its own Content-Transfer-Encoding (a multipart or message body is never decoded),
// and its file name. The part must outlive the source.
class PartDataSource final : public DataSource {
  public:
    explicit PartDataSource(const Entity& part) : part_(part) {}

    std::string getContentType() const override;
    // The part's own parse (Entity::parsedContentType).
    const ParsedContentType& getParsedContentType() const override;
    std::unique_ptr<io::InputStream> getInputStream() const override;
    std::optional<std::string> getName() const override;
    // Throws an I/O failure: a part read from octets is not written through its source.
    std::unique_ptr<io::OutputStream> getOutputStream() override;
    // The part's body, for a multipart or message type or a transfer encoding that leaves the
    // body as it is; none for a body that is decoded.
    std::optional<std::span<const std::uint8_t>> octetsInMemory() const override;
    // The part's own Content-Transfer-Encoding (transferEncoding()) for a multipart or message
    // type; none for any other type, whose content is offered decoded.
    std::optional<std::string> getTransferEncoding() const override;

  private:
    const Entity& part_;
};

// True for multipart/* and message/* content types, whose bodies pass through undecoded and
// unencoded; text that does not parse is neither.
bool isMultipartType(const ParsedContentType& contentType) noexcept;
bool isMessageType(const ParsedContentType& contentType) noexcept;

}  // namespace platform::mime
