// Starting programs with the options the runit backend and the console's detached starts use.

#include "platform/Process.h"

#include "TempTree.h"
#include "testbed/site/SiteTools.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempTree;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ExitCodeWithin(pid_t pid) {
    std::optional<int> status = site::WaitForChild(pid, std::chrono::seconds(60));
    EXPECT_TRUE(status.has_value()) << "the program did not end";
    return status ? site::ExitCodeOf(*status) : -1;
}

// The script reports its working directory and standard input on standard output, writes a line
// to standard error, and says by its exit code whether it still holds the descriptor the test
// left open without close-on-exec.
TEST(ProcessTest, TheOptionsPlaceTheChildsStreamsDirectoryAndDescriptors) {
    TempTree tree;
    int inherited = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(inherited, 3);
    const std::string script = "pwd; if [ -t 0 ] || read -r line; then echo input; else echo no-input; fi; "
                               "echo to-error >&2; [ -e /proc/$$/fd/" +
                               std::to_string(inherited) + " ] && exit 7; exit 3";

    struct Case {
        bool closeOthers;
        int exitCode;
    } cases[] = {{false, 7}, {true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeOthers ? "closing other descriptors" : "inheriting descriptors");
        ProcessOptions options;
        options.workingDir = tree.Root();
        options.inputFromNull = true;
        options.outputFile = tree.Root() + "out.txt";
        options.closeOtherDescriptors = c.closeOthers;
        OsError error;
        pid_t pid = StartProcess({"sh", "-c", script}, options, error);
        ASSERT_GT(pid, 0) << error.Text();
        EXPECT_EQ(ExitCodeWithin(pid), c.exitCode);
        std::string dir = tree.Root().substr(0, tree.Root().size() - 1);
        EXPECT_EQ(ReadWhole(options.outputFile), dir + "\nno-input\nto-error\n");
    }
    ::close(inherited);
}

TEST(ProcessTest, AProgramThatCannotStartReportsWhy) {
    OsError error;
    EXPECT_EQ(StartProcess({"/nonexistent/program"}, ProcessOptions{}, error), -1);
    EXPECT_EQ(error.Text(), OsError({"posix_spawn", ENOENT}).Text());
    EXPECT_EQ(StartProcess({}, ProcessOptions{}, error), -1);
    EXPECT_EQ(error.Text(), OsError({"posix_spawn", EINVAL}).Text());
}

TEST(ProcessTest, TheChildStartsWithDefaultSignals) {
    // An ignored SIGTERM in the caller must not make the child deaf to it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    OsError error;
    pid_t pid = StartProcess({"sleep", "60"}, ProcessOptions{}, error);
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(ExitCodeWithin(pid), 128 + SIGTERM);
}

} // namespace
} // namespace tarv
