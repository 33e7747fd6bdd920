#include "status/QueueCount.h"

#include "TempSite.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::TempSite;

TEST(QueueCountTest, CountsRequestFilesInTheRootAndDirectSubdirectoriesOnly) {
    TempSite site;
    std::string q = site.Root() + "Q/";
    TempSite::Put(q + "A.REQ", "x");
    TempSite::Put(q + "b.req", "x"); // the pattern ignores case, as the gateway's listing does
    TempSite::Put(q + "COM1-/C.REQ", "x");
    TempSite::Put(q + "COM1-/D.REQ", "x");
    TempSite::Put(q + "other/E.REQ", "x");
    TempSite::Put(q + "other/E.REQ.tmp", "x");
    TempSite::Put(q + "other/deeper/F.REQ", "x"); // two levels down: not a queue
    TempSite::MakeDirs(q + "DIR.REQ");            // a directory is no request
    TempSite::Put(q + ".hidden/G.REQ", "x");      // a direct subdirectory like any other
    EXPECT_EQ(CountSmsQueueIn(q), 6u);
    EXPECT_EQ(CountSmsQueueIn(site.Root() + "missing/"), 0u);
}

TEST(QueueCountTest, MmsMessagesCountOnlyWithTheirControlFile) {
    TempSite site;
    std::string q = site.Root() + "VASPQ/";
    TempSite::Put(q + "M1.MMS", "x");
    TempSite::Put(q + "M1.INI", "x");
    TempSite::Put(q + "M2.MMS", "x"); // still being written: no companion yet
    TempSite::Put(q + "vasp1/M3.MMS", "x");
    TempSite::Put(q + "vasp1/M3.INI", "x");
    TempSite::Put(q + "vasp1/M4.INI", "x");
    TempSite::Put(q + "vasp2/M5.MMS", "x");
    TempSite::Put(q + "vasp1/M5.INI", "x"); // a companion in another directory does not count
    EXPECT_EQ(CountMmsQueueIn(q), 2u);
}

TEST(QueueCountTest, SiteQueuesComeFromTheConfiguredDirectories) {
    TempSite site;
    TempSite::Put(site.Root() + "myq/X.REQ", "x");
    TempSite::Put(site.DataDir() + "SMSGW.INI", "[SMSGW]\r\nQDir=" + site.Root() + "myq\r\n");
    TempSite::Put(site.DataDir() + "VASPQ/Y.MMS", "x");
    TempSite::Put(site.DataDir() + "VASPQ/Y.INI", "x");
    EXPECT_EQ(CountSmsQueue(), 1u);
    EXPECT_EQ(CountMmsQueue(), 1u);
}

} // namespace
} // namespace tarv
