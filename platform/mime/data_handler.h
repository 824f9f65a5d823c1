// The data-handler framework: a data handler offers a data source's content to the MIME layer;
// content handlers give contents their object form, looked up through the process-wide
// content-handler map (a mailcap-style table, RFC 1524).
#pragma once

#include "platform/io/gather_output.h"
#include "platform/mime/body_part.h"
#include "platform/mime/data_source.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mime {

class DataHandler {
  public:
    explicit DataHandler(std::shared_ptr<const DataSource> source) : source_(std::move(source)) {}

    std::string getContentType() const { return source_->getContentType(); }

    // The source's content type, parsed once; type() throws the parse failure.
    const ParsedContentType& getParsedContentType() const {
        return source_->getParsedContentType();
    }

    std::unique_ptr<io::InputStream> getInputStream() const { return source_->getInputStream(); }

    std::optional<std::string> getName() const { return source_->getName(); }

    const DataSource& getDataSource() const { return *source_; }

  private:
    std::shared_ptr<const DataSource> source_;
};

class MimeMultipart;
class MultipartContentHandler;

// A content handler of the map. The standard table's handlers for text and message types give
// no object form: their contents are written from the data source as they are.
class DataContentHandler {
  public:
    virtual ~DataContentHandler() = default;

    // The multipart handler's object form, when this handler is one.
    virtual const MultipartContentHandler* multipart() const noexcept { return nullptr; }
};

// The multipart content handler (RFC 2046 §5.1): reads a content into its body parts, and
// writes a multipart object with its delimiter lines.
class MultipartContentHandler final : public DataContentHandler {
  public:
    const MultipartContentHandler* multipart() const noexcept override { return this; }

    // The body parts of a multipart content of the given type (its "boundary" parameter, or
    // none); views of the content. Throws the MIME failure "Missing start boundary".
    std::vector<BodyPart> getContent(std::span<const std::uint8_t> content,
                                     const ContentType& contentType) const;
    // "--" boundary CR LF, each part, CR LF, ..., "--" boundary "--" CR LF; no preamble and no
    // epilogue.
    void writeTo(const MimeMultipart& multipart, io::GatherOutput& out) const;
};

// The content-handler map: a MIME type to its content handler.
class CommandMap {
  public:
    virtual ~CommandMap() = default;

    // A handler for the type, or none; raises no failure of its own. The text is parsed once,
    // and one that does not parse has no handler.
    std::unique_ptr<DataContentHandler> createDataContentHandler(std::string_view mimeType) const {
        return createDataContentHandler(ParsedContentType(std::string(mimeType)));
    }

    // The same for a type parsed already, as an entity or a data source keeps it.
    virtual std::unique_ptr<DataContentHandler> createDataContentHandler(
        const ParsedContentType& mimeType) const = 0;

    // The process-wide map, which every lookup of the MIME layer goes to. Until one is
    // installed it is the standard table.
    static const CommandMap& getDefaultCommandMap();
    static void setDefaultCommandMap(std::unique_ptr<CommandMap> map);
};

// The standard table, in mailcap form: text/plain, text/html, text/xml and message/rfc822 have
// stream handlers, and multipart/* falls back to the multipart handler.
class MailcapCommandMap : public CommandMap {
  public:
    MailcapCommandMap();
    using CommandMap::createDataContentHandler;
    std::unique_ptr<DataContentHandler> createDataContentHandler(
        const ParsedContentType& mimeType) const override;

  private:
    struct Entry {
        std::string type;  // "primary/sub" or "primary/*"
        bool multipart;
    };

    std::vector<Entry> entries_;
};

}  // namespace platform::mime
