// The console's service switches end to end: the real executable, a real runsvdir on a service
// directory of the test's own, and the gateway simulator as the two services.
#include "GatewaySite.h"
#include "platform/ServiceManager.h"
#include "services/ServiceController.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::WaitUntil;

constexpr const char kSmsBlock[] = "Global\\TARV_SMSGW_ShMem";
constexpr const char kMmscBlock[] = "Global\\TARV_MMSC_ShMem";
constexpr const char kModifyRights[] =
    "Administrator rights are required for service installation or modification.";
// runsvdir picks a new service up within about five seconds; a loaded machine gets more.
constexpr int kComeUpMs = 30000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ConsoleServiceTest : public ::testing::Test {
  protected:
    void InstallQuietly(GatewaySite& site) {
        testing::ProgramRun run = site.Console({"-INSTALLSERVICE", "/QUIET"});
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output, "");
        ASSERT_TRUE(WaitUntil([&] { return site.StatusBlockExists(kSmsBlock); }, kComeUpMs));
        ASSERT_TRUE(WaitUntil([&] { return site.StatusBlockExists(kMmscBlock); }, kComeUpMs));
    }

    // Removes one service behind the console's back, as an administrator might.
    void DeleteService(const char* name) {
        std::unique_ptr<ServiceManager> manager = MakeRunitServiceManager(GetPlatformConfig().serviceDir);
        std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
        ASSERT_TRUE(session);
        std::unique_ptr<Service> service = session->OpenService(name);
        ASSERT_TRUE(service);
        ASSERT_TRUE(service->Delete());
    }
};

TEST_F(ConsoleServiceTest, InstallQuietlyInstallsAndStartsBothAndInstallingAgainReconfigures) {
    GatewaySite site({});
    InstallQuietly(site);

    EXPECT_TRUE(IsSmsServiceInstalled());
    EXPECT_TRUE(IsMmscServiceInstalled());
    EXPECT_TRUE(WaitUntil([] { return IsSmsServiceActive() && IsMmscServiceActive(); }, kComeUpMs));
    EXPECT_TRUE(WaitUntil([&] { return testing::CanConnect(site.SmsWebPort()); }, kComeUpMs));
    // The firewall tool was told about both programs, each with its display name.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string log = testing::ReadFile(site.DataDir() + "fwconfig.log");
            return std::count(log.begin(), log.end(), '\n') >= 2;
        },
        kComeUpMs));
    std::string firewall = testing::ReadFile(site.DataDir() + "fwconfig.log");
    EXPECT_TRUE(Contains(firewall, site.Root() + "gwapp\tTarv SMS Gateway Lite Edition\n")) << firewall;
    EXPECT_TRUE(Contains(firewall, site.Root() + "mmscapp\tTarv MMS Gateway Lite Edition\n")) << firewall;
    EXPECT_EQ(testing::ReadFile(site.ServiceDir() + "TarvSMS/displayname"),
              "Tarv SMS Gateway Lite Edition\n");

    pid_t running = site.ServicePid("TarvSMS");
    testing::ProgramRun again = site.Console({"-INSTALLSERVICE"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(Contains(again.output, "Service successfully installed!")) << again.output;
    EXPECT_FALSE(Contains(again.output, "CreateService Failed")) << again.output;
    EXPECT_FALSE(Contains(again.output, "starting service")) << again.output;
    EXPECT_EQ(site.ServicePid("TarvSMS"), running);
}

TEST_F(ConsoleServiceTest, StopEndsTheSmsServiceThroughItsStopRequest) {
    // The SMS simulator ignores the stop signal: only the stop request in its block ends it.
    GatewaySite::Options options;
    options.ignoreStopSignal = true;
    GatewaySite site(options);
    InstallQuietly(site);
    ASSERT_TRUE(WaitUntil([] { return IsSmsServiceActive(); }, kComeUpMs));

    testing::ProgramRun run = site.Console({"-STOPSERVICE"});

    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.output, "");
    EXPECT_LT(run.seconds, 120.0);
    EXPECT_FALSE(IsSmsServiceActive());
    EXPECT_FALSE(IsMmscServiceActive());
    EXPECT_FALSE(site.StatusBlockExists(kSmsBlock));
    EXPECT_FALSE(site.StatusBlockExists(kMmscBlock));
    EXPECT_TRUE(IsSmsServiceInstalled());
}

TEST_F(ConsoleServiceTest, StartThenRestartWithAPauseBetweenStopAndStart) {
    GatewaySite site({});
    InstallQuietly(site);
    ASSERT_EQ(site.Console({"-STOPSERVICE"}).exitCode, 0);
    ASSERT_FALSE(IsSmsServiceActive());

    testing::ProgramRun start = site.Console({"-startservice", "-q"});
    EXPECT_EQ(start.output, "");
    EXPECT_TRUE(IsSmsServiceActive()); // the console waited for it
    EXPECT_TRUE(WaitUntil([] { return IsMmscServiceActive(); }, kComeUpMs));
    ASSERT_TRUE(WaitUntil([&] { return site.StatusBlockExists(kSmsBlock); }, kComeUpMs));

    pid_t before = site.ServicePid("TarvSMS");
    testing::ProgramRun restart = site.Console({"-RESTARTSERVICE"});
    EXPECT_EQ(restart.output, "");
    EXPECT_GE(restart.seconds, 2.0);
    EXPECT_TRUE(IsSmsServiceActive());
    EXPECT_TRUE(WaitUntil([&] { return site.ServicePid("TarvSMS") != 0; }, kComeUpMs));
    EXPECT_NE(site.ServicePid("TarvSMS"), before);
    EXPECT_TRUE(IsSmsServiceInstalled()); // "-R" inside "-RESTARTSERVICE" removed nothing
}

TEST_F(ConsoleServiceTest, RemoveQuietlyRemovesBoth) {
    GatewaySite site({});
    InstallQuietly(site);

    testing::ProgramRun run = site.Console({"/REMOVESERVICE", "/Q"});

    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(IsSmsServiceInstalled());
    EXPECT_FALSE(IsMmscServiceInstalled());
    EXPECT_FALSE(site.StatusBlockExists(kSmsBlock));
    EXPECT_FALSE(site.StatusBlockExists(kMmscBlock));
    EXPECT_FALSE(testing::CanConnect(site.SmsWebPort()));
}

TEST_F(ConsoleServiceTest, RemoveWithOnlyTheMmscServiceRemovesNothing) {
    GatewaySite site({});
    InstallQuietly(site);
    DeleteService(kSmsServiceName);

    testing::ProgramRun run = site.Console({"-REMOVESERVICE"});

    // The stop that precedes the removal reports the missing SMS service; the removal itself
    // returns at once with success.
    EXPECT_TRUE(Contains(run.output, kModifyRights)) << run.output;
    EXPECT_TRUE(Contains(run.output, "Service successfully removed!")) << run.output;
    EXPECT_TRUE(IsMmscServiceInstalled());
}

TEST_F(ConsoleServiceTest, StopWithTheMmscServiceMissingStopsSmsAndReportsRights) {
    GatewaySite site({});
    InstallQuietly(site);
    DeleteService(kMmscServiceName);

    testing::ProgramRun run = site.Console({"-STOPSERVICE"});

    // Lacking rights for one service, the console does not wait for the other to go down.
    EXPECT_TRUE(Contains(run.output, kModifyRights)) << run.output;
    EXPECT_TRUE(WaitUntil([] { return !IsSmsServiceActive(); }, kComeUpMs));
}

} // namespace
} // namespace tarv
