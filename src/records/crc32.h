// CRC-32 as in zip, PNG and gzip, for replay checksums: zlib's, kept running over pieces so that
// the reader's one-pass search for an appended file sums each byte once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volley {

class Crc32 {
  public:
    void add(const void* data, std::size_t size);
    std::uint32_t value() const { return value_; }

  private:
    std::uint32_t value_ = 0;
};

std::uint32_t crc32_of(const void* data, std::size_t size);

}  // namespace volley
