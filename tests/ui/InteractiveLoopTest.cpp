// The interactive loop: when the wizard runs, what happens before it, the main sheet, reruns, and
// the final offer to start the services. The sheets and services are fakes that record what the
// loop asked of them; message boxes are answered by the scripted answerer.

#include "app/InteractiveLoop.h"
#include "GuiTest.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/WaitCursor.h"
#include "platform/ui/SheetState.h"
#include "tests/support/ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tarv {
namespace {

using testing::ScriptedMessageBoxes;

// The final question's text; the scripted answers and the shown-box checks compare against it
// exactly.
constexpr const char kActivateQuestion[] = "Service is not active, do you wish to activate the service?";

// Stands in for the two sheets and the service controller.
class FakeConsole {
  public:
    // Holds one entry per hook call, in call order; tests compare the whole sequence.
    std::vector<std::string> log;
    // Read by the isSmsServiceActive and isMmscServiceActive hooks; stopServices clears both flags
    // and installServices sets both.
    bool smsActive = false;
    bool mmscActive = false;
    std::deque<int> wizardResults; // results of successive wizard runs; 1 when none is queued
    // Run inside the wizard and main-sheet hooks, so a test can change the profile or globals the
    // way a page would.
    std::function<void()> duringWizard;
    std::function<void()> duringMainSheet;
    // Take one snapshot of the WizardActive and ConfigChanged globals on each entry into the
    // matching sheet, so the vectors grow by one per run.
    std::vector<int> wizardActiveInWizard, wizardActiveInMainSheet, configChangedInMainSheet;
    std::vector<std::string> currentModemInWizard;

    // Each lambda captures this, so the FakeConsole has to outlive every call made through the
    // returned hooks.
    InteractiveHooks Hooks() {
        InteractiveHooks hooks;
        hooks.runWizard = [this] {
            log.push_back("wizard");
            wizardActiveInWizard.push_back(WizardActive);
            currentModemInWizard.push_back(CurrentModem);
            if (duringWizard)
                duringWizard();
            int result = 1;
            if (!wizardResults.empty()) {
                result = wizardResults.front();
                wizardResults.pop_front();
            }
            return result;
        };
        hooks.runMainSheet = [this] {
            log.push_back("main");
            wizardActiveInMainSheet.push_back(WizardActive);
            configChangedInMainSheet.push_back(ConfigChanged);
            if (duringMainSheet)
                duringMainSheet();
            return 1;
        };
        hooks.isSmsServiceActive = [this] { return smsActive; };
        hooks.isMmscServiceActive = [this] { return mmscActive; };
        hooks.stopServices = [this] {
            // The wait-cursor depth is logged so tests can check that stopping runs inside a
            // wait-cursor bracket; a logged 1 means exactly one bracket is open.
            log.push_back("stop, wait cursor " + std::to_string(WaitCursorDepth()));
            smsActive = mmscActive = false;
        };
        hooks.installServices = [this] {
            log.push_back("install");
            smsActive = mmscActive = true;
            return true;
        };
        // Logged as caption / text, so tests see which wait window the loop opened before stopping
        // services.
        hooks.openWaitWindow = [this](const std::string& caption, const std::string& text) {
            log.push_back("wait window: " + caption + " / " + text);
        };
        hooks.closeWaitWindow = [this] { log.push_back("wait window closed"); };
        return hooks;
    }
};

using Log = std::vector<std::string>;

class InteractiveLoopTest : public testing::GuiTest {
  protected:
    void SetUp() override {
        ConfigChanged = 1; // left over from an earlier sheet
    }

    // The wizard's server page installs and starts the services on Next.
    std::function<void()> RestartServicesAsTheServerPageDoes() {
        // With both services running after the wizard, the loop has nothing to offer at the end,
        // so no final question follows.
        return [this] { console_.smsActive = console_.mmscActive = true; };
    }

