// The command line in-process: which action a command line names, the result boxes of install and
// remove, the data-directory deletion and its question, and the start-up steps before them.
#include "app/CommandLine.h"
#include "app/Startup.h"

#include "FakeServiceManager.h"
#include "ScriptedMessageBoxes.h"
#include "TempTree.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"

#include <cctype>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using ::testing::ElementsAre;
using testing::FakeElevator;
using testing::FakeServiceManager;
using ::testing::IsEmpty;
using testing::ScriptedMessageBoxes;
using testing::TempTree;

// False when stat fails as well as when the path is not a directory.
bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(CommandLineTest, FindsTheFirstActionInTableOrder) {
    struct Case {
        const char* commandLine;
        CommandLineAction action;
    };
    // The action comes from the table's order, not the arguments' order. The cases show Start,
    // Restart, Stop, Install, Remove, DeleteDataDir and ModemTest in that order: "-STOPSERVICE
    // -INSTALLSERVICE" stops in either argument order, and "/MODEMTEST -DELETEDATADIR" deletes.
    // Switches match whole arguments in any case, with "-" or "/" and short forms such as -i, /r
    // and -R. Quotes around an argument are removed before matching.
    const Case cases[] = {
        {"", CommandLineAction::None},
        {"-WIZARD", CommandLineAction::None},
        {"-startservice -q", CommandLineAction::StartServices},
        {"/STARTSERVICE", CommandLineAction::StartServices},
        // Restart is not taken for start, and its "-R" does not remove.
        {"-RESTARTSERVICE", CommandLineAction::RestartServices},
        {"/restartservice", CommandLineAction::RestartServices},
        {"-STOPSERVICE -INSTALLSERVICE", CommandLineAction::StopServices},
        {"-INSTALLSERVICE -STOPSERVICE", CommandLineAction::StopServices},
        {"/QUIET /INSTALLSERVICE", CommandLineAction::InstallServices},
        {"-i", CommandLineAction::InstallServices},
        // A switch is a whole argument: text that merely holds one names no action. "-reverse"
        // is a standard Qt option; an icon path may hold "/i" or "/r".
        {"x/iy", CommandLineAction::None},
        {"-reverse", CommandLineAction::None},
        {"-qwindowicon /usr/share/icons/i", CommandLineAction::None},
        {"-qwindowicon \"/opt/my icons/r\"", CommandLineAction::None},
        {"-RESTARTSERVICEX", CommandLineAction::None},
        {"\"-stopservice\"", CommandLineAction::StopServices},
        {"/REMOVESERVICE", CommandLineAction::RemoveServices},
        {"/r", CommandLineAction::RemoveServices},
        {"-R /Q", CommandLineAction::RemoveServices},
        {"-INSTALLSERVICE -REMOVESERVICE", CommandLineAction::InstallServices},
        {"-DeleteDataDir", CommandLineAction::DeleteDataDirectory},
        {"/DELETEDATADIR -R", CommandLineAction::RemoveServices},
        {"-MODEMTEST", CommandLineAction::ModemTest},
        {"/modemtest", CommandLineAction::ModemTest},
        {"/MODEMTEST -DELETEDATADIR", CommandLineAction::DeleteDataDirectory},
        {"-MODEMTEST -STOPSERVICE", CommandLineAction::StopServices},
        {"-WIZARD -ModemTest", CommandLineAction::ModemTest},
        // The wizard switch is the interactive loop's; it names no action and holds none.
        {"/wizard /q", CommandLineAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCommandLineAction(c.commandLine), c.action) << '"' << c.commandLine << '"';
}

TEST(CommandLineTest, TellsTheQuietSwitchAsAWholeArgumentInAnyCase) {
    // The quiet switch counts in any case, after any other switch, and after a tab as well as a
    // space. A bare word or a longer "-q..." argument does not count.
    EXPECT_TRUE(HasQuietSwitch("-QUIET"));
    EXPECT_TRUE(HasQuietSwitch("/INSTALLSERVICE /quiet"));
    EXPECT_TRUE(HasQuietSwitch("/q"));
    EXPECT_TRUE(HasQuietSwitch("-startservice\t-q"));
    EXPECT_FALSE(HasQuietSwitch("-INSTALLSERVICE"));
    EXPECT_FALSE(HasQuietSwitch("QUIET"));
    EXPECT_FALSE(HasQuietSwitch("-qwindowtitle"));
    EXPECT_FALSE(HasQuietSwitch("-qwindowicon /home/q"));
}

TEST(CommandLineTest, JoinsTheArgumentsAfterTheProgramNameSoThatTheySplitBackWhole) {
    char program[] = "tarvsms-console", first[] = "/INSTALLSERVICE", second[] = "/Q", third[] = "/tmp/a /i",
         fourth[] = "";
    char* argv[] = {program, first, second, third, fourth, nullptr};
    // argc counts the program name, so 3 joins only the first two arguments and 1 joins none.
    EXPECT_EQ(JoinCommandLine(3, argv), "/INSTALLSERVICE /Q");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
    const std::string joined = JoinCommandLine(5, argv);
    // An argument holding a space, or an empty one, is quoted, so SplitCommandLine gives back all
    // four arguments unchanged.
    EXPECT_EQ(joined, "/INSTALLSERVICE /Q \"/tmp/a /i\" \"\"");
    EXPECT_EQ(SplitCommandLine(joined), (std::vector<std::string>{"/INSTALLSERVICE", "/Q", "/tmp/a /i", ""}));
    // "/tmp/a /i" and "/x /r" stay whole arguments, so neither names an action and only
    // /INSTALLSERVICE counts.
    EXPECT_EQ(FindCommandLineAction(JoinCommandLine(4, argv) + " -qwindowicon \"/x /r\""),
              CommandLineAction::InstallServices);
}

class CommandLineActionTest : public ::testing::Test {
  protected:
    // SetUp points the platform paths at the temp tree and installs the fakes; TearDown removes
    // them again, so no fake outlives its test.
    void SetUp() override {
        SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
        SetServiceManager(&manager);
        SetElevator(&elevator);
        SetServiceClock(&clock);
        // The hook reports success for any arguments.
        SetProcessStartHook([](const std::vector<std::string>&, const std::string&) { return true; });
    }
    void TearDown() override {
        SetProcessStartHook({});
        SetServiceClock(nullptr);
        SetElevator(nullptr);
        SetServiceManager(nullptr);
    }

    TempTree tree;
    // clock is declared before manager because members start in declaration order and manager is
    // built with clock.
    FakeClock clock;
    FakeServiceManager manager{clock};
    FakeElevator elevator;
    ScriptedMessageBoxes boxes;
};

TEST_F(CommandLineActionTest, InstallShowsItsResultUnlessQuiet) {
    RunCommandLineAction(CommandLineAction::InstallServices, true);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    // Two services are installed. A quiet run shows nothing; a run without quiet shows one
    // information box in the foreground.
    EXPECT_EQ(manager.services.size(), 2u);

    RunCommandLineAction(CommandLineAction::InstallServices, false);
    ASSERT_THAT(boxes.Texts(), ElementsAre("Service successfully installed!"));
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Information);
    EXPECT_EQ(boxes.Boxes()[0].flags, kMessageForeground);
}

