// zlib's CRC-32; crc32_z takes a size_t length, so a replay of any size is summed in one call.
#include "crc32.h"

#include <zlib.h>

namespace volley {

void Crc32::add(const void* data, std::size_t size) {
    if (size == 0) return;  // zlib answers 0 for a null pointer, which would restart the sum
    value_ = static_cast<std::uint32_t>(
        crc32_z(value_, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

std::uint32_t crc32_of(const void* data, std::size_t size) {
    Crc32 c;
    c.add(data, size);
    return c.value();
}

}  // namespace volley
