// The service controller's logic against an in-memory service manager and a fake clock: which
// calls it makes, which boxes it shows, how long it waits, and when it asks to elevate.
#include "services/ServiceController.h"

#include "FakeServiceManager.h"
#include "ScriptedMessageBoxes.h"
#include "TempTree.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarv {
namespace {

using ::testing::ElementsAre;
using testing::FakeElevator;
using testing::FakeServiceData;
using testing::FakeServiceManager;
using ::testing::IsEmpty;
using testing::ScriptedMessageBoxes;
using testing::StopBehaviour;
using testing::TempTree;

// Each rights text belongs to one operation: install, remove, and stop or restart.
constexpr const char kInstallRights[] = "Administrator rights are required for service installation.";
constexpr const char kRemoveRights[] = "Administrator rights are required for service modification.";
constexpr const char kModifyRights[] =
    "Administrator rights are required for service installation or modification.";
// kRoundMs is one sleep of the controller's wait loop on the fake clock. A bounded wait shows up
// as 120 rounds.
constexpr std::uint64_t kRoundMs = 1000;

class ServiceControllerTest : public ::testing::Test {
  protected:
    // SetUp routes the controller's configuration, service manager, elevator, clock and process
    // launching to the fixture's fakes. The start hook only records argv and reports success, so
    // nothing is run.
    void SetUp() override {
        SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
        SetServiceManager(&manager);
        SetElevator(&elevator);
        SetServiceClock(&clock);
        SetProcessStartHook([this](const std::vector<std::string>& argv, const std::string&) {
            started.push_back(argv);
            return true;
        });
    }
    // TearDown clears the hooks in the reverse order of SetUp and removes both names of the SMS
    // block, so a block made by one test is not found by the next.
    void TearDown() override {
        SetProcessStartHook({});
        SetServiceClock(nullptr);
        SetElevator(nullptr);
        SetServiceManager(nullptr);
        RemoveSharedMemory("TARV_SMSGW_ShMem");
        RemoveSharedMemory("Global\\TARV_SMSGW_ShMem");
    }

    // InstallBoth puts TarvSMS and TarvMMSC into the fake manager with the given state and a
    // default config.
    void InstallBoth(ServiceState state = ServiceState::Running) {
        manager.services["TarvSMS"].state = state;
        manager.services["TarvMMSC"].state = state;
    }