TEST_F(CommandLineActionTest, InstallWithoutRightsNeverAsksAndReportsFailure) {
    manager.fullRights = false;

    // Without full rights the install reports the missing rights, then the failure; elevator.runs
    // stays empty, so no elevated run is attempted.
    RunCommandLineAction(CommandLineAction::InstallServices, false);

    EXPECT_THAT(boxes.Texts(), ElementsAre("Administrator rights are required for service installation.",
                                           "Service installation failed!"));
    EXPECT_EQ(boxes.Boxes()[1].icon, MessageIcon::Error);
    EXPECT_EQ(boxes.Boxes()[1].flags, kMessageForeground);
    EXPECT_THAT(elevator.runs, IsEmpty());
}

TEST_F(CommandLineActionTest, ModemTestWithoutRightsWritesTheRefusalForTheModemPageAndShowsIt) {
    manager.fullRights = false;
    bool ran = false;
    SetGprsConnectionTest([&ran] { ran = true; });

    // The refusal is written to the Result key of MODEMTEST.INI for the modem page and is also
    // shown, even though quiet is true; the connection test is not run.
    RunCommandLineAction(CommandLineAction::ModemTest, true);

    const char* refusal = "Administrative rights are required for this test.";
    EXPECT_FALSE(ran);
    EXPECT_EQ(ReadProfileString(GetProgramDataDirectory() + "MODEMTEST.INI", "ModemTest", "Result", "", 256),
              refusal);
    ASSERT_THAT(boxes.Texts(), ElementsAre(refusal)) << "the quiet switch does not silence this box";
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
    SetGprsConnectionTest({});
}

