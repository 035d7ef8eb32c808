// The platform layer's file identity, and how an output replaces a name that
// another program has open.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "test_files.h"
#endif

namespace {

TEST(FileIdentity, SameOnlyWhenDeviceAndInodeAgree)
{
    // Inode numbers are only unique within one file system: two files on
    // different devices may share one.
    struct Case {
        platform::FileIdentity a;
        platform::FileIdentity b;
        bool same;
    };
    const Case cases[] = {
        {{7, 42}, {7, 42}, true},
        {{7, 42}, {8, 42}, false},
        {{7, 42}, {7, 43}, false},
        {{7, 42}, {42, 7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::same_file(c.a, c.b), c.same)
            << c.a.device << ":" << c.a.inode << " vs " << c.b.device << ":" << c.b.inode;
    }
}

#ifdef _WIN32

using Clock = std::chrono::steady_clock;
using testing_support::Bytes;
using testing_support::TempDir;

const Bytes earlier_bytes = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
const Bytes new_bytes = {'n', 'e', 'w'};

// An earlier file under the name, and a new output for it written whole.
class ReplaceHeldName : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::write_file(name, earlier_bytes);
        platform::FileIdentity identity{};
        ASSERT_TRUE(platform::prepare_output(name.c_str(), output, identity));
        ASSERT_TRUE(platform::write_fully(output.handle, new_bytes.data(), new_bytes.size()));
    }

    // Commits the output and returns how long that took.
    std::chrono::milliseconds timed_commit(bool& committed)
    {
        const Clock::time_point start = Clock::now();
        committed = platform::commit_output(output);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    void expect_refused_at_once()
    {
        bool committed = true;
        const std::chrono::milliseconds took = timed_commit(committed);
        EXPECT_FALSE(committed);
        EXPECT_LT(took.count(), 1000) << "a lasting refusal was waited out";
    }

    // The name alone is left in the directory, holding `bytes`.
    void expect_only_the_name_holding(const Bytes& bytes)
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
            EXPECT_EQ(entry.path().filename().string(), "out.wav") << "left beside the name";
        }
        EXPECT_EQ(testing_support::read_file(name), bytes);
    }

    TempDir dir;
    const std::string name = dir.path("out.wav");
    platform::OutputFile output{};
};

// The C library opens a file to share reading and writing, not its removal or
// renaming: while it is open, the name cannot be replaced.
TEST_F(ReplaceHeldName, SucceedsOnceTheOtherProgramLetsGo)
{
    std::FILE* held = std::fopen(name.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    std::thread other([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fclose(held);
    });
    bool committed = false;
    timed_commit(committed);
    other.join();
    EXPECT_TRUE(committed);
    expect_only_the_name_holding(new_bytes);
}

TEST_F(ReplaceHeldName, FailsWithinSecondsWhileTheNameStaysHeld)
{
    std::FILE* held = std::fopen(name.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    bool committed = true;
    const std::chrono::milliseconds took = timed_commit(committed);
    std::fclose(held);
    EXPECT_FALSE(committed);
    EXPECT_GE(took.count(), 2500) << "given up too soon";
    EXPECT_LE(took.count(), 10000) << "waited too long";
    expect_only_the_name_holding(earlier_bytes);
}

TEST_F(ReplaceHeldName, FailsAtOnceOverADirectory)
{
    // The name became a directory after the output was prepared, which
    // refuses one: the refusal lasts, and waiting would change nothing.
    std::filesystem::remove(name);
    std::filesystem::create_directory(name);
    expect_refused_at_once();
    EXPECT_TRUE(std::filesystem::is_directory(name));
    std::filesystem::remove(name);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path(""))) << "the new file is left";
}

TEST_F(ReplaceHeldName, FailsAtOnceWhenTheNewFileIsGone)
{
    // Removed by another program while it was written: there is nothing to
    // move, however long one waits.
    ASSERT_TRUE(std::filesystem::remove(output.pending));
    expect_refused_at_once();
    expect_only_the_name_holding(earlier_bytes);
}

#endif

} // namespace
