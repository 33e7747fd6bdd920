// Status blocks in POSIX shared memory: how a gateway block name becomes an object name, and the
// open, create and remove calls the console and the simulator use.
#include "platform/SharedMemory.h"
#include "TempTree.h"
#include "platform/PlatformConfig.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::TempTree;

class SharedMemoryTest : public ::testing::Test {
  protected:
    void UseConf(const std::string& text) {
        testing::WriteFile(tree.Root() + "tarvsms.conf", text);
        SetPlatformConfig(LoadPlatformConfig(tree.Root(), tree.Root() + "tarvsms.conf"));
    }
    void TearDown() override {
        for (const char* name : {"TARV_SMSGW_ShMem", "Global\\TARV_SMSGW_ShMem"})
            RemoveSharedMemory(name);
    }
    TempTree tree;
};

TEST_F(SharedMemoryTest, TheSessionAndGlobalNamesMapToTwoObjectsUnderTheSitesPrefix) {
    UseConf("[SharedMemory]\nPrefix=site1.\n");
    EXPECT_EQ(SharedMemoryObjectName("TARV_SMSGW_ShMem"), "/site1.TARV_SMSGW_ShMem");
    EXPECT_EQ(SharedMemoryObjectName("Global\\TARV_SMSGW_ShMem"), "/site1.Global.TARV_SMSGW_ShMem");
    EXPECT_EQ(SharedMemoryObjectName("Global\\TARV_MMSC_ShMem"), "/site1.Global.TARV_MMSC_ShMem");
    // No name can reach outside its own object name.
    EXPECT_EQ(SharedMemoryObjectName("../x/y"), "/site1....x.y");
}

TEST_F(SharedMemoryTest, WithoutAConfiguredPrefixEachSiteGetsItsOwnNames) {
    SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
    std::string first = SharedMemoryObjectName("TARV_SMSGW_ShMem");
    EXPECT_EQ(first.rfind("/tarvsms.", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 17), ".TARV_SMSGW_ShMem") << first;

    TempTree otherTree;
    SetPlatformConfig(PlatformConfigForRoot(otherTree.Root()));
    EXPECT_NE(SharedMemoryObjectName("TARV_SMSGW_ShMem"), first);
    SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
    EXPECT_EQ(SharedMemoryObjectName("TARV_SMSGW_ShMem"), first);
}

TEST_F(SharedMemoryTest, CreateOpenAndRemove) {
    SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
    SharedMemoryBlock missing = OpenSharedMemory("TARV_SMSGW_ShMem", true);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Error().code, ENOENT);
    EXPECT_STREQ(missing.Error().call, "shm_open");

    SharedMemoryBlock created = CreateSharedMemory("Global\\TARV_SMSGW_ShMem", 100);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_EQ(created.Size(), 100u);
    EXPECT_EQ(created.Data()[99], 0);
    created.Data()[4] = 7;

    // The console maps the whole block, whatever its size; the session name is another object.
    EXPECT_FALSE(OpenSharedMemory("TARV_SMSGW_ShMem", false).IsOpen());
    SharedMemoryBlock reader = OpenSharedMemory("Global\\TARV_SMSGW_ShMem", false);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 100u);
    EXPECT_EQ(reader.Data()[4], 7);
    SharedMemoryBlock writer = OpenSharedMemory("Global\\TARV_SMSGW_ShMem", true);
    ASSERT_TRUE(writer.IsOpen());
    writer.Data()[0] = 1;
    EXPECT_EQ(created.Data()[0], 1);

    // Creating again keeps the block and its size; a smaller size does not cut it.
    SharedMemoryBlock again = CreateSharedMemory("Global\\TARV_SMSGW_ShMem", 10);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.Size(), 100u);
    EXPECT_EQ(again.Data()[4], 7);

    SharedMemoryBlock moved = std::move(writer);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());

    RemoveSharedMemory("Global\\TARV_SMSGW_ShMem");
    EXPECT_FALSE(OpenSharedMemory("Global\\TARV_SMSGW_ShMem", false).IsOpen());
    EXPECT_EQ(reader.Data()[4], 7); // a view outlives the name
}

} // namespace
} // namespace tarv
