#include "status/StatusBlock.h"

#include "TempSite.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tarv
