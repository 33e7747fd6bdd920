// The gateway simulator as the console meets it: its status block, its ports and their conflict
// flags, the stop request and the stop signal.
#include "GatewaySite.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::WaitUntil;

// Both status blocks are looked up only under their "Global\\" names, and each test reads single
// bytes from them.
constexpr const char kSmsBlock[] = "Global\\TARV_SMSGW_ShMem";
constexpr const char kMmscBlock[] = "Global\\TARV_MMSC_ShMem";
// kSettleMs bounds each wait for the simulator to bind, rebind, write a flag or exit.
constexpr int kSettleMs = 20000;

// BlockByte returns 0xFF when the block is not open or the offset lies past its end, so a result
// of 0 or 1 also proves the block exists. For example, before the simulator has made its block,
// BlockByte(kSmsBlock, 2) is 0xFF, and a wait for == 1 keeps polling.
std::uint8_t BlockByte(const char* block, std::size_t offset) {
    SharedMemoryBlock view = OpenSharedMemory(block, false);
    return view.IsOpen() && offset < view.Size() ? view.Data()[offset] : 0xFF;
}

class GatewaySimulatorTest : public ::testing::Test {
  protected:
    // Start runs the program from the site root with its output in program + ".out". A pid of zero
    // or less fails the test but is still returned.
    pid_t Start(const char* program) {
        pid_t pid = testing::StartProgram({site.Root() + program}, site.Root() + program + ".out");
        EXPECT_GT(pid, 0);
        return pid;
    }
    GatewaySite site{GatewaySite::Options{}};
};

// As the test reads it, byte 2 is the web-port conflict flag and byte 4 the SMPP one. The listener
// is opened before the simulator starts, so its web port is already taken.
TEST_F(GatewaySimulatorTest, SmsRoleFlagsATakenPortAndBindsAgainWhenItsIniChanges) {
    int taken = testing::ListenOn(site.SmsWebPort());
    ASSERT_GE(taken, 0);
    pid_t pid = Start("gwsvc");

    ASSERT_TRUE(WaitUntil([] { return BlockByte(kSmsBlock, 2) == 1; }, kSettleMs));
    EXPECT_EQ(BlockByte(kSmsBlock, 4), 0); // no SMPP port configured

    // The web port moves to a free one; SMPP asks for the taken one.
    unsigned freePort = site::FreeLoopbackPort();
    // The new INI swaps the roles: the web port goes to a free port and SMPP to the still-taken
    // one. After the simulator binds again, byte 2 should clear and byte 4 become 1.
    testing::WriteFile(site.DataDir() + "SMSGW.INI", "[SMSGW]\r\nWebPort=" + std::to_string(freePort) +
                                                         "\r\nSMPPPort=" + std::to_string(site.SmsWebPort()) +
                                                         "\r\n");
    EXPECT_TRUE(
        WaitUntil([] { return BlockByte(kSmsBlock, 2) == 0 && BlockByte(kSmsBlock, 4) == 1; }, kSettleMs));
    EXPECT_TRUE(testing::CanConnect(freePort));

    ::kill(pid, SIGTERM);
    // SIGTERM must give exit code 0, remove the block's name and release the free port.
    EXPECT_EQ(testing::WaitForExit(pid, kSettleMs), 0);
    EXPECT_FALSE(OpenSharedMemory(kSmsBlock, false).IsOpen());
    EXPECT_FALSE(testing::CanConnect(freePort));
    ::close(taken);
}

TEST_F(GatewaySimulatorTest, SmsRoleEndsOnTheStopRequest) {
    pid_t pid = Start("gwsvc");
    ASSERT_TRUE(WaitUntil([] { return OpenSharedMemory(kSmsBlock, false).IsOpen(); }, kSettleMs));
    ASSERT_TRUE(WaitUntil([&] { return testing::CanConnect(site.SmsWebPort()); }, kSettleMs));
    EXPECT_EQ(BlockByte(kSmsBlock, 2), 0);

    // The block is opened writable so that byte 0, the stop request, can be set.
    SharedMemoryBlock block = OpenSharedMemory(kSmsBlock, true);
    ASSERT_TRUE(block.IsOpen());
    block.Data()[0] = 1;

    // No signal is sent, so the exit shows that the request alone ends the simulator. This mapping
    // still reads the cleared byte after the name is gone.
    EXPECT_EQ(testing::WaitForExit(pid, kSettleMs), 0);
    // At exit the simulator clears its block and removes its name.
    EXPECT_EQ(block.Data()[0], 0);
    EXPECT_FALSE(OpenSharedMemory(kSmsBlock, false).IsOpen());
}

// The MMSC role uses its own block; the check on kSmsBlock shows it does not create the SMS one.
TEST_F(GatewaySimulatorTest, MmscRoleFlagsItsMm7PortAndEndsOnTheStopSignal) {
    int taken = testing::ListenOn(site.MmscWebPort());
    ASSERT_GE(taken, 0);
    pid_t pid = Start("mmscsvc");

    ASSERT_TRUE(WaitUntil([] { return BlockByte(kMmscBlock, 2) == 1; }, kSettleMs));
    EXPECT_EQ(BlockByte(kMmscBlock, 4), 0);
    EXPECT_FALSE(OpenSharedMemory(kSmsBlock, false).IsOpen());

    ::kill(pid, SIGTERM);
    EXPECT_EQ(testing::WaitForExit(pid, kSettleMs), 0);
    EXPECT_FALSE(OpenSharedMemory(kMmscBlock, false).IsOpen());
    ::close(taken);
}

} // namespace
} // namespace tarv
