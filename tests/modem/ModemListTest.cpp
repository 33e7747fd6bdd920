// The modem list: configured modems and /dev/serial/by-id entries, friendly-name lookup, and
// opening a listed modem with its messages suppressed until the retry.

#include "modem/ModemList.h"
#include "FakeModem.h"
#include "ModemSite.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::FakeModem;
using testing::FakeOpener;
using testing::ScriptedMessageBoxes;

class ModemListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        byId_ = site_.Root() + "by-id/";
        ::mkdir(byId_.c_str(), 0755);
        // by-id entries are links to device nodes; plain files stand in for the nodes here.
        for (const char* node : {"ttyUSB0", "ttyACM0"})
            std::ofstream(site_.Root() + node) << "";
        ASSERT_EQ(::symlink((site_.Root() + "ttyUSB0").c_str(),
                            (byId_ + "usb-Vendor_GSM_Modem-if00-port0").c_str()),
                  0);
        ASSERT_EQ(::symlink((site_.Root() + "ttyACM0").c_str(), (byId_ + "usb-Another_Modem-if02").c_str()),
                  0);
        site_.Configure({},
                        {{"Office GSM", "/dev/ttyS1"}, {"Twin", "/fake/twin-a"}, {"twin", "/fake/twin-b"}});
    }

    testing::ModemSite site_;
    std::string byId_;
};

TEST_F(ModemListTest, ConfiguredModemsThenByIdEntries) {
    std::vector<ListedModem> modems = ListModemDevices(byId_);
    ASSERT_EQ(modems.size(), 5u);
    EXPECT_EQ(modems[0].friendlyName, "Office GSM");
    EXPECT_EQ(modems[0].node, "/dev/ttyS1");
    EXPECT_EQ(modems[3].friendlyName, "usb-Another_Modem-if02");
    EXPECT_EQ(modems[3].node, site_.Root() + "ttyACM0") << "a by-id link is resolved to its node";
    EXPECT_EQ(modems[4].friendlyName, "usb-Vendor_GSM_Modem-if00-port0");
    EXPECT_EQ(ListTapiModems(byId_),
              (std::vector<std::string>{"Office GSM", "Twin", "twin", "usb-Another_Modem-if02",
                                        "usb-Vendor_GSM_Modem-if00-port0"}));

    EXPECT_EQ(ListTapiModems(site_.Root() + "no-such-dir/"),
              (std::vector<std::string>{"Office GSM", "Twin", "twin"}))
        << "no USB serial devices: only the configured ones";
}

TEST_F(ModemListTest, FindModemPortByFriendlyName) {
    std::string port = "stale";
    EXPECT_TRUE(FindModemPort("office gsm", port, byId_));
    EXPECT_EQ(port, "/dev/ttyS1");
    EXPECT_TRUE(FindModemPort("USB-VENDOR_GSM_MODEM-IF00-PORT0", port, byId_));
    EXPECT_EQ(port, site_.Root() + "ttyUSB0");
    EXPECT_TRUE(FindModemPort("TWIN", port, byId_));
    EXPECT_EQ(port, "/fake/twin-a") << "the first of two equal names";
    EXPECT_FALSE(FindModemPort("Office", port, byId_));
    EXPECT_EQ(port, "");
}

TEST_F(ModemListTest, OpenTriesEqualNamesInOrder) {
    FakeClock clock;
    FakeModem second(clock);
    FakeOpener opener;
    opener.Add("/fake/twin-b", second); // twin-a does not exist
    ScriptedMessageBoxes boxes;

    std::string portName;
    std::unique_ptr<SerialPort> port = OpenTapiModem("Twin", portName, false, opener, byId_);
    ASSERT_TRUE(port);
    EXPECT_EQ(opener.paths, (std::vector<std::string>{"/fake/twin-a", "/fake/twin-b"}));
    EXPECT_EQ(portName, "/fake/twin-b");
    EXPECT_EQ(second.speedsSet, std::vector<unsigned>{kListedModemSpeed});
    EXPECT_TRUE(boxes.Boxes().empty()) << "the port is known and this is no retry: quiet";
}

TEST_F(ModemListTest, OpenFailuresAreShownOnTheRetry) {
    FakeClock clock;
    FakeModem notATerminal(clock);
    notATerminal.terminal = false;
    FakeOpener opener;
    opener.Add("/fake/twin-b", notATerminal);
    ScriptedMessageBoxes boxes;

    std::string portName;
    EXPECT_FALSE(OpenTapiModem("twin", portName, true, opener, byId_));
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Unable to initialize modem:  Error 2 from lineOpen",
                                        "Unable to initialize modem:  Error 19 from lineGetID"}));
    for (const testing::ShownBox& box : boxes.Shown()) {
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_TRUE(box.flags & kMessageForeground);
    }
    EXPECT_EQ(notATerminal.portsOpen, 0) << "a node that gave no channel is closed again";

    boxes.Clear();
    EXPECT_FALSE(OpenTapiModem("Nobody", portName, true, opener, byId_));
    EXPECT_TRUE(boxes.Boxes().empty()) << "an unknown name fails without a message";
    EXPECT_EQ(portName, "");
}

} // namespace
} // namespace tarv