TEST_F(CommandLineActionTest, ModemTestWithRightsRunsTheConnectionTest) {
    bool ran = false;
    SetGprsConnectionTest([&ran] { ran = true; });

    RunCommandLineAction(CommandLineAction::ModemTest, false);

    // With rights the test runs, no box is shown, and Result stays empty.
    EXPECT_TRUE(ran);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_EQ(ReadProfileString(GetProgramDataDirectory() + "MODEMTEST.INI", "ModemTest", "Result", "", 256),
              "");
    SetGprsConnectionTest({});
}

TEST_F(CommandLineActionTest, RemoveStopsFirstThenShowsTheRemovalsResult) {
    manager.services["TarvSMS"].state = ServiceState::Running;
    manager.services["TarvMMSC"].state = ServiceState::Running;

    RunCommandLineAction(CommandLineAction::RemoveServices, false);

    // Both running services are stopped first, then each is stopped again and deleted, in the
    // order TarvSMS then TarvMMSC.
    EXPECT_THAT(manager.CallNames(), ElementsAre("stop TarvSMS", "stop TarvMMSC", "stop TarvSMS",
                                                 "delete TarvSMS", "stop TarvMMSC", "delete TarvMMSC"));
    EXPECT_THAT(boxes.Texts(), ElementsAre("Service successfully removed!"));
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Information);
}

TEST_F(CommandLineActionTest, RemoveWithoutRightsReportsFailureUnlessQuiet) {
    manager.services["TarvSMS"].state = ServiceState::Running;
    manager.fullRights = false;

    // Even in quiet mode the two rights boxes are shown; only the result box is left out.
    RunCommandLineAction(CommandLineAction::RemoveServices, true);
    EXPECT_THAT(boxes.Texts(),
                ElementsAre("Administrator rights are required for service installation or modification.",
                            "Administrator rights are required for service modification."));

    RunCommandLineAction(CommandLineAction::RemoveServices, false);
    // The run without quiet adds three more boxes, the last an error. The one installed service is
    // still there.
    ASSERT_EQ(boxes.Texts().size(), 5u);
    EXPECT_EQ(boxes.Texts()[4], "Service removal failed!");
    EXPECT_EQ(boxes.Boxes()[4].icon, MessageIcon::Error);
    EXPECT_EQ(manager.services.size(), 1u);

    // Nothing installed and no rights: still a failure, never "successfully removed".
    manager.services.clear();
    boxes.Clear();
    RunCommandLineAction(CommandLineAction::RemoveServices, false);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), "Service removal failed!");
}

TEST_F(CommandLineActionTest, RemoveWithNothingInstalledSucceedsForAUserWithTheRights) {
    // With the rights and nothing installed, removal counts as a success.
    RunCommandLineAction(CommandLineAction::RemoveServices, false);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), "Service successfully removed!");
}

class DeleteDataDirectoryTest : public CommandLineActionTest {
  protected:
    // Creates a private data directory holding a users.db file and sets the program directory to
    // the given path, so a test can make the two the same.
    void UsePrivateDirectory(const std::string& realProgramDir) {
        PlatformConfig config = PlatformConfigForRoot(tree.Root());
        config.privateDataDir = tree.Root() + "private/";
        config.realProgramDir = realProgramDir;
        SetPlatformConfig(config);
        ::mkdir(config.privateDataDir.c_str(), 0755);
        testing::WriteFile(config.privateDataDir + "users.db", "x");
    }
};

TEST_F(DeleteDataDirectoryTest, DeletesThePrivateDataOnlyWhenTheUserAgrees) {
    UsePrivateDirectory(tree.Root());

    // Answering No keeps the directory and Yes deletes it; both runs ask the same Yes/No question.
    boxes.Expect(MessageAnswer::No);
    RunCommandLineAction(CommandLineAction::DeleteDataDirectory, false);
    EXPECT_TRUE(DirectoryExists(tree.Root() + "private"));

    boxes.Expect(MessageAnswer::Yes);
    RunCommandLineAction(CommandLineAction::DeleteDataDirectory, false);
    EXPECT_FALSE(DirectoryExists(tree.Root() + "private"));

    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Delete Configuration files for TarvSMS?");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Question);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MessageButtons::YesNo);
}