    // The loop decides whether to run the wizard first from Modem1 under SMSGW in the SMS ini
    // file.
    void SetModem(const std::string& name) { WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", name); }

    FakeConsole console_;
};

// With Modem1 empty, the wizard runs before the main sheet; because a service is running, the loop
// stops it first inside a wait window and a wait cursor.
TEST_F(InteractiveLoopTest, AnEmptyModem1RunsTheWizardFirstAndStopsRunningServicesBeforeIt) {
    console_.smsActive = true;
    // The wizard writes a modem, so once it returns the loop goes on to the main sheet.
    console_.duringWizard = [this] { SetModem("USB GSM Modem"); };
    boxes_.Expect(MessageAnswer::No, kActivateQuestion);
    EXPECT_EQ(RunInteractiveLoop("", console_.Hooks()), 0);
    EXPECT_EQ(console_.log, (Log{"wait window: Please wait... / Stopping Services...", "stop, wait cursor 1",
                                 "wait window closed", "wizard", "main"}));
    EXPECT_EQ(WaitCursorDepth(), 0);
    // WizardActive reads 1 during the wizard and 0 during the main sheet.
    EXPECT_EQ(console_.wizardActiveInWizard, (std::vector<int>{1}));
    EXPECT_EQ(console_.wizardActiveInMainSheet, (std::vector<int>{0}));
    // The wizard stopped the services and the modem is now configured: the final question comes.
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{kActivateQuestion}));
}

TEST_F(InteractiveLoopTest, AConfiguredModemOpensTheMainSheetDirectly) {
    SetModem("USB GSM Modem");
    console_.smsActive = console_.mmscActive = true;
    // -QUIET is not the wizard switch, so with a modem configured and both services running, only
    // the main sheet runs.
    EXPECT_EQ(RunInteractiveLoop("-QUIET", console_.Hooks()), 0);
    EXPECT_EQ(console_.log, (Log{"main"}));
    EXPECT_EQ(console_.configChangedInMainSheet, (std::vector<int>{0})) << "ConfigChanged is cleared first";
    EXPECT_EQ(CurrentModem, "USB GSM Modem");
    EXPECT_TRUE(boxes_.Boxes().empty());
    // An absent Debug key reads back as the empty default, which shows the loop wrote nothing
    // there.
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "Debug", "", 100), "") << "no wizard, no debug switch";
}

// Each Debug value starts at No, so reading back Yes proves the wizard run rewrote all three.
TEST_F(InteractiveLoopTest, EveryWizardRunSwitchesOnAllThreeDebugLogs) {
    SetModem("USB GSM Modem");
    WriteProfileString(SmsIniPath(), "SMSGW", "Debug", "No");
    WriteProfileString(MmscIniPath(), "MMSC", "Debug", "No");
    WriteProfileString(MmswapIniPath(), "MMSWAP", "Debug", "No");
    console_.smsActive = console_.mmscActive = true;
    console_.duringWizard = RestartServicesAsTheServerPageDoes();
    // The switch forces the wizard even though a modem is configured.
    EXPECT_EQ(RunInteractiveLoop("/WIZARD", console_.Hooks()), 0);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "Debug", "", 100), "Yes");
    EXPECT_EQ(ReadProfileString(MmscIniPath(), "MMSC", "Debug", "", 100), "Yes");
    EXPECT_EQ(ReadProfileString(MmswapIniPath(), "MMSWAP", "Debug", "", 100), "Yes");
    // The MMSWAP ini file is expected in programDataDir.
    EXPECT_EQ(MmswapIniPath(), GetPlatformConfig().programDataDir + "MMSWAP.INI");
}

// A wizard result of 0 counts as cancelled: no main sheet, no final question, and WizardActive is
// cleared. The services start stopped here, so no stop step is logged either.
TEST_F(InteractiveLoopTest, ACancelledWizardEndsWithExitCodeZeroWithoutTheFinalQuestion) {
    SetModem("USB GSM Modem");
    console_.wizardResults = {0};
    EXPECT_EQ(RunInteractiveLoop("-wizard", console_.Hooks()), 0);
    EXPECT_EQ(console_.log, (Log{"wizard"}));
    EXPECT_TRUE(boxes_.Boxes().empty())
        << "services are stopped and a modem is configured, yet nothing is asked";
    EXPECT_EQ(WizardActive, 0);

    console_.log.clear();
    // A result of -1 is treated like 0, and the switch matches in upper case too.
    console_.wizardResults = {-1};
    EXPECT_EQ(RunInteractiveLoop("-WIZARD", console_.Hooks()), 0);
    EXPECT_EQ(console_.log, (Log{"wizard"}));
}

