// CRC-32 as in zip, PNG and gzip (reflected, polynomial 0xEDB88320), for replay checksums.
// Incremental: feed the bytes in any number of pieces; the value is ready after each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volley {

class Crc32 {
  public:
    void add(const void* data, std::size_t size);
    std::uint32_t value() const { return ~state_; }

  private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

std::uint32_t crc32_of(const void* data, std::size_t size);

}  // namespace volley
