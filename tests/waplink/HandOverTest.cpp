// The modem hand-over between the gateway simulator and the console's side of it: granted and
// given back, taken back when the console is lost or keeps the modem too long, refused, unanswered.
#include "NetTestSupport.h"

#include "config/Profile.h"
#include "libs/waplink/ModemHandOver.h"
#include "platform/PlatformConfig.h"

#include <gtest/gtest.h>

namespace tarv::waplink {
namespace {

using testing::PortHeldElsewhere;
using testing::TestProcess;

constexpr char kModem[] = "Held Modem";

// A gateway simulator holding a simulated modem, on loopback; the test process is pointed at the
// same site so that it finds the hand-over socket.
class HoldingGateway {
  public:
    HoldingGateway(const std::string& handOver, unsigned leaseSeconds = 300) {
        const std::string bin = std::string(TARV_BIN_DIR) + "/";
        site::PlaceProgram(bin + "gwsvc", root_ + "gwsvc");
        testing::WriteFile(root_ + "tarvsms.conf", "[Modems]\n" + std::string(kModem) + "=" + Node() +
                                                       "\n[Simulator]\nHoldModem=Yes\nHandOver=" + handOver +
                                                       "\nModemLeaseSeconds=" + std::to_string(leaseSeconds) +
                                                       "\n");
        ::mkdir((root_ + "data").c_str(), 0755);
        std::string ini = root_ + "data/SMSGW.INI";
        WriteProfileString(ini, "SMSGW", "Modem1", kModem);
        WriteProfileString(ini, "SMSGW", "WebPort", std::to_string(site::FreeLoopbackPort()));
        previous_ = GetPlatformConfig();
        SetPlatformConfig(LoadPlatformConfig(root_, root_ + "tarvsms.conf"));
        modem_ = TestProcess({bin + "modemsim", "--link", Node()}, root_ + "modemsim.out");
        site::WaitUntil([this] { return ::access(Node().c_str(), F_OK) == 0; }, std::chrono::seconds(20));
        gateway_ = TestProcess({root_ + "gwsvc"}, root_ + "gwsvc.out");
    }
    ~HoldingGateway() {
        gateway_.Stop();
        modem_.Stop();
        SetPlatformConfig(previous_);
    }

    std::string Node() const { return root_ + "modem"; }
    bool Holds() const {
        return site::WaitUntil([this] { return PortHeldElsewhere(Node()); }, std::chrono::seconds(20));
    }
    bool Lets() const { return !PortHeldElsewhere(Node()); }

  private:
    testing::TempTree tree_{"handover"};
    const std::string root_ = tree_.Root();
    PlatformConfig previous_;
    TestProcess modem_;
    TestProcess gateway_;
};

TEST(ModemHandOver, GrantedThenGivenBack) {
    HoldingGateway gateway("Yes");
    ASSERT_TRUE(gateway.Holds());
    HandOverClient client;
    ASSERT_EQ(client.Allocate(kModem, 10000), HandOverOutcome::HandedOver);
    EXPECT_TRUE(gateway.Lets());
    EXPECT_FALSE(client.Retaken());

    // A second console meanwhile is turned away.
    HandOverClient second;
    EXPECT_EQ(second.Allocate(kModem, 10000), HandOverOutcome::Refused);

    client.Release();
    // Release waits for the gateway to say it holds the modem: no polling needed.
    EXPECT_TRUE(PortHeldElsewhere(gateway.Node()));
}

TEST(ModemHandOver, TheGatewayTakesTheModemBackFromALostConsole) {
    HoldingGateway gateway("Yes");
    ASSERT_TRUE(gateway.Holds());
    {
        HandOverClient client;
        ASSERT_EQ(client.Allocate(kModem, 10000), HandOverOutcome::HandedOver);
        EXPECT_TRUE(gateway.Lets());
    } // ends without a release, as a crashed console would
    EXPECT_TRUE(gateway.Holds());
}

TEST(ModemHandOver, TheGatewayTakesTheModemBackAfterItsLease) {
    HoldingGateway gateway("Yes", 1);
    ASSERT_TRUE(gateway.Holds());
    HandOverClient client;
    ASSERT_EQ(client.Allocate(kModem, 10000), HandOverOutcome::HandedOver);
    EXPECT_TRUE(gateway.Holds());
    EXPECT_TRUE(site::WaitUntil([&client] { return client.Retaken(); }, std::chrono::seconds(5)));
    client.Release(0);
}

TEST(ModemHandOver, RefusedOrUnansweredRequestsLeaveTheModemWithTheGateway) {
    {
        HoldingGateway gateway("Refuse");
        ASSERT_TRUE(gateway.Holds());
        HandOverClient client;
        EXPECT_EQ(client.Allocate(kModem, 10000), HandOverOutcome::Refused);
        EXPECT_TRUE(PortHeldElsewhere(gateway.Node()));
    }
    {
        HoldingGateway gateway("Ignore");
        ASSERT_TRUE(gateway.Holds());
        HandOverClient client;
        EXPECT_EQ(client.Allocate(kModem, 300), HandOverOutcome::NoAnswer);
        EXPECT_TRUE(PortHeldElsewhere(gateway.Node()));
    }
}

TEST(ModemHandOver, NoServiceMeansTheModemIsFree) {
    HoldingGateway gateway("Yes");
    HandOverClient client;
    EXPECT_EQ(client.Allocate("A Modem Nobody Holds", 1000), HandOverOutcome::Free);
    EXPECT_FALSE(client.Retaken());
    client.Release();
}

} // namespace
} // namespace tarv::waplink
