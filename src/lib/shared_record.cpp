// Sealed blocks are written once and then only read, by any thread that holds a snapshot: a
// block's bytes never change after it is made.
#include "shared_record.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

namespace volley::lib {

SharedRecord SharedRecord::none() {
    SharedRecord r;
    r.kept_ = false;
    return r;
}

SharedRecord::SharedRecord(SharedRecord&& other) noexcept {
    swap(other);
}

SharedRecord& SharedRecord::operator=(const SharedRecord& other) {
    SharedRecord copy(other);  // first: a failure here leaves this one as it was
    swap(copy);
    return *this;
}

SharedRecord& SharedRecord::operator=(SharedRecord&& other) noexcept {
    SharedRecord taken(std::move(other));
    swap(taken);
    return *this;
}

void SharedRecord::swap(SharedRecord& other) noexcept {
    std::swap(kept_, other.kept_);
    std::swap(log_, other.log_);
    last_.swap(other.last_);
    std::swap(sealed_bytes_, other.sealed_bytes_);
}

// A block held by nobody else can be taken apart here; one still shared is left to its holders.
void SharedRecord::release(std::shared_ptr<Block>& last) noexcept {
    while (last && last.use_count() == 1) {
        // The count is read relaxed: this orders the last other holder's reads before the free.
        std::atomic_thread_fence(std::memory_order_acquire);
        std::shared_ptr<Block> before = std::move(last->before);
        last = std::move(before);
    }
    last.reset();
}

void SharedRecord::begin(TimeOfDay time, Time at) {
    if (kept_) log_.begin(time, at);
}

bool SharedRecord::read(const KeyText& key, Time at) {
    if (!kept_) return false;
    const bool full = log_.read(key, at);
    if (log_.pending() >= block_bytes) {
        auto block = std::make_shared<Block>();
        block->bytes = log_.take();
        block->bytes.shrink_to_fit();  // the open end grew by doubling: half could be empty
        block->before = last_;
        sealed_bytes_ += block->bytes.size();
        last_ = std::move(block);
    }
    return full;
}

void SharedRecord::stopped(StopPoint where, std::uint64_t count) {
    if (kept_) log_.stopped(where, count);
}

std::string SharedRecord::bytes() const {
    // The chain runs from the last block back: each is written in its place from the end.
    std::string out(sealed_bytes_, '\0');
    std::size_t at = out.size();
    for (const Block* b = last_.get(); b; b = b->before.get()) {
        at -= b->bytes.size();
        std::copy(b->bytes.begin(), b->bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    out += log_.bytes();
    return out;
}

}  // namespace volley::lib
