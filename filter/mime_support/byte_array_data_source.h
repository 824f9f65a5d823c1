// A read-only data source over octets held in memory: the armored signatures of a signed result.
#pragma once

#include "filter/decryptor.h"
#include "platform/io/byte_buffer.h"
#include "platform/mime/data_source.h"

#include <memory>
#include <string>

class Decryptor::ByteArrayDataSource final : public platform::mime::DataSource {
  public:
    // Holds both as given; the caller hands over octets that nothing changes afterwards.
    ByteArrayDataSource(std::shared_ptr<const platform::io::ByteBuffer> octets, std::string type)
        : array(std::move(octets)), contentType(std::move(type)) {}

    std::string getContentType() const override { return contentType; }

    // A new stream over all of the octets on every call.
    std::unique_ptr<platform::io::InputStream> getInputStream() const override;

    // Present and empty, so that the transfer encoding is chosen from the octets themselves.
    std::optional<std::string> getName() const override { return std::string(); }

    // Always an I/O failure without a message: the source cannot be written.
    std::unique_ptr<platform::io::OutputStream> getOutputStream() override;

    std::optional<std::span<const std::uint8_t>> octetsInMemory() const override {
        return array->view();
    }

  private:
    const std::shared_ptr<const platform::io::ByteBuffer> array;
    const std::string contentType;
};
