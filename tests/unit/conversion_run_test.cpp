// What a run holds is given back: open sources and a prepared output.
#include "frontend/conversion_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

using testing_support::TempDir;

TEST(ReleaseRunFiles, ClosesSourcesAndRemovesPendingOutput)
{
    TempDir dir;
    const std::string first = dir.path("first.raw");
    const std::string second = dir.path("second.raw");
    testing_support::write_file(first, {1, 2});
    testing_support::write_file(second, {3, 4});
    frontend::ConversionRun run{};
    ASSERT_EQ(platform::open_source(first.c_str(), run.first_source.handle,
                                    run.first_source.identity),
              platform::OpenResult::opened);
    ASSERT_EQ(platform::open_source(second.c_str(), run.second_source.handle,
                                    run.second_source.identity),
              platform::OpenResult::opened);
    platform::FileIdentity identity{};
    ASSERT_TRUE(platform::prepare_output(dir.path("out.wav").c_str(), run.output, identity));
    // Copied before the release, because that resets the fields to no_file and the old descriptor
    // numbers are needed afterwards to ask the system about them.
    const platform::FileHandle held[] = {run.first_source.handle, run.second_source.handle,
                                         run.output.handle};

    frontend::release_run_files(run);

    EXPECT_EQ(run.first_source.handle, platform::no_file);
    EXPECT_EQ(run.second_source.handle, platform::no_file);
    EXPECT_EQ(run.output.handle, platform::no_file);
#ifndef _WIN32
    // F_GETFD gives -1 for a descriptor that is not open, so resetting the fields without closing
    // would fail here. The loop has to come before the directory listing below: listing a
    // directory takes a descriptor too, which could get one of the freed numbers and make it look
    // open.
    for (const platform::FileHandle handle : held) {
        EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "descriptor " << handle << " is still open";
    }
#else
    // The copies are checked on the other platforms only; the cast keeps the array from being
    // reported as unused.
    static_cast<void>(held);
#endif
    // Nothing but the sources is left, and (on Windows, where an open file
    // cannot be removed) nothing holds them open.
    std::size_t entries = 0;
    // Counting the entries catches a leftover output whatever name it was prepared under, and the
    // name check reports which one it is.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        ++entries;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "first.raw" || name == "second.raw") << name << " is left";
    }
    EXPECT_EQ(entries, 2U);
    EXPECT_TRUE(std::filesystem::remove(first));
    EXPECT_TRUE(std::filesystem::remove(second));
}

} // namespace
