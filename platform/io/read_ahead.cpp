#include "platform/io/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace platform::io {

namespace {

// Pinned to one processor (taskset, a cgroup's cpuset), a second thread only takes turns.
bool onOneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return false;
    }
    return CPU_COUNT(&set) < 2;
}

}  // namespace

// The thread's stack: it runs the decryption streams, whose frames are few and small and never
// recurse. A default stack (RLIMIT_STACK, 8 MiB) would be address space that a delivery
// agent's memory limit (Dovecot's vsz_limit) counts.
constexpr std::size_t kThreadStack = 512 * 1024;

bool ReadAhead::startThread(std::thread& thread, std::function<void()> work) {
    // One malloc arena for the process: a thread's own arena reserves 64 MiB of address space
    // on its first allocation, and this one allocates little (the ring is the caller's).
    mallopt(M_ARENA_MAX, 1);
    // std::thread takes the process's default attributes; glibc lets them be set first.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kThreadStack) == 0) {
            pthread_setattr_default_np(&attributes);
        }
        pthread_attr_destroy(&attributes);
    }
    try {
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::unique_ptr<ReadAhead> ReadAhead::start(InputStream& in,
                                            std::function<void()> alongside,
                                            ThreadStart threadStart) {
    if (onOneProcessor()) {
        return nullptr;
    }
    // Short of memory for the ring or the thread, the caller reads in one thread, as it would
    // have without this.
    try {
        std::unique_ptr<ReadAhead> ahead(new ReadAhead(in, std::move(alongside)));
        if (!threadStart(ahead->thread_, [reader = ahead.get()] { reader->produce(); })) {
            return nullptr;
        }
        return ahead;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ReadAhead::ReadAhead(InputStream& in, std::function<void()> alongside)
    : in_(in), alongside_(std::move(alongside)), slots_(kSlots) {
    for (Slot& slot : slots_) {
        slot.data = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotSize);
    }
}

ReadAhead::~ReadAhead() {
    stop();
}

void ReadAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReadAhead::finish() {
    stop();
    // Joined: the producer's results are visible here without the lock.
    if (failure_ && !ended_) {
        std::rethrow_exception(failure_);
    }
}

void ReadAhead::produce() {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            producerWaiting_ = true;
            changed_.wait(lock, [this] { return stopped_ || filled_ < kSlots; });
            producerWaiting_ = false;
            if (stopped_) {
                return;
            }
            index = (taken_ + filled_) % kSlots;
        }
        // The slot is the producer's until it is counted as filled. It is filled whole, so
        // that the reader is woken once a slot; what was read before a failure or the end is
        // passed on before them.
        Slot& slot = slots_[index];
        std::size_t n = 0;
        bool atEnd = false;
        std::exception_ptr failure;
        try {
            while (n < kSlotSize) {
                std::size_t got = in_.read({slot.data.get() + n, kSlotSize - n});
                if (got == 0) {
                    atEnd = true;
                    break;
                }
                n += got;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (n != 0) {
                slot.size = n;
                ++filled_;
            }
            failure_ = failure;
            ended_ = atEnd;
            wake = readerWaiting_;
        }
        if (wake) {
            changed_.notify_all();
        }
        if (failure || atEnd) {
            return;
        }
        if (alongside_) {
            alongside_();
        }
    }
}

std::size_t ReadAhead::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (!holding_) {
        std::unique_lock<std::mutex> lock(mutex_);
        readerWaiting_ = true;
        changed_.wait(lock, [this] { return filled_ != 0 || ended_ || failure_; });
        readerWaiting_ = false;
        if (filled_ == 0) {
            if (failure_) {
                std::rethrow_exception(failure_);
            }
            return 0;
        }
        holding_ = true;
        offset_ = 0;
    }
    // The slot at taken_ is the reader's until it is given back.
    const Slot& slot = slots_[taken_];
    std::size_t n = std::min(out.size(), slot.size - offset_);
    std::memcpy(out.data(), slot.data.get() + offset_, n);
    offset_ += n;
    if (offset_ == slot.size) {
        holding_ = false;
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_ = (taken_ + 1) % kSlots;
            --filled_;
            wake = producerWaiting_;
        }
        if (wake) {
            changed_.notify_all();
        }
    }
    return n;
}

}  // namespace platform::io
