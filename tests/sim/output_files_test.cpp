// The files the programs write: put in place whole or not at all, and never one file for two.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "distinct_files.h"
#include "file_bytes.h"
#include "output_file.h"
#include "scratch_dir.h"
#include "wav_writer.h"

namespace volley {
namespace {

using test::read_file;
using test::write_file;

// Each test on this fixture works in a scratch folder of its own and checks OutputFile by what the
// file system shows: open takes the target's path, text goes through the stream from file(), and
// commit puts the result in place. Without a commit, the target and the folder must stay as they
// were. entries() counts what the folder holds, so a leftover temporary file shows as a number too
// high. The remaining tests cover check_distinct_files, which compares paths before anything is
// written, and write_wav's refusal of a sound that is too long.
class Folder : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }
    long entries() const {
        namespace fs = std::filesystem;
        return std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator());
    }
    test::ScratchDir dir_;
};

TEST_F(Folder, AnOutputReplacesItsTargetOnlyWhenCommitted) {
    write_file(path("t"), "old");
    ::chmod(path("t").c_str(), 0640);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path("t"), error)) << error;
    std::fputs("new", out.file());
    // Without the flush, the text could still sit in the stream's buffer, and finding the old
    // content would prove nothing about where writes go.
    std::fflush(out.file());
    EXPECT_EQ(read_file(path("t")), "old");  // until the end, the old file stands
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(read_file(path("t")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path("t").c_str(), &st), 0);
    // The mask drops the file type and keeps the mode bits. 0640 was set by hand above, so the new
    // file must have taken over the old one's mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), 1);  // no temporary file left
}

TEST_F(Folder, AnOutputDiscardedOrDroppedLeavesNothing) {
    write_file(path("t"), "old");
    {
        // The inner block ends this object's life before the checks below, so they see what its
        // destructor leaves.
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(path("t"), error));
        std::fputs("half", out.file());
        ASSERT_TRUE(OutputFile().open(path("fresh"), error));  // dropped without a commit
    }
    EXPECT_EQ(read_file(path("t")), "old");
    EXPECT_EQ(entries(), 1);
}

TEST_F(Folder, AWriteThatFailedIsNeverPutInPlace) {
    OutputFile full;
    std::string error;
    ASSERT_TRUE(full.open("/dev/full", error));  // a device is written as it is
    // The stream normally buffers this byte, so the device's refusal appears only on flushing, and
    // commit has to report it.
    std::fputs("x", full.file());
    EXPECT_FALSE(full.commit(error));
    EXPECT_NE(error.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << error;

    OutputFile missing, folder;
    EXPECT_FALSE(missing.open(path("no/such/folder"), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(folder.open(dir_.path(), error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(Folder, ALinkKeepsPointingAtTheNewFile) {
    write_file(path("real"), "old");
    ASSERT_EQ(::symlink(path("real").c_str(), path("link").c_str()), 0);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path("link"), error));
    std::fputs("new", out.file());
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(read_file(path("real")), "new");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(::lstat(path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Folder, NoFileIsNamedTwiceWhereOneIsWritten) {
    write_file(path("k"), "keys");
    ASSERT_EQ(::symlink(path("k").c_str(), path("link").c_str()), 0);
    // The folder's own name lets a path leave and come back: "../<folder>/new" is the same file as
    // "new", though neither exists yet.
    const std::string folder = std::filesystem::path(dir_.path()).filename().string();
    struct Case {
        std::vector<NamedPath> in, out;
        bool refused;
    };
    // A clash needs at least one output: two inputs may share a file, and two outputs may both go
    // to /dev/null.
    const Case cases[] = {
        {{{"--keys", path("k")}}, {{"--record", path("k")}}, true},
        {{{"--keys", path("link")}}, {{"--trace", path("./k")}}, true},
        {{}, {{"--trace", path("new")}, {"--record", path("../" + folder + "/new")}}, true},
        {{{"--keys", path("k")}, {"--play", path("k")}}, {{"--record", path("r")}}, false},
        {{{"--keys", path("k")}}, {{"--trace", "/dev/null"}, {"--wav", "/dev/null"}}, false},
        {{{"--keys", path("k")}}, {{"--trace", path("t")}, {"--record", path("r")}}, false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(!check_distinct_files(c.in, c.out, error), c.refused) << c.out[0].path;
        if (c.refused) {
            EXPECT_NE(error.find("name the same file"), std::string::npos) << error;
        }
    }
}

TEST(WavFile, SoundLongerThanTheFormatHoldsIsRefusedUnwritten) {
    SquareSynth synth(wav_rate_hz, 0.25f);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    std::string error;
    const Time thirteen_hours = 13 * 3600 * time_per_second;
    EXPECT_FALSE(write_wav(sink, "long.wav", synth, thirteen_hours, error));
    EXPECT_NE(error.find("cannot write long.wav: 13.0 hours of sound"), std::string::npos) << error;
    EXPECT_EQ(std::ftell(sink), 0);  // not even a header
    // The longest that fits still gets its true length in the header.
    EXPECT_EQ(wav_samples(synth, thirteen_hours), 13ll * 3600 * wav_rate_hz);
    // At 48000 two-byte samples a second, 12 hours take 4,147,200,000 bytes, which a 32-bit size
    // field can hold (up to 4,294,967,295); 13 hours take 4,492,800,000, which it cannot.
    EXPECT_GT(wav_largest_samples, 12ll * 3600 * wav_rate_hz);
    EXPECT_LT(wav_largest_samples, 13ll * 3600 * wav_rate_hz);
    std::fclose(sink);
}

}  // namespace
}  // namespace volley
