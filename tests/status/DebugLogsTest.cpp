/*
 * Checks the three components' debug switches against their INI files in a temporary site's data
 * directory, and the search for each component's debug log there. Each save is read back both as
 * raw file text and through the profile reader.
 */
#include "status/DebugLogs.h"

#include "TempSite.h"
#include "config/Profile.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::TempSite;

// TRUE and 1 load as on and No as off, so the load does not require one spelling.
TEST(DebugLogsTest, TrueValuesLoadCheckedAndSaveAsYesOrNoKey) {
    TempSite site;
    testing::WriteFile(site.DataDir() + "SMSGW.INI", "[SMSGW]\r\nDebug=TRUE\r\n");
    testing::WriteFile(site.DataDir() + "MMSC.INI", "[MMSC]\r\nDebug=1\r\nOther=x\r\n");
    testing::WriteFile(site.DataDir() + "MMSWAP.INI", "[MMSWAP]\r\nDebug=No\r\n");
    std::array<bool, kDebugComponentCount> on = LoadDebugSwitches();
    EXPECT_EQ(on, (std::array<bool, 3>{true, true, false}));

    // Saving writes Debug=Yes for a switch that is on and removes the Debug key for one that is
    // off, leaving the section's other keys in place.
    SaveDebugSwitches({true, false, false});
    EXPECT_EQ(testing::ReadFile(site.DataDir() + "SMSGW.INI"), "[SMSGW]\r\nDebug=Yes\r\n");
    EXPECT_EQ(testing::ReadFile(site.DataDir() + "MMSC.INI"), "[MMSC]\r\nOther=x\r\n");
    EXPECT_EQ(ReadProfileString(site.DataDir() + "MMSWAP.INI", "MMSWAP", "Debug", "missing", 10), "missing");

    SaveDebugSwitches({false, false, true});
    EXPECT_EQ(LoadDebugSwitches(), (std::array<bool, 3>{false, false, true}));
}

TEST(DebugLogsTest, LogFileFoundByItsNameInAnyCase) {
    TempSite site;
    EXPECT_EQ(FindDebugLog(DebugComponent::SmsGateway), "");
    testing::WriteFile(site.DataDir() + "smsdebug.log", "x");
    testing::WriteFile(site.DataDir() + "MMSCDEBUG.LOG", "x");
    // The lookup must skip this entry, because a directory under a log's name does not count as a
    // log.
    testing::MakeDirectories(site.DataDir() + "MMSWAPDEBUG.LOG"); // a directory is no log
    EXPECT_EQ(FindDebugLog(DebugComponent::SmsGateway), site.DataDir() + "smsdebug.log");
    EXPECT_EQ(FindDebugLog(DebugComponent::Mmsc), site.DataDir() + "MMSCDEBUG.LOG");
    EXPECT_EQ(FindDebugLog(DebugComponent::OperatorMmsc), "");
}

} // namespace
} // namespace tarv
