// The files the programs write: put in place whole or not at all, and never one file for two.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "distinct_files.h"
#include "output_file.h"
#include "wav_writer.h"

namespace volley {
namespace {

// Gives each test a new folder under /tmp and helpers to write, read and count files in it. The
// tests open an OutputFile, write through its stream and then commit or drop it, looking at the
// folder before and after. Others check paths for two names of one file, and a sound too long for
// its format; the last needs no folder.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char name[] = "/tmp/volley-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
    // The -A counts names that begin with a dot, so a hidden temporary file is noticed too. The
    // result is -1 if no number could be read.
    int entries() const {
        int n = 0;
        FILE* ls = popen(("ls -A " + dir_ + " | wc -l").c_str(), "r");
        if (ls && std::fscanf(ls, "%d", &n) != 1) n = -1;
        if (ls) pclose(ls);
        return n;
    }
    std::string dir_;
};

TEST_F(Folder, AnOutputReplacesItsTargetOnlyWhenCommitted) {
    write(path("t"), "old");
    ::chmod(path("t").c_str(), 0640);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path("t"), error)) << error;
    std::fputs("new", out.file());
    // Without the flush the new text could still be in the stream's buffer, and the old file would
    // look untouched even if it were being written directly.
    std::fflush(out.file());
    EXPECT_EQ(read(path("t")), "old");  // until the end, the old file stands
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(read(path("t")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path("t").c_str(), &st), 0);
    // The mask drops the file type bits. The new file must take over the old one's permissions,
    // not those a fresh file would get.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), 1);  // no temporary file left
}

TEST_F(Folder, AnOutputDiscardedOrDroppedLeavesNothing) {
    write(path("t"), "old");
    {
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(path("t"), error));
        std::fputs("half", out.file());
        // This one is a temporary, destroyed at the end of the statement, while the other lives
        // until the closing brace. Neither may leave an entry.
        ASSERT_TRUE(OutputFile().open(path("fresh"), error));  // dropped without a commit
    }
    EXPECT_EQ(read(path("t")), "old");
    EXPECT_EQ(entries(), 1);
}

TEST_F(Folder, AWriteThatFailedIsNeverPutInPlace) {
    OutputFile full;
    std::string error;
    ASSERT_TRUE(full.open("/dev/full", error));  // a device is written as it is
    // The single byte stays in the stream's buffer, so this call succeeds. The device refuses it
    // only when it is flushed, and commit has to notice that.
    std::fputs("x", full.file());
    EXPECT_FALSE(full.commit(error));
    EXPECT_NE(error.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << error;

    OutputFile missing, folder;
    EXPECT_FALSE(missing.open(path("no/such/folder"), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(folder.open(dir_, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(Folder, ALinkKeepsPointingAtTheNewFile) {
    write(path("real"), "old");
    ASSERT_EQ(::symlink(path("real").c_str(), path("link").c_str()), 0);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path("link"), error));
    std::fputs("new", out.file());
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(read(path("real")), "new");
    struct stat st {};
    // Looks at the link itself; stat would follow it and not show whether the link had been
    // replaced by a plain file.
    ASSERT_EQ(::lstat(path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Folder, NoFileIsNamedTwiceWhereOneIsWritten) {
    write(path("k"), "keys");
    ASSERT_EQ(::symlink(path("k").c_str(), path("link").c_str()), 0);
    struct Case {
        std::vector<NamedPath> in, out;
        bool refused;
    };
    // The substr drops the five characters of /tmp/, so the third row leaves the folder and comes
    // back to the same name. That file does not exist yet, so the match cannot rest on file
    // identity alone. Sharing is allowed between two inputs and for /dev/null.
    const Case cases[] = {
        {{{"--keys", path("k")}}, {{"--record", path("k")}}, true},
        {{{"--keys", path("link")}}, {{"--trace", dir_ + "/./k"}}, true},
        {{},
         {{"--trace", path("new")}, {"--record", dir_ + "/../" + dir_.substr(5) + "/new"}},
         true},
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
    // The limit lies between 12 and 13 hours, so the length refused above is the first whole hour
    // that does not fit.
    EXPECT_GT(wav_largest_samples, 12ll * 3600 * wav_rate_hz);
    EXPECT_LT(wav_largest_samples, 13ll * 3600 * wav_rate_hz);
    std::fclose(sink);
}

}  // namespace
}  // namespace volley