TEST_F(InteractiveLoopTest, ClosingTheMainSheetWithAServiceStoppedAsksOnceToStartThem) {
    // Both services running means no question; either one stopped brings a single Yes/No question,
    // and only Yes installs. A sheet that removes Modem1 suppresses the question even with both
    // services stopped.
    struct Case {
        bool smsActive;
        bool mmscActive;
        bool modemRemovedBySheet;
        bool asked;
        MessageAnswer answer;
        bool installed;
    };
    const Case cases[] = {
        {true, true, false, false, MessageAnswer::Yes, false},
        {true, false, false, true, MessageAnswer::Yes, true},
        {false, true, false, true, MessageAnswer::No, false},
        {false, false, false, true, MessageAnswer::Yes, true},
        {false, false, true, false, MessageAnswer::Yes, false},
    };
    for (const Case& c : cases) {
        // The trace prints the three flags as digits, such as 001 for the row where the sheet
        // removes the modem.
        SCOPED_TRACE(::testing::Message() << c.smsActive << c.mmscActive << c.modemRemovedBySheet);
        // Each case gets a fresh answerer and console, so no box or log carries over between rows.
        ScriptedMessageBoxes boxes;
        FakeConsole console;
        SetModem("USB GSM Modem");
        console.smsActive = c.smsActive;
        console.mmscActive = c.mmscActive;
        if (c.modemRemovedBySheet)
            console.duringMainSheet = [] { DeleteProfileKey(SmsIniPath(), "SMSGW", "Modem1"); };
        if (c.asked)
            boxes.Expect(c.answer, kActivateQuestion);
        EXPECT_EQ(RunInteractiveLoop("", console.Hooks()), 0);
        const std::vector<MessageBoxRequest> shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(shown[0].text, kActivateQuestion);
            EXPECT_EQ(shown[0].icon, MessageIcon::Question);
            EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
            EXPECT_EQ(shown[0].caption, kProgramTitle);
        }
        // Installing, when it happens, has to be the last step the loop logs.
        EXPECT_EQ(console.log.back() == "install", c.installed);
    }
}

TEST_F(InteractiveLoopTest, APageAskingForTheWizardClosesTheSheetAndTheLoopRunsItAgain) {
    SetModem("USB GSM Modem");
    console_.smsActive = console_.mmscActive = true;
    int sheets = 0;
    console_.duringMainSheet = [&sheets] {
        // RerunWizard is raised only by the first sheet, so the second sheet ends the loop.
        if (++sheets == 1)
            RerunWizard = 1;
    };
    std::vector<int> rerunSeenByWizard;
    // The wizard sees the flag already at 0, so the loop consumes it before starting the wizard.
    console_.duringWizard = [&rerunSeenByWizard] { rerunSeenByWizard.push_back(RerunWizard); };
    boxes_.Expect(MessageAnswer::No);
    EXPECT_EQ(RunInteractiveLoop("", console_.Hooks()), 0);
    // After the first sheet the services are running, so they are stopped inside a wait window
    // before the wizard; then the main sheet opens again.
    EXPECT_EQ(console_.log, (Log{"main", "wait window: Please wait... / Stopping Services...",
                                 "stop, wait cursor 1", "wait window closed", "wizard", "main"}));
    EXPECT_EQ(rerunSeenByWizard, (std::vector<int>{0})) << "the flag is consumed when the wizard starts";
    EXPECT_EQ(console_.wizardActiveInMainSheet, (std::vector<int>{0, 0}));
    // The services were stopped for the wizard and nobody started them: the final question comes.
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{kActivateQuestion}));
}

TEST_F(InteractiveLoopTest, CurrentModemKeepsTheFirst249CharactersOfModem1) {
    // The name is 306 characters long; CurrentModem is expected to hold only the first 249.
    const std::string longName = "Modem " + std::string(300, 'x');
    SetModem(longName);
    console_.duringWizard = RestartServicesAsTheServerPageDoes();
    EXPECT_EQ(RunInteractiveLoop("-WIZARD", console_.Hooks()), 0);
    ASSERT_EQ(console_.currentModemInWizard.size(), 1u);
    EXPECT_EQ(console_.currentModemInWizard[0], longName.substr(0, 249));
}

// The switch counts only as a whole, space-separated argument with a leading - or /, in any case.
// Missing prefixes, embedded text and a path that merely ends in wizard do not count.
TEST(WizardSwitchTest, MatchesTheWizardSwitchAsAWholeArgumentInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"-WIZARD", true}, {"/wizard", true}, {"-QUIET /Wizard", true}, {"x-wizardx", false},
        {"", false},       {"-WIZ", false},   {"WIZARD", false},        {"-QUIET", false},
        {"-qwindowicon /home/x/wizard", false},
    };
    for (const auto& [commandLine, expected] : cases)
        EXPECT_EQ(WizardRequested(commandLine), expected) << commandLine;
}

} // namespace
} // namespace tarv
