// The payload inside the encryption (RFC 4880 §11.3): literal data joined into one plaintext,
// signatures collected in packet order, compressed data opened in place of the reader around it.
#include "filter/decryptor.h"
#include "filter/plaintext_facts.h"
#include "platform/core/failure.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/page_prefault.h"
#include "platform/io/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

using platform::Failure;
using platform::FailureKind;
using platform::openpgp::ObjectContext;
using platform::openpgp::ObjectKind;
using platform::openpgp::ObjectReader;

namespace {

constexpr std::size_t kCopyBufferSize = 65536;

// Compressed data inside compressed data nests one reader deeper each time; unbounded nesting
// was GnuPG's CVE-2013-4402.
constexpr int kMaxCompressionDepth = 32;

// How far ahead of the writes the plaintext's pages are faulted in: the peak memory grows by
// at most this much.
constexpr std::size_t kPrefaultWindow = 2 * 1024 * 1024;

// The plaintext sink behind the ceiling: a write that would pass it fails before anything of
// it is kept.
class CeilingOutput final : public platform::io::OutputStream {
  public:
    CeilingOutput(platform::io::OutputStream& out, std::size_t ceiling)
        : out_(out), ceiling_(ceiling) {}

    void write(std::span<const std::uint8_t> data) override {
        if (data.size() > ceiling_ - written_) {
            throw Failure(FailureKind::OpenPgp,
                          "decrypted data exceeds " + std::to_string(ceiling_) + " octets");
        }
        written_ += data.size();
        out_.write(data);
    }

    // The plaintext's own memory, no more of it than the ceiling leaves: at the ceiling none is
    // lent, and the next octet goes to write(), which fails.
    std::span<std::uint8_t> spare(std::size_t n) override {
        std::size_t left = ceiling_ - written_;
        if (left == 0) {
            return {};
        }
        std::span<std::uint8_t> room = out_.spare(std::min(n, left));
        return room.first(std::min(room.size(), left));
    }

    void commit(std::size_t n) override {
        written_ += n;
        out_.commit(n);
    }

  private:
    platform::io::OutputStream& out_;
    std::size_t ceiling_;
    std::size_t written_ = 0;
};

// The plaintext buffer as the payload loop writes it while the read-ahead thread faults in its
// pages ahead of the writes. The buffer grows as the plaintext does (no address space is
// reserved ahead); while it grows, and may move, no page is faulted in.
class PrefaultedOutput final : public platform::io::OutputStream {
  public:
    PrefaultedOutput(platform::io::ByteBuffer& buffer, platform::io::PagePrefault& prefault)
        : buffer_(buffer), prefault_(prefault) {}

    void write(std::span<const std::uint8_t> data) override {
        makeRoom(data.size());
        buffer_.write(data);
        prefault_.wrote(buffer_.size());
    }

    std::span<std::uint8_t> spare(std::size_t n) override {
        makeRoom(n);
        return buffer_.spare(n);
    }

    void commit(std::size_t n) override {
        buffer_.commit(n);
        prefault_.wrote(buffer_.size());
    }

  private:
    void makeRoom(std::size_t n) {
        if (n > buffer_.capacity() - buffer_.size()) {
            prefault_.whileGrowing(buffer_.size(), [this, n] { return buffer_.spare(n); });
        }
    }

    platform::io::ByteBuffer& buffer_;
    platform::io::PagePrefault& prefault_;
};

// The plaintext as the payload loop writes it, its MIME structure read after each write: a
// plaintext of too many parts fails after the first of them instead of after all. Once told,
// it also gathers the facts the signed result's assembly asks of the plaintext, while the new
// octets are still in the cache.
class ScannedOutput final : public platform::io::OutputStream {
  public:
    ScannedOutput(platform::io::OutputStream& out,
                  const platform::io::ByteBuffer& written,
                  platform::mime::StructureScan& structure)
        : out_(out), written_(written), structure_(structure) {}

    void gatherFacts(filter::PlaintextFacts& facts) { facts_ = &facts; }

    void write(std::span<const std::uint8_t> data) override {
        out_.write(data);
        scanWritten();
    }

    std::span<std::uint8_t> spare(std::size_t n) override { return out_.spare(n); }

    void commit(std::size_t n) override {
        out_.commit(n);
        scanWritten();
    }

  private:
    void scanWritten() {
        structure_.scan(written_.view());
        if (facts_ != nullptr) {
            facts_->scan(written_.view());
        }
    }

    platform::io::OutputStream& out_;
    const platform::io::ByteBuffer& written_;
    platform::mime::StructureScan& structure_;
    filter::PlaintextFacts* facts_ = nullptr;
};

}  // namespace

