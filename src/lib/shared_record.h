// The record of reads that a stepped game keeps for its replay: the log's bytes sealed in blocks
// that never change, shared by the game and every snapshot of it, and the log's short open end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "read_log.h"

namespace volley::lib {

class SharedRecord {
  public:
    // A record that keeps nothing, for a game made without one.
    static SharedRecord none();

    SharedRecord() = default;
    ~SharedRecord() { release(last_); }
    // A copy costs the open end, never the sealed blocks: those it shares.
    SharedRecord(const SharedRecord&) = default;
    SharedRecord(SharedRecord&& other) noexcept;
    SharedRecord& operator=(const SharedRecord& other);
    SharedRecord& operator=(SharedRecord&& other) noexcept;

    bool kept() const { return kept_; }
    // As ReadLog's; a record that keeps nothing takes them and never fills.
    void begin(TimeOfDay time, Time at);
    bool read(const KeyText& key, Time at);
    void stopped(StopPoint where, std::uint64_t count);

    // The whole replay file as it would stand if the run ended now.
    std::string bytes() const;
    // What a copy holds of its own: the open end's bytes.
    std::size_t open_bytes() const { return log_.pending(); }

  private:
    // Sealed bytes, and the block sealed before them. Whoever lets go of a block last, on any
    // thread, frees the blocks before it that nobody else holds.
    struct Block {
        Block() = default;
        ~Block() { release(before); }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        std::string bytes;
        std::shared_ptr<Block> before;
    };
    // The open end is sealed once it holds this much, so that a copy stays this small.
    static constexpr std::size_t block_bytes = 4096;

    // Lets go of a chain one block at a time: a long chain freed by its own destructors would
    // go as deep on the stack as it is long.
    static void release(std::shared_ptr<Block>& last) noexcept;
    void swap(SharedRecord& other) noexcept;

    bool kept_ = true;
    ReadLog log_;                  // the open end: every byte not yet sealed
    std::shared_ptr<Block> last_;  // the sealed blocks, last first; shared, never changed
    std::uint64_t sealed_bytes_ = 0;
};

}  // namespace volley::lib
