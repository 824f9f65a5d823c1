#include "filter/mime_support/byte_array_data_source.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"

std::unique_ptr<platform::io::InputStream> Decryptor::ByteArrayDataSource::getInputStream() const {
    return std::make_unique<platform::io::MemoryInput>(array->view());
}

std::unique_ptr<platform::io::OutputStream> Decryptor::ByteArrayDataSource::getOutputStream() {
    throw platform::Failure(platform::FailureKind::Io);
}