Decryptor::CopyBuffer Decryptor::copy(platform::io::InputStream& in,
                                      platform::io::OutputStream& out,
                                      CopyBuffer buffer) {
    for (;;) {
        // Straight into the output's own memory where it lends some (the plaintext buffer):
        // the decoder below writes each octet once, and no page is touched twice.
        std::span<std::uint8_t> room = out.spare(kCopyBufferSize);
        if (!room.empty()) {
            std::size_t n = in.read(room);
            if (n == 0) {
                return buffer;
            }
            out.commit(n);
            continue;
        }
        if (!buffer) {
            buffer = std::make_unique<std::uint8_t[]>(kCopyBufferSize);
        }
        std::span<std::uint8_t> through(buffer.get(), kCopyBufferSize);
        std::size_t n = in.read(through);
        if (n == 0) {
            return buffer;
        }
        out.write(through.first(n));
    }
}

bool Decryptor::readPayload(platform::openpgp::DecryptedData& decrypted,
                            platform::io::ByteBuffer& plaintext,
                            std::vector<platform::openpgp::Signature>& signatures,
                            std::size_t ceiling,
                            platform::io::ByteBuffer* readAheadInto,
                            std::shared_ptr<platform::openpgp::ChunkAllowance> chunks,
                            platform::mime::StructureScan* structure,
                            filter::PlaintextFacts* facts) {
    // Decrypting ahead on a second thread while this one inflates and copies, where what the
    // stream gives does not depend on how it is read; otherwise, or without a second thread,
    // this thread reads the decrypted data itself. Declared before the readers above it, so
    // that its thread is stopped only after they are gone, and after what the thread uses.
    std::optional<platform::io::PagePrefault> prefault;
    std::optional<PrefaultedOutput> prefaulted;
    std::unique_ptr<platform::io::ReadAhead> ahead;
    if (readAheadInto != nullptr && decrypted.readsInBlocks()) {
        prefault.emplace(readAheadInto->spare(0), readAheadInto->size(), kPrefaultWindow);
        ahead = platform::io::ReadAhead::start(decrypted.stream(),
                                               [&pages = *prefault] { pages.run(); });
        if (ahead) {
            prefaulted.emplace(*readAheadInto, *prefault);
        }
    }
    CeilingOutput ceilingSink(
        prefaulted ? static_cast<platform::io::OutputStream&>(*prefaulted) : plaintext, ceiling);
    std::optional<ScannedOutput> scanned;
    if (structure != nullptr) {
        scanned.emplace(ceilingSink, plaintext, *structure);
    }
    // Only a signed payload needs the facts: one whose signatures are announced (one-pass
    // signatures) or given (signatures first) before its literal data. Signatures that only
    // follow it leave the facts to be gathered afterwards, in one pass.
    auto signedAhead = [&scanned, facts] {
        if (scanned && facts != nullptr) {
            scanned->gatherFacts(*facts);
        }
    };
    platform::io::OutputStream& sink =
        scanned ? static_cast<platform::io::OutputStream&>(*scanned) : ceilingSink;
    platform::io::InputStream& source = ahead ? *ahead : decrypted.stream();
    // One allowance for the signatures and packets of every level, outliving the readers that
    // count in it.
    platform::openpgp::ReadAllowance allowance{platform::openpgp::kMaxSignatureBody,
                                               platform::openpgp::kMaxPayloadPackets};
    if (chunks) {
        allowance.chunks = std::move(chunks);
    }
    // Readers over decompressed content; the newest is the current one. Earlier ones are kept
    // only because the streams below them belong to them.
    std::vector<std::unique_ptr<ObjectReader>> readers;
    readers.push_back(std::make_unique<ObjectReader>(source, ObjectContext::Payload, &allowance));
    CopyBuffer buffer;
    int compressionDepth = 0;

    std::optional<platform::openpgp::Object> object = readers.back()->next();
    while (object) {
        if (object->kind() == ObjectKind::CompressedData) {
            if (++compressionDepth > kMaxCompressionDepth) {
                throw Failure(FailureKind::OpenPgp, "compressed data nested too deeply");
            }
            readers.push_back(std::make_unique<ObjectReader>(
                object->compressedData().open(), ObjectContext::Payload, &allowance));
            object = readers.back()->next();
            if (!object) {
                return false;
            }
            // The first object inside is not tested for compression again: compressed data
            // that comes first inside compressed data has no place below.
        }
        switch (object->kind()) {
            case ObjectKind::LiteralData:
                buffer = copy(object->literalContent(), sink, std::move(buffer));
                break;
            case ObjectKind::OnePassSignatureGroup:
                signedAhead();
                break;
            case ObjectKind::SignatureGroup:
                signedAhead();
                for (platform::openpgp::Signature& signature : object->signatures()) {
                    signatures.push_back(std::move(signature));
                }
                break;
            default:
                return false;
        }
        object = readers.back()->next();
    }
    if (ahead) {
        ahead->finish();
    }
    decrypted.verify();
    if (structure != nullptr) {
        structure->finish(plaintext.view());
    }
    return true;
}
