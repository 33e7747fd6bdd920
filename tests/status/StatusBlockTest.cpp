#include "services/StatusBlock.h"

#include "TempSite.h"
#include "status/StatusRefresh.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempSite;

// Each site has status-block names of its own, so these blocks meet no other test's.
class StatusBlockTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* name : {kSmsStatusBlockName, kSmsGlobalStatusBlockName, kMmscStatusBlockName,
                                 kMmscGlobalStatusBlockName})
            RemoveSharedMemory(name);
    }
    TempSite site_;
};

TEST_F(StatusBlockTest, FoundByTheGlobalNameWhenTheLocalOneIsMissing) {
    EXPECT_FALSE(OpenSmsStatusBlock().IsOpen());
    SharedMemoryBlock service = CreateSharedMemory(kSmsGlobalStatusBlockName, 64);
    ASSERT_TRUE(service.IsOpen());
    service.Data()[kSecondPortInUseOffset] = 1;

    SharedMemoryBlock console = OpenSmsStatusBlock(StatusBlockAccess::ReadOnly);
    ASSERT_TRUE(console.IsOpen());
    PortConflicts conflicts = ReadPortConflicts(console);
    EXPECT_FALSE(conflicts.firstPortInUse);
    EXPECT_TRUE(conflicts.secondPortInUse);
    CloseStatusBlock(console);
    EXPECT_FALSE(console.IsOpen());

    // The session-local block wins when both exist; the MMSC block is a separate one.
    SharedMemoryBlock local = CreateSharedMemory(kSmsStatusBlockName, 64);
    local.Data()[kFirstPortInUseOffset] = 7;
    EXPECT_TRUE(ReadPortConflicts(OpenSmsStatusBlock()).firstPortInUse);
    EXPECT_FALSE(OpenMmscStatusBlock().IsOpen());
}

TEST_F(StatusBlockTest, FlagsBeyondASmallBlockReadAsClear) {
    SharedMemoryBlock service = CreateSharedMemory(kMmscGlobalStatusBlockName, 3);
    ASSERT_TRUE(service.IsOpen());
    service.Data()[kFirstPortInUseOffset] = 1;
    PortConflicts conflicts = ReadPortConflicts(OpenMmscStatusBlock());
    EXPECT_TRUE(conflicts.firstPortInUse);
    EXPECT_FALSE(conflicts.secondPortInUse);
    EXPECT_FALSE(ReadPortConflicts(SharedMemoryBlock()).firstPortInUse);
}

// The services create their blocks as root; the status display of a console started by another
// user still shows the flags, and only the stop request needs write access.
TEST_F(StatusBlockTest, AConsoleWithoutRightsStillReadsTheServicesBlocks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing both a root service and an unprivileged console needs root";
    SharedMemoryBlock sms = CreateSharedMemory(kSmsStatusBlockName, 64);
    SharedMemoryBlock mmsc = CreateSharedMemory(kMmscGlobalStatusBlockName, 64);
    ASSERT_TRUE(sms.IsOpen() && mmsc.IsOpen());
    sms.Data()[kFirstPortInUseOffset] = 1;
    mmsc.Data()[kSecondPortInUseOffset] = 1;

    // The console's side runs as "nobody" in a child; its exit code says what it saw.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        if (OpenSmsStatusBlock(StatusBlockAccess::ReadWrite).IsOpen())
            ::_exit(11); // the rights were not dropped: the test would prove nothing
        SystemStatusSources sources;
        std::optional<PortConflicts> smsFlags = sources.SmsPortConflicts();
        std::optional<PortConflicts> mmscFlags = sources.MmscPortConflicts();
        if (!smsFlags || !mmscFlags)
            ::_exit(12);
        ::_exit(smsFlags->firstPortInUse && !smsFlags->secondPortInUse && mmscFlags->secondPortInUse ? 0
                                                                                                     : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tarv
