/*
 * Checks how the Select Modem page builds its list and what Next does with the text in its edit.
 * SortedModemNames and AppendNetworkModems are checked on plain vectors. SelectModemNext runs
 * against a ModemSite, scripted message boxes and hooks that record each identity query and modem
 * test, then return the answer the fixture sets. A listed modem or a typed port is modem-tested,
 * while a network entry or any other text is queried as a phone. Only a success stores the choice
 * as Modem1 under SMSGW in the SMS INI.
 */
#include "modem/ModemSelection.h"

#include "ModemSite.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::ModemSite;
using testing::ScriptedMessageBoxes;

TEST(ModemListTest, ListedModemsSortedAndNetworkModemsAppendedOnce) {
    // Duplicates collapse: four names go in and three come out, sorted.
    std::vector<std::string> list = SortedModemNames({"Zeta Modem", "Alpha Modem", "Mid", "Alpha Modem"});
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha Modem", "Mid", "Zeta Modem"}));
    // The return value is the count of entries added, each device name gaining the "TarvSMSModem -
    // " prefix seen in the final list.
    EXPECT_EQ(AppendNetworkModems(list, {"Phone1", "Phone2"}), 2u);
    // Every timer tick walks the whole cache; what is listed stays once, in the order found.
    EXPECT_EQ(AppendNetworkModems(list, {"Phone1", "Phone2", "Phone3"}), 1u);
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha Modem", "Mid", "Zeta Modem", "TarvSMSModem - Phone1",
                                              "TarvSMSModem - Phone2", "TarvSMSModem - Phone3"}));
}

class SelectModemNextTest : public ::testing::Test {
  protected:
    SelectModemNextTest() {
        // Each hook records its argument and returns the flag a test sets, so a phone or modem can
        // be made to fail without a device.
        hooks.queryIdentity = [this](std::string_view address) {
            queried.emplace_back(address);
            return phoneAnswers;
        };
        hooks.runModemTest = [this](std::string_view modem) {
            tested.emplace_back(modem);
            return modemWorks;
        };
    }
    std::string Read(const std::string& section, const std::string& key) {
        return ReadProfileString(SmsIniPath(), section, key, "<none>", 600);
    }

    ModemSite site;
    ScriptedMessageBoxes boxes;
    SelectModemHooks hooks;
    bool phoneAnswers = true, modemWorks = true;
    std::vector<std::string> queried, tested;
    // One listed modem and one network entry; any other text is treated as an address.
    const std::vector<std::string> list{"USB Modem [2]", "TarvSMSModem - Phone1"};
};

TEST_F(SelectModemNextTest, EmptyTextStaysWithoutAWord) {
    // Empty text refuses Next without a box, without a hook call and without creating the SMS INI.
    EXPECT_FALSE(SelectModemNext("", list, hooks));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(queried.empty() && tested.empty());
    EXPECT_FALSE(FileExists(SmsIniPath()));
}

TEST_F(SelectModemNextTest, TypedAddressIsQueriedAndStoredAsNetworkModem) {
    ASSERT_TRUE(SelectModemNext("10.0.0.200:8990", list, hooks));
    EXPECT_EQ(queried, std::vector<std::string>{"10.0.0.200:8990"});
    EXPECT_EQ(Read("SMSGW", "Modem1"), "TarvSMSModem - 10.0.0.200:8990");
    EXPECT_EQ(Read("TarvSMSModem - 10.0.0.200:8990", "RouteName"), "10.0.0.200");
    // Any text that is not a listed entry is an address, a near-miss of a listed name too.
    EXPECT_TRUE(SelectModemNext("usb modem [2]", list, hooks));
    EXPECT_EQ(queried.back(), "usb modem [2]");
    EXPECT_TRUE(tested.empty());
}

TEST_F(SelectModemNextTest, NetworkModemEntryQueriesTheDeviceName) {
    ASSERT_TRUE(SelectModemNext("TarvSMSModem - Phone1", list, hooks));
    // For a network entry, the query gets only the device name after the "TarvSMSModem - " prefix.
    EXPECT_EQ(queried, std::vector<std::string>{"Phone1"});
    EXPECT_EQ(Read("SMSGW", "Modem1"), "TarvSMSModem - Phone1");
    EXPECT_EQ(Read("TarvSMSModem - Phone1", "RouteName"), "Phone1");
}

TEST_F(SelectModemNextTest, SilentPhoneStaysAndWritesNothing) {
    phoneAnswers = false;
    for (const char* text : {"10.0.0.200:8990", "TarvSMSModem - Phone1"}) {
        // The typed address and the listed entry hit the same error box when the identity query
        // fails.
        EXPECT_FALSE(SelectModemNext(text, list, hooks));
        EXPECT_EQ(boxes.Boxes().back().text, "Unable to connect to modem");
        EXPECT_EQ(boxes.Boxes().back().icon, MessageIcon::Error);
    }
    EXPECT_FALSE(FileExists(SmsIniPath()));
    // A typed name that would make no account directory is refused before any query.
    EXPECT_FALSE(SelectModemNext("../x", list, hooks));
    // The loop made two queries; "../x" added none.
    EXPECT_EQ(queried.size(), 2u);
}

TEST_F(SelectModemNextTest, ListedModemIsTestedAndItsPinDeleted) {
    // The section name escapes the brackets of "USB Modem [2]", so the PIN is planted and read
    // under the escaped form.
    WriteProfileString(SmsIniPath(), "Modem - USB Modem \\x5B2\\x5D", "PIN", "1234");
    modemWorks = false;
    // A failed modem test leaves both the stored PIN and Modem1 as they were.
    EXPECT_FALSE(SelectModemNext("USB Modem [2]", list, hooks));
    EXPECT_EQ(Read("Modem - USB Modem \\x5B2\\x5D", "PIN"), "1234");
    EXPECT_EQ(Read("SMSGW", "Modem1"), "<none>");
    modemWorks = true;
    ASSERT_TRUE(SelectModemNext("USB Modem [2]", list, hooks));
    EXPECT_EQ(tested, (std::vector<std::string>{"USB Modem [2]", "USB Modem [2]"}));
    EXPECT_EQ(Read("SMSGW", "Modem1"), "USB Modem [2]");
    // Only a passed test removes the PIN key.
    EXPECT_EQ(Read("Modem - USB Modem \\x5B2\\x5D", "PIN"), "<none>");
    EXPECT_TRUE(queried.empty());
    // A direct port typed in the edit gets the modem test too.
    ASSERT_TRUE(SelectModemNext("COM3:", list, hooks));
    EXPECT_EQ(tested.back(), "COM3:");
    EXPECT_EQ(Read("SMSGW", "Modem1"), "COM3:");
    EXPECT_TRUE(queried.empty());
}

} // namespace
} // namespace tarv
