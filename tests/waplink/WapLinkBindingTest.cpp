// The run-time binding of the WAP link module: all eleven required entry points or nothing, the
// outcome kept; and the module's own answers that need no modem.
#include "platform/WapLink.h"

#include "NetTestSupport.h"
#include "testbed/site/SiteTools.h"

#include <gtest/gtest.h>
#include <string>

namespace tarv {
namespace {

// Built from the build's TARV_BIN_DIR with a trailing slash, so module and program names can be
// appended directly.
const std::string kBin = std::string(TARV_BIN_DIR) + "/";

// Attempted stays false until the first Load. A successful Load fills every entry pointer, and a
// second Load returns the same table with no absent reason, so binding happens once.
TEST(WapLinkBinding, TheModuleBindsAllFifteenEntryPoints) {
    WapLink link(kBin);
    EXPECT_FALSE(link.Attempted());
    const WapLinkEntryPoints* entry = link.Load();
    ASSERT_NE(entry, nullptr) << link.AbsentReason();
    for (const void* bound : {reinterpret_cast<const void*>(entry->wspRasDial),
                              reinterpret_cast<const void*>(entry->wspRasHangUp),
                              reinterpret_cast<const void*>(entry->wspConnect),
                              reinterpret_cast<const void*>(entry->wspDisconnect),
                              reinterpret_cast<const void*>(entry->wspRequest),
                              reinterpret_cast<const void*>(entry->modemAllocate),
                              reinterpret_cast<const void*>(entry->modemRequested),
                              reinterpret_cast<const void*>(entry->modemRelease),
                              reinterpret_cast<const void*>(entry->rasLoadListOrComboBox),
                              reinterpret_cast<const void*>(entry->rasGetUserAndPassword),
                              reinterpret_cast<const void*>(entry->rasGetModemName),
                              reinterpret_cast<const void*>(entry->modemGetCIDForAPN),
                              reinterpret_cast<const void*>(entry->modemDriverUpdateInitStrings),
                              reinterpret_cast<const void*>(entry->wspRasGetErrorString),
                              reinterpret_cast<const void*>(entry->modemReset)})
        EXPECT_NE(bound, nullptr);
    EXPECT_EQ(link.Load(), entry);
    EXPECT_TRUE(link.AbsentReason().empty());
}

// An empty temporary directory makes the load fail with a reason and marks it as attempted.
TEST(WapLinkBinding, AMissingModuleStaysMissingOnceTried) {
    testing::TempTree dir("waplink");
    WapLink link(dir.Root());
    EXPECT_EQ(link.Load(), nullptr);
    EXPECT_TRUE(link.Attempted());
    EXPECT_FALSE(link.AbsentReason().empty());
    // The outcome is kept: a module that turns up later is not loaded.
    ASSERT_TRUE(site::PlaceProgram(kBin + kWapLinkModuleName, dir.Root() + kWapLinkModuleName));
    EXPECT_EQ(link.Load(), nullptr);
}

// The incomplete-waplink directory holds a module that lacks RasGetModemName. The reason names
// that entry point, and the next Load returns the same failure.
TEST(WapLinkBinding, AModuleWithoutARequiredEntryPointCountsAsMissing) {
    WapLink link(kBin + "incomplete-waplink/");
    EXPECT_EQ(link.Load(), nullptr);
    EXPECT_EQ(link.AbsentReason(), "entry point RasGetModemName missing");
    EXPECT_EQ(link.Load(), nullptr);
}

// wspRasGetErrorString truncates the text to the buffer and keeps room for the terminating NUL, so
// an 8-byte buffer holds the 7 characters "The net". An unknown code returns 0. rasGetModemName
// strips the "Modem: " prefix and returns 0 for other names.
TEST(WapLinkBinding, AnswersThatNeedNoModem) {
    WapLink link(kBin);
    const WapLinkEntryPoints* entry = link.Load();
    ASSERT_NE(entry, nullptr);

    char text[500] = {};
    EXPECT_NE(entry->wspRasGetErrorString(691, text, sizeof text), 0);
    EXPECT_STREQ(text, "The network refused the APN login name or password.");
    char small[8] = {};
    EXPECT_NE(entry->wspRasGetErrorString(691, small, sizeof small), 0);
    EXPECT_STREQ(small, "The net");
    EXPECT_EQ(entry->wspRasGetErrorString(5, text, sizeof text), 0);

    char modem[64] = {};
    EXPECT_NE(entry->rasGetModemName("Modem: Office GSM", modem, sizeof modem), 0);
    EXPECT_STREQ(modem, "Office GSM");
    EXPECT_EQ(entry->rasGetModemName("office-vpn", modem, sizeof modem), 0);

    // Only a modem's own connection can be dialled; unsafe settings never reach a modem.
    EXPECT_EQ(entry->wspRasDial("office-vpn", "apn", "", "", "10.0.0.1"), 623);
    EXPECT_EQ(entry->wspRasDial("Modem: Nowhere", "apn\"", "", "", "10.0.0.1"), 703);
    EXPECT_EQ(entry->wspRasDial("Modem: Nowhere", "apn", "", "pa\nss", "10.0.0.1"), 703);
    EXPECT_EQ(entry->wspRasDial("Modem: /nonexistent/tty", "apn", "", "", "10.0.0.1"), 633);
    // Hanging up a connection never dialled returns nonzero. The context query and the init-string
    // update both return 0 here, for a missing port and for a CR inside the string.
    EXPECT_NE(entry->wspRasHangUp("Modem: never dialled"), 0);
    EXPECT_EQ(entry->modemGetCIDForAPN("/nonexistent/tty", "apn", 1), 0);
    EXPECT_EQ(entry->modemDriverUpdateInitStrings("/nonexistent/tty", "a\rb"), 0);
}

// Driver, module and tarvsms.conf sit together in one temporary directory. The [Modems] entries
// are listed first as "Modem: " lines, and the repeated Office GSM key adds no second entry before
// Spare [2]. The PppPeers directory then contributes provider followed by a count line, and
// neither the hidden file nor the subdirectory is listed.
TEST(WapLinkBinding, TheDataConnectionsAreTheListedModemsThenThePppPeers) {
    testing::TempTree dir("waplink");
    const std::string& root = dir.Root();
    ASSERT_TRUE(site::PlaceProgram(kBin + "tarv-modemtest-driver", root + "tarv-modemtest-driver"));
    ASSERT_TRUE(site::PlaceProgram(kBin + kWapLinkModuleName, root + kWapLinkModuleName));
    ::mkdir((root + "peers").c_str(), 0755);
    testing::WriteFile(root + "peers/provider", "/dev/ttyUSB0\n");
    testing::WriteFile(root + "peers/.hidden", "");
    ::mkdir((root + "peers/subdirectory").c_str(), 0755);
    testing::WriteFile(root + "tarvsms.conf", "[Modems]\nOffice GSM=/dev/null\nSpare [2]=/dev/zero\n"
                                              "Office GSM=/dev/full\n[DataConnections]\nPppPeers=" +
                                                  root + "peers\n");
    std::string output = root + "list.out";
    testing::TestProcess list({root + "tarv-modemtest-driver", "--list-connections"}, output);
    // The driver must exit with 0 within a minute; Wait returns -1 if it has not ended by then.
    ASSERT_EQ(list.Wait(std::chrono::seconds(60)), 0);
    std::string listed = testing::ReadFile(output);
    // The by-id modems of the machine, if it has any, come after the configured ones.
    EXPECT_EQ(listed.rfind("Modem: Office GSM\nModem: Spare [2]\n", 0), 0u) << listed;
    EXPECT_NE(listed.find("\nprovider\ncount "), std::string::npos) << listed;
    EXPECT_EQ(listed.find("hidden"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("subdirectory"), std::string::npos) << listed;
}

} // namespace
} // namespace tarv