    TempTree tree;
    FakeClock clock;
    // manager keeps a reference to clock, so clock must be declared first.
    FakeServiceManager manager{clock};
    FakeElevator elevator;
    ScriptedMessageBoxes boxes;
    std::vector<std::vector<std::string>> started;
};

// An empty fwconfig beside the executables is enough for the controller to launch it once per
// service, with the app path and the display name.
TEST_F(ServiceControllerTest, InstallCreatesAndStartsBothAndTellsTheFirewallTool) {
    testing::WriteFile(tree.Root() + "fwconfig", "");

    EXPECT_TRUE(InstallServices(ServiceMode::NonInteractive));

    // Each service is created and started before the next one is touched.
    EXPECT_THAT(manager.CallNames(),
                ElementsAre("create TarvSMS", "start TarvSMS", "create TarvMMSC", "start TarvMMSC"));
    const ServiceConfig& sms = manager.services["TarvSMS"].config;
    EXPECT_EQ(sms.executable, tree.Root() + "gwsvc");
    EXPECT_EQ(sms.displayName, "Tarv SMS Gateway Lite Edition");
    EXPECT_EQ(sms.startType, StartType::Auto);
    EXPECT_EQ(manager.services["TarvMMSC"].config.executable, tree.Root() + "mmscsvc");
    EXPECT_EQ(manager.services["TarvMMSC"].config.displayName, "Tarv MMS Gateway Lite Edition");
    EXPECT_THAT(started, ElementsAre(ElementsAre(tree.Root() + "fwconfig", tree.Root() + "gwapp",
                                                 "Tarv SMS Gateway Lite Edition"),
                                     ElementsAre(tree.Root() + "fwconfig", tree.Root() + "mmscapp",
                                                 "Tarv MMS Gateway Lite Edition")));
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// Services that already exist get "change" instead of "create", and the old Demand configuration
// is replaced by the executable, name and Auto start type.
TEST_F(ServiceControllerTest, InstallReconfiguresExistingServicesWithoutAnError) {
    InstallBoth(ServiceState::Stopped);
    manager.services["TarvSMS"].config = {"/old/path", "old name", StartType::Demand};

    EXPECT_TRUE(InstallServices(ServiceMode::NonInteractive));

    EXPECT_THAT(manager.CallNames(),
                ElementsAre("change TarvSMS", "start TarvSMS", "change TarvMMSC", "start TarvMMSC"));
    const ServiceConfig& sms = manager.services["TarvSMS"].config;
    EXPECT_EQ(sms.executable, tree.Root() + "gwsvc");
    EXPECT_EQ(sms.displayName, "Tarv SMS Gateway Lite Edition");
    EXPECT_EQ(sms.startType, StartType::Auto);
    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Running);
    // No firewall tool beside the executable: nothing is started, and that is no failure.
    EXPECT_THAT(started, IsEmpty());
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// A failed change does not stop the sequence: both services are still started, and the result is
// false with no box.
TEST_F(ServiceControllerTest, InstallReportsFailureWhenAServiceCannotBeReconfigured) {
    InstallBoth(ServiceState::Stopped);
    manager.services["TarvSMS"].changeError = EIO;

    EXPECT_FALSE(InstallServices(ServiceMode::NonInteractive));

    // Both are still started, the SMS service with its old configuration.
    EXPECT_THAT(manager.CallNames(),
                ElementsAre("change TarvSMS", "start TarvSMS", "change TarvMMSC", "start TarvMMSC"));
    EXPECT_EQ(manager.services["TarvMMSC"].config.executable, tree.Root() + "mmscsvc");
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// The fake records "create" only when it succeeds, so the call list stays empty. The single box
// gives the error code as a number, followed by the install-rights text, with no icon and only the
// foreground flag.
TEST_F(ServiceControllerTest, InstallStopsAtTheFirstServiceThatCannotBeCreated) {
    manager.createError = EACCES;

    EXPECT_FALSE(InstallServices(ServiceMode::NonInteractive));

    EXPECT_THAT(manager.CallNames(), IsEmpty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "CreateService Failed, 13\r\nAdministrator rights are required for service "
              "installation.");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::None);
    EXPECT_EQ(boxes.Boxes()[0].flags, kMessageForeground);
}

// answer == Ok means no question is expected. childInstalls makes the elevated copy run a real
// install, and expectRightsBox says whether the install-rights box follows.
struct ElevationCase {
    const char* name;
    ServiceMode mode;
    bool elevationAvailable;
    MessageAnswer answer; // Ok: no question expected
    bool childInstalls;
    bool expectedResult;
    bool expectRightsBox;
};

// PrintTo lets gtest print a case by its name instead of its bytes.
void PrintTo(const ElevationCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallWithoutRightsTest : public ServiceControllerTest,
                                 public ::testing::WithParamInterface<ElevationCase> {};

// Rights are withheld for the outer call. When the test expects a question, the first box must be
// YesNoCancel. A Yes must give exactly one elevated run with "/INSTALLSERVICE" and a 60000 ms
// bound. The rights box, when expected, comes right after the question.
TEST_P(InstallWithoutRightsTest, AsksToElevateOnlyWhenInteractiveAndPossible) {
    const ElevationCase& c = GetParam();
    manager.fullRights = false;
    elevator.available = c.elevationAvailable;
    // The child grants rights only for its nested install and withdraws them afterwards, so the
    // outer controller still sees none. The services it creates are what make the outer result
    // true.
    if (c.childInstalls)
        elevator.child = [this](const std::vector<std::string>&) {
            manager.fullRights = true;
            InstallServices(ServiceMode::NonInteractive);
            manager.fullRights = false;
        };
    bool asks = c.answer != MessageAnswer::Ok;
    if (asks)
        boxes.Expect(c.answer);

    EXPECT_EQ(InstallServices(c.mode), c.expectedResult);

    // next is the index of the box expected after the question: 0 when nothing was asked, 1
    // otherwise.
    std::vector<std::string> texts = boxes.Texts();
    std::size_t next = 0;
    if (asks) {
        ASSERT_GE(texts.size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_NE(texts[0].find("Do you wish to continue?"), std::string::npos);
        next = 1;
    }
    bool elevated = asks && c.answer == MessageAnswer::Yes;
    if (elevated) {
        ASSERT_EQ(elevator.runs.size(), 1u);
        EXPECT_THAT(elevator.runs[0], ElementsAre("/INSTALLSERVICE"));
        EXPECT_EQ(elevator.lastTimeoutMs, 60000u);
    } else {
        EXPECT_THAT(elevator.runs, IsEmpty());
    }
    if (c.expectRightsBox) {
        ASSERT_EQ(texts.size(), next + 1);
        EXPECT_EQ(texts[next], kInstallRights);
    } else {
        EXPECT_EQ(texts.size(), next);
    }
}

// Only an interactive run with elevation available asks. ElevatedCopyFails answers Yes, but the
// child creates nothing, and the case expects false without a rights box.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallWithoutRightsTest,
    ::testing::Values(ElevationCase{"NonInteractiveNeverAsks", ServiceMode::NonInteractive, true,
                                    MessageAnswer::Ok, false, false, true},
                      ElevationCase{"NoElevationCommand", ServiceMode::Interactive, false, MessageAnswer::Ok,
                                    false, false, true},
                      ElevationCase{"UserSaysNo", ServiceMode::Interactive, true, MessageAnswer::No, false,
                                    false, true},
                      ElevationCase{"UserCancels", ServiceMode::Interactive, true, MessageAnswer::Cancel,
                                    false, false, true},
                      ElevationCase{"ElevatedCopyInstalls", ServiceMode::Interactive, true,
                                    MessageAnswer::Yes, true, true, false},
                      ElevationCase{"ElevatedCopyFails", ServiceMode::Interactive, true, MessageAnswer::Yes,
                                    false, false, false}),
    [](const ::testing::TestParamInfo<ElevationCase>& info) { return std::string(info.param.name); });

// With TarvSMS absent, removal returns true at once and leaves TarvMMSC untouched, without any
// call or box.
TEST_F(ServiceControllerTest, RemoveWithOnlyTheMmscServiceReturnsAtOnce) {
    manager.services["TarvMMSC"].state = ServiceState::Running;

    EXPECT_TRUE(RemoveServices(ServiceMode::NonInteractive));

    EXPECT_THAT(manager.CallNames(), IsEmpty());
    EXPECT_EQ(manager.services.count("TarvMMSC"), 1u);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// The block exists only under the global name. TarvSMS ignores the stop control and ends only once
// byte 0 is set. The controller sets that byte, and the service is seen as stopped after one
// round.
TEST_F(ServiceControllerTest, RemoveStopsTheSmsServiceThroughItsStopRequestThenDeletesBoth) {
    SharedMemoryBlock block = CreateSharedMemory("Global\\TARV_SMSGW_ShMem", 64);
    ASSERT_TRUE(block.IsOpen());
    InstallBoth();
    manager.services["TarvSMS"].stopBehaviour = StopBehaviour::OnStopRequest;

    EXPECT_TRUE(RemoveServices(ServiceMode::NonInteractive));

    EXPECT_EQ(block.Data()[0], 1);
    EXPECT_THAT(manager.CallNames(),
                ElementsAre("stop TarvSMS", "delete TarvSMS", "stop TarvMMSC", "delete TarvMMSC"));
    EXPECT_EQ(clock.TotalSlept(), kRoundMs); // one round: the request was seen at the next look
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// Both services stay StopPending, and each wait ends at its bound before the delete: 2 × 120 ×
// 1000 = 240000 ms slept. The fake still deletes them.
TEST_F(ServiceControllerTest, RemoveDeletesAServiceThatDoesNotStopAfterTheBound) {
    InstallBoth();
    manager.services["TarvSMS"].stopBehaviour = StopBehaviour::Never;
    manager.services["TarvMMSC"].stopBehaviour = StopBehaviour::Never;

    EXPECT_TRUE(RemoveServices(ServiceMode::NonInteractive));

    EXPECT_EQ(clock.TotalSlept(), 2 * 120 * kRoundMs); // 120 rounds per service
    EXPECT_TRUE(manager.services.empty());
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// The first call deletes nothing and returns false, so both services are still there for the
// second call. That call succeeds because one delete went through.
TEST_F(ServiceControllerTest, RemoveReportsFailureWhenNoDeletionHappened) {
    InstallBoth();
    manager.services["TarvSMS"].deleteError = EBUSY;
    manager.services["TarvMMSC"].deleteError = EBUSY;
    EXPECT_FALSE(RemoveServices(ServiceMode::NonInteractive));

    manager.services["TarvMMSC"].deleteError = 0;
    EXPECT_TRUE(RemoveServices(ServiceMode::NonInteractive)); // one of the two went
    EXPECT_EQ(manager.services.count("TarvSMS"), 1u);
    EXPECT_EQ(manager.services.count("TarvMMSC"), 0u);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// With TarvMMSC missing, TarvSMS is still stopped and deleted, and the result is true; the only
// sign of the miss is the remove-rights box.
TEST_F(ServiceControllerTest, RemoveWithTheMmscServiceMissingReportsRightsButSucceeds) {
    manager.services["TarvSMS"].state = ServiceState::Running;

    EXPECT_TRUE(RemoveServices(ServiceMode::NonInteractive));

    EXPECT_TRUE(manager.services.empty());
    EXPECT_THAT(boxes.Texts(), ElementsAre(kRemoveRights));
}

// The elevated child deletes only TarvSMS, so TarvMMSC remains and the result is false. The
// question is the only box shown.
TEST_F(ServiceControllerTest, RemoveWithoutRightsRepeatsElevatedAndReportsWhatIsLeft) {
    InstallBoth();
    manager.fullRights = false;
    elevator.child = [this](const std::vector<std::string>&) { manager.services.erase("TarvSMS"); };
    boxes.Expect(MessageAnswer::Yes);

    // The copy removed only one of the two: the removal failed.
    EXPECT_FALSE(RemoveServices(ServiceMode::Interactive));

    ASSERT_EQ(elevator.runs.size(), 1u);
    EXPECT_THAT(elevator.runs[0], ElementsAre("/REMOVESERVICE"));
    EXPECT_EQ(boxes.Texts().size(), 1u); // the question only
}

// Here the block exists only under the session-local name, so the stop request must be written
// there.
TEST_F(ServiceControllerTest, StopSendsTheStopControlAndTheStopRequestThenWaits) {
    SharedMemoryBlock block = CreateSharedMemory("TARV_SMSGW_ShMem", 64);
    ASSERT_TRUE(block.IsOpen());
    InstallBoth();
    manager.services["TarvSMS"].stopBehaviour = StopBehaviour::OnStopRequest;

    StopServices(ServiceMode::NonInteractive);

    EXPECT_THAT(manager.CallNames(), ElementsAre("stop TarvSMS", "stop TarvMMSC"));
    EXPECT_EQ(block.Data()[0], 1);
    // The request went out right after the stop control, so the first look finds both stopped.
    EXPECT_EQ(clock.TotalSlept(), 0u);
    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Stopped);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// TarvMMSC never leaves StopPending; the wait ends after 120 rounds and shows nothing.
TEST_F(ServiceControllerTest, StopLeavesAServiceRunningAfterTheBoundWithoutAMessage) {
    InstallBoth();
    manager.services["TarvMMSC"].stopBehaviour = StopBehaviour::Never;

    StopServices(ServiceMode::NonInteractive);

    EXPECT_EQ(clock.TotalSlept(), 120 * kRoundMs);
    EXPECT_EQ(manager.services["TarvMMSC"].state, ServiceState::StopPending);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// Outside interactive mode, a missing TarvMMSC during stop is reported with the modify-rights
// text, an error icon and the task-modal and foreground flags, and nothing is elevated.
TEST_F(ServiceControllerTest, StopWithTheMmscServiceMissingStopsSmsThenReportsRights) {
    manager.services["TarvSMS"].state = ServiceState::Running;

    StopServices(ServiceMode::NonInteractive);

    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Stopped);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kModifyRights);
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_EQ(boxes.Boxes()[0].flags, kMessageTaskModal | kMessageForeground);
    EXPECT_THAT(elevator.runs, IsEmpty());
}

// In interactive mode, the same miss asks first; a Yes repeats the stop elevated with
// "/STOPSERVICE".
TEST_F(ServiceControllerTest, StopWithTheMmscServiceMissingAsksToElevateWhenInteractive) {
    manager.services["TarvSMS"].state = ServiceState::Running;
    boxes.Expect(MessageAnswer::Yes);

    StopServices(ServiceMode::Interactive);

    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Stopped);
    ASSERT_EQ(elevator.runs.size(), 1u);
    EXPECT_THAT(elevator.runs[0], ElementsAre("/STOPSERVICE"));
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// The fake's Start fails with kServiceAlreadyRunning on a running service, yet no box appears. The
// first check finds TarvSMS running, so nothing is slept.
TEST_F(ServiceControllerTest, StartWhenBothRunShowsNothingAndReturnsAfterTheFirstCheck) {
    InstallBoth(ServiceState::Running);

    StartServices(ServiceMode::NonInteractive);

    EXPECT_THAT(manager.CallNames(), ElementsAre("start TarvSMS", "start TarvMMSC"));
    EXPECT_EQ(clock.TotalSlept(), 0u);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// Each failure gets its own error box with the code as a number, in service order. TarvSMS stays
// Stopped, so the wait runs its full 120 rounds.
TEST_F(ServiceControllerTest, StartReportsEachFailingServiceWithItsErrorCode) {
    InstallBoth(ServiceState::Stopped);
    manager.services["TarvSMS"].startError = EIO;
    manager.services["TarvMMSC"].startError = ENOEXEC;

    StartServices(ServiceMode::NonInteractive);

    EXPECT_THAT(boxes.Texts(), ElementsAre("Error 5 starting service", "Error 8 starting service"));
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
    // The SMS service never came up: the wait ran to its bound.
    EXPECT_EQ(clock.TotalSlept(), 120 * kRoundMs);
}

// Start leaves TarvSMS Stopped, since queriesUntilRunning is 4. Queries 1 to 3 count it down to 1,
// and the 4th brings it to 0 and Running. One check before any sleep plus three after sleeps gives
// 3 rounds. TarvMMSC never runs, yet no round is spent on it.
TEST_F(ServiceControllerTest, StartWaitsForTheSmsServiceOnly) {
    InstallBoth(ServiceState::Stopped);
    manager.services["TarvSMS"].queriesUntilRunning = 4;
    manager.services["TarvMMSC"].neverRuns = true;

    StartServices(ServiceMode::NonInteractive);

    EXPECT_EQ(clock.TotalSlept(), 3 * kRoundMs); // checked first, then after each sleep
    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Running);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// onStart records the wait cursor's depth during each Start, and the last one is kept. Calls 1 and
// 2 are "stop TarvMMSC" and "start TarvSMS", whose fake-clock gap must be at least 2000 ms. Depth
// 0 afterwards shows the cursor is released.
TEST_F(ServiceControllerTest, RestartPausesTwoSecondsBetweenStopAndStartUnderTheWaitCursor) {
    InstallBoth(ServiceState::Running);
    int depthAtStart = -1;
    manager.onStart = [&] { depthAtStart = WaitCursorDepth(); };

    RestartServices(ServiceMode::NonInteractive);

    EXPECT_THAT(manager.CallNames(),
                ElementsAre("stop TarvSMS", "stop TarvMMSC", "start TarvSMS", "start TarvMMSC"));
    EXPECT_GE(manager.calls[2].atMs - manager.calls[1].atMs, 2000u);
    EXPECT_GT(depthAtStart, 0);
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(manager.services["TarvSMS"].state, ServiceState::Running);
}

// Without rights, a non-interactive restart only shows the modify-rights box. Interactive with Yes
// elevates with "/RESTARTSERVICE", and no service call is made by this process.
TEST_F(ServiceControllerTest, RestartWithoutRightsElevatesOrReports) {
    InstallBoth(ServiceState::Running);
    manager.fullRights = false;

    RestartServices(ServiceMode::NonInteractive);
    EXPECT_THAT(boxes.Texts(), ElementsAre(kModifyRights));
    EXPECT_THAT(elevator.runs, IsEmpty());

    boxes.Expect(MessageAnswer::Yes);
    RestartServices(ServiceMode::Interactive);
    ASSERT_EQ(elevator.runs.size(), 1u);
    EXPECT_THAT(elevator.runs[0], ElementsAre("/RESTARTSERVICE"));
    EXPECT_THAT(manager.CallNames(), IsEmpty());
}

TEST_F(ServiceControllerTest, StartWithoutRightsElevatesWithItsOwnSwitch) {
    InstallBoth(ServiceState::Stopped);
    manager.fullRights = false;
    boxes.Expect(MessageAnswer::Yes);

    StartServices(ServiceMode::Interactive);

    ASSERT_EQ(elevator.runs.size(), 1u);
    EXPECT_THAT(elevator.runs[0], ElementsAre("/STARTSERVICE"));
}

// Only Stopped counts as inactive, and a missing service counts as neither installed nor active.
// HasAdminRights follows fullRights, because the fake refuses only full-access sessions. The
// queries still answer after rights are withdrawn.
TEST_F(ServiceControllerTest, QueriesMapStatesToActive) {
    struct Case {
        ServiceState state;
        bool active;
    };
    for (Case c : {Case{ServiceState::Stopped, false}, Case{ServiceState::StartPending, true},
                   Case{ServiceState::StopPending, true}, Case{ServiceState::Running, true}}) {
        manager.services["TarvSMS"].state = c.state;
        manager.services["TarvMMSC"].state = c.state;
        EXPECT_EQ(IsSmsServiceActive(), c.active) << static_cast<int>(c.state);
        EXPECT_EQ(IsMmscServiceActive(), c.active) << static_cast<int>(c.state);
    }
    EXPECT_TRUE(IsSmsServiceInstalled());
    manager.services.erase("TarvSMS");
    EXPECT_FALSE(IsSmsServiceInstalled());
    EXPECT_FALSE(IsSmsServiceActive());
    EXPECT_TRUE(IsMmscServiceInstalled());

    EXPECT_TRUE(HasAdminRights());
    manager.fullRights = false;
    EXPECT_FALSE(HasAdminRights());
    // Queries need no rights.
    EXPECT_TRUE(IsMmscServiceActive());
}

// RequestStop writes to the session-local block when one exists and falls back to the global one
// otherwise. With neither, it does nothing. Only byte 0 is written.
TEST_F(ServiceControllerTest, RequestStopPrefersTheSessionBlockAndFallsBackToTheGlobalOne) {
    RequestStop(); // no block at all: nothing happens

    SharedMemoryBlock global = CreateSharedMemory("Global\\TARV_SMSGW_ShMem", 16);
    ASSERT_TRUE(global.IsOpen());
    RequestStop();
    EXPECT_EQ(global.Data()[0], 1);

    global.Data()[0] = 0;
    SharedMemoryBlock local = CreateSharedMemory("TARV_SMSGW_ShMem", 16);
    ASSERT_TRUE(local.IsOpen());
    RequestStop();
    EXPECT_EQ(local.Data()[0], 1);
    EXPECT_EQ(global.Data()[0], 0);
    EXPECT_EQ(local.Data()[1], 0); // only the request byte is written
}

} // namespace
} // namespace tarv
