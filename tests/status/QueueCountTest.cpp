#include "status/QueueCount.h"

#include "TempSite.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::TempSite;

TEST(QueueCountTest, CountsRequestFilesInTheRootAndDirectSubdirectoriesOnly) {
    TempSite site;
    std::string q = site.Root() + "Q/";
    testing::WriteFile(q + "A.REQ", "x");
    testing::WriteFile(q + "b.req", "x"); // the pattern ignores case, as the gateway's listing does
    testing::WriteFile(q + "COM1-/C.REQ", "x");
    testing::WriteFile(q + "COM1-/D.REQ", "x");
    testing::WriteFile(q + "other/E.REQ", "x");
    testing::WriteFile(q + "other/E.REQ.tmp", "x");
    testing::WriteFile(q + "other/deeper/F.REQ", "x"); // two levels down: not a queue
    testing::MakeDirectories(q + "DIR.REQ");           // a directory is no request
    testing::WriteFile(q + ".hidden/G.REQ", "x");      // a direct subdirectory like any other
    EXPECT_EQ(CountSmsQueueIn(q), 6u);
    EXPECT_EQ(CountSmsQueueIn(site.Root() + "missing/"), 0u);
}

TEST(QueueCountTest, MmsMessagesCountOnlyWithTheirControlFile) {
    TempSite site;
    std::string q = site.Root() + "VASPQ/";
    testing::WriteFile(q + "M1.MMS", "x");
    testing::WriteFile(q + "M1.INI", "x");
    testing::WriteFile(q + "M2.MMS", "x"); // still being written: no companion yet
    testing::WriteFile(q + "vasp1/M3.MMS", "x");
    testing::WriteFile(q + "vasp1/M3.INI", "x");
    testing::WriteFile(q + "vasp1/M4.INI", "x");
    testing::WriteFile(q + "vasp2/M5.MMS", "x");
    testing::WriteFile(q + "vasp1/M5.INI", "x"); // a companion in another directory does not count
    // Both names are found without regard to case, as the gateway's listing finds them.
    testing::WriteFile(q + "vasp2/m6.mms", "x");
    testing::WriteFile(q + "vasp2/M6.ini", "x");
    testing::WriteFile(q + "vasp2/M7.Mms", "x");
    testing::WriteFile(q + "vasp2/m7.INI", "x");
    EXPECT_EQ(CountMmsQueueIn(q), 4u);
}

TEST(QueueCountTest, SiteQueuesComeFromTheConfiguredDirectories) {
    TempSite site;
    testing::WriteFile(site.Root() + "myq/X.REQ", "x");
    testing::WriteFile(site.DataDir() + "SMSGW.INI", "[SMSGW]\r\nQDir=" + site.Root() + "myq\r\n");
    testing::WriteFile(site.DataDir() + "VASPQ/Y.MMS", "x");
    testing::WriteFile(site.DataDir() + "VASPQ/Y.INI", "x");
    EXPECT_EQ(CountSmsQueue(), 1u);
    EXPECT_EQ(CountMmsQueue(), 1u);
}

} // namespace
} // namespace tarv
