// Whole files for the tests, as bytes: read into a string, written from one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace volley::test {

// "" for a file that cannot be read: a run that refused its options wrote none.
std::string read_file(const std::filesystem::path& path);

// Throws std::runtime_error when the file cannot be written whole, so that a test's fixture
// never fails in silence.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace volley::test
