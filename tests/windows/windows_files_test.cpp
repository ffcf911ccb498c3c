// The Windows side of files put in place: a rename over an existing file, bytes kept as they are,
// names that differ only in spelling seen to be one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "distinct_files.h"
#include "output_file.h"

namespace volley {
namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("volley-win-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path dir_;
};

TEST_F(Folder, AnOutputReplacesAnExistingFileWithItsBytesAsWritten) {
    write(path("t"), "old");
    const std::string bytes(
        "line\nnext\r\n\x1a"
        "end\0",
        16);
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.open(path("t"), error)) << error;
    std::fwrite(bytes.data(), 1, bytes.size(), out.file());
    EXPECT_EQ(read(path("t")), "old");  // until the commit, the old file stands
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(read(path("t")), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Folder, AFailedOutputLeavesTheOldFileAndNoTemporary) {
    write(path("t"), "old");
    std::string error;
    {
        OutputFile out;
        ASSERT_TRUE(out.open(path("t"), error)) << error;
        std::fputs("new", out.file());
    }  // dropped without a commit
    EXPECT_EQ(read(path("t")), "old");
    OutputFile missing;
    EXPECT_FALSE(missing.open(path("no\\such\\folder"), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(missing.open(dir_.string(), error));  // a folder
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Folder, OneFileUnderTwoSpellingsIsSeenToBeOne) {
    write(path("k"), "keys");
    const std::string back = dir_.string() + "\\k", fwd = dir_.generic_string() + "/k";
    struct Case {
        std::string in, out;
        bool same;
    };
    const Case cases[] = {
        {back, fwd, true},                                // an existing file by its number
        {back, dir_.string() + "\\.\\K", true},           // names are compared without case
        {path("new"), dir_.string() + "\\.\\NEW", true},  // not there yet: by its full name
        {back, path("other"), false},
        {"NUL", "NUL", false},  // the null device is anyone's
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(!check_distinct_files({{"--keys", c.in}}, {{"--trace", c.out}}, error), c.same)
            << c.in << " / " << c.out << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(check_distinct_files(
        {}, {{"--trace", path("x")}, {"--record", dir_.string() + "\\.\\X"}}, error));
}

}  // namespace
}  // namespace volley
