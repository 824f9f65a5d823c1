// Reading a stream ahead of its reader, on a second thread: the thread reads the stream below
// into a small ring of buffers while the reader takes them in order, so that the work of the
// stream below (decoding, decrypting, hashing) runs beside the work of the reader above it
// (inflating, copying into the plaintext). The thread shares nothing with the rest of the
// process but the stream it reads, which nothing else touches while it runs, and the ring.
//
// The reader sees exactly what it would see reading the stream itself, provided that what the
// stream gives before a failure does not depend on how much each read asks for (true of a
// stream that passes its data on a checked block at a time): every octet read before a failure,
// then that failure, rethrown at the read where the reader reaches it, and again at every later
// read. A failure the reader never reaches is dropped with the thread.
#pragma once

#include "platform/io/input_stream.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::io {

class ReadAhead final : public InputStream {
  public:
    // Starts a thread: the given function runs `work` on a new thread; false when no thread
    // can be had (RLIMIT_NPROC under a delivery agent, a thread limit).
    using ThreadStart = bool (*)(std::thread& thread, std::function<void()> work);

    // Reads `in` ahead, which must outlive the result and must not be touched until it is
    // finished or released. `alongside`, when given, runs on the thread after each buffer it
    // fills (work that would otherwise fall to the reader's thread); it must not throw. None
    // when the process may run on one processor only, or the thread does not start: the caller
    // then reads `in` itself.
    static std::unique_ptr<ReadAhead> start(InputStream& in,
                                            std::function<void()> alongside = {},
                                            ThreadStart threadStart = startThread);

    // Stops the thread (it ends at its next read of the stream below) and waits for it.
    ~ReadAhead() override;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    std::size_t read(std::span<std::uint8_t> out) override;

    // The reader is done: stops and waits for the thread, after which the stream below is the
    // caller's again. Rethrows the failure the thread met, if it met one the reader did not
    // reach (the caller would have met it next in the stream below).
    void finish();

    static bool startThread(std::thread& thread, std::function<void()> work);

  private:
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kSlotSize = 256 * 1024;

    struct Slot {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
    };

    ReadAhead(InputStream& in, std::function<void()> alongside);

    void produce();
    void stop();

    InputStream& in_;
    std::function<void()> alongside_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: filled_ slots from taken_ on hold data in order; the producer fills
    // slot (taken_ + filled_) % kSlots once filled_ < kSlots.
    std::size_t taken_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;          // the stream below gave its end (after the filled slots)
    bool stopped_ = false;        // the reader gave up: the producer ends
    std::exception_ptr failure_;  // the stream below failed (after the filled slots)
    bool readerWaiting_ = false;
    bool producerWaiting_ = false;

    // The reader's own: the slot it is taking from and how far.
    std::size_t offset_ = 0;
    bool holding_ = false;

    std::thread thread_;
};

}  // namespace platform::io
