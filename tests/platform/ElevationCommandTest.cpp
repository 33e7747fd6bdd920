// Whether an elevation command is available: its first word names an executable file, looked up
// on PATH when it holds no "/".
#include "TempTree.h"
#include "platform/Elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarv {
namespace {

TEST(ElevationCommandTest, AvailableOnlyWhenItsProgramIsAnExecutableFile) {
    testing::TempTree tree;
    ASSERT_EQ(::mkdir((tree.Root() + "with blank").c_str(), 0755), 0);
    std::string runnable = tree.Root() + "with blank/elevate";
    testing::WriteFile(runnable, "#!/bin/sh\n");
    ::chmod(runnable.c_str(), 0755);
    std::string notRunnable = tree.Root() + "plain";
    testing::WriteFile(notRunnable, "");
    ::chmod(notRunnable.c_str(), 0644);

    struct Case {
        std::string command;
        bool available;
    };
    const Case cases[] = {
        {"sh -c", true}, // found on PATH
        {"tarv-no-such-elevation-program", false},
        {"", false},
        {"\"" + runnable + "\" --user root", true},
        {notRunnable, false},
        {"\"" + tree.Root() + "with blank\"", false}, // a directory
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandAvailable(c.command), c.available) << c.command;
}

} // namespace
} // namespace tarv