TEST_F(DeleteDataDirectoryTest, NeverDeletesThePrivateDataWhenItIsTheProgramDirectory) {
    std::string upper = tree.Root() + "private/";
    // The program directory is given in upper case, yet it still counts as the same directory as
    // the private one, so nothing is asked and nothing is deleted.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    UsePrivateDirectory(upper);

    RunCommandLineAction(CommandLineAction::DeleteDataDirectory, false);

    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_TRUE(DirectoryExists(tree.Root() + "private"));
}

TEST_F(CommandLineActionTest, RunConsoleRunsStartUpThenTheActionOrTheInteractiveLoop) {
    // The help PDF is written first so that HelpAvailable can be expected true after start-up.
    testing::WriteFile(tree.Root() + "TarvSMS Lite.pdf", "%PDF");
    std::string loopSaw = "(not called)";
    auto loop = [&](const std::string& commandLine) {
        loopSaw = commandLine;
        return 7;
    };

    // "-WIZARD" names no action, so the interactive loop receives the whole command line and its 7
    // becomes RunConsole's result.
    EXPECT_EQ(RunConsole("-WIZARD", loop), 7);
    EXPECT_EQ(loopSaw, "-WIZARD");
    // First run: both INI files exist now, empty, and are the ones the console uses.
    EXPECT_EQ(SmsIniPath(), tree.Root() + "data/SMSGW.INI");
    EXPECT_EQ(MmscIniPath(), tree.Root() + "data/MMSC.INI");
    EXPECT_TRUE(testing::IsFile(SmsIniPath()));
    EXPECT_EQ(testing::ReadFile(SmsIniPath()), "");
    EXPECT_TRUE(testing::IsFile(MmscIniPath()));
    EXPECT_TRUE(HelpAvailable);
    EXPECT_FALSE(QuietMode);

    loopSaw = "(not called)";
    // An action runs in place of the loop and RunConsole returns 0; /Q sets QuietMode, so the
    // install shows no box.
    EXPECT_EQ(RunConsole("/INSTALLSERVICE /Q", loop), 0);
    EXPECT_EQ(loopSaw, "(not called)");
    EXPECT_TRUE(QuietMode);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_EQ(manager.services.size(), 2u);
}

TEST(TerminalMessageBoxTest, WithoutATerminalAQuestionChangesNothing) {
    // stdin is saved, then pointed at /dev/null, so no answer can be read; it is restored at the
    // end.
    int saved = ::dup(STDIN_FILENO);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);

    MessageBoxRequest question;
    question.text = "Delete Configuration files for TarvSMS?";
    question.buttons = MessageButtons::YesNo;
    // With no terminal, a question gets the answer that changes nothing: No for Yes/No and Cancel
    // for Yes/No/Cancel. A notice gets Ok.
    EXPECT_EQ(TerminalMessageBox(question), MessageAnswer::No);
    question.buttons = MessageButtons::YesNoCancel;
    EXPECT_EQ(TerminalMessageBox(question), MessageAnswer::Cancel);
    MessageBoxRequest notice;
    notice.text = "Service successfully installed!";
    EXPECT_EQ(TerminalMessageBox(notice), MessageAnswer::Ok);

    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(devNull);
}

// The first run (no SMSGW.INI yet) gives the data directories to the gateway's group; a later
// run leaves them as the operator set them.
TEST_F(CommandLineActionTest, FirstRunGivesTheDataDirectoriesToTheGatewaysGroupAndLaterRunsDoNot) {
    // Giving a directory to another group needs root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a directory to another group needs root";
    PlatformConfig config = PlatformConfigForRoot(tree.Root());
    config.serviceGroup = "nogroup";
    SetPlatformConfig(config);
    const std::string data = tree.Root() + "data";
    const std::string privateData = tree.Root() + "data/private";
    auto run = [] { EXPECT_EQ(RunConsole("", [](const std::string&) { return 0; }), 0); };
    auto group = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_gid;
    };

    run();
    // The first run gives both data directories to the configured group, which has the group id
    // the test expects.
    EXPECT_EQ(group(data), 65534u);
    EXPECT_EQ(group(privateData), 65534u);

    // Both directories are handed back to group 0 before the second run, which must leave them
    // unchanged.
    ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(privateData.c_str(), 0, 0), 0);
    run(); // SMSGW.INI exists: no first run
    EXPECT_EQ(group(data), 0u);
    EXPECT_EQ(group(privateData), 0u);
}

} // namespace
} // namespace tarv
