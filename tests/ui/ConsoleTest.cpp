// The console end to end, offscreen: start-up, the command line and the interactive loop with the
// real main sheet, on a temporary site whose service manager is a fake. A timer plays the
// operator: it looks at each sheet that comes up and closes it.

#include "FakeServiceManager.h"
#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/InteractiveLoop.h"
#include "app/pages/ConsoleLoop.h"
#include "app/pages/ConsoleSheets.h"
#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/Process.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"
#include "services/ServiceController.h"
#include "tests/support/ScriptedMessageBoxes.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace tarv {
namespace {

using testing::FakeElevator;
using testing::FakeServiceManager;
using testing::TestApplication;

struct SeenSheet {
    ui::SheetKind kind;
    QString caption;
    int pages = 0;
    bool hasIcon = false;
};

class ConsoleTest : public testing::GuiTest {
  protected:
    void SetUp() override {
        SetServiceManager(&manager_);
        SetElevator(&elevator_);
        SetServiceClock(&clock_);
        SetProcessStartHook([](const std::vector<std::string>&, const std::string&) { return true; });
        ui::LoadProgramIcon();
        // The operator: every sheet that comes up is looked at and cancelled.
        connect_ = std::make_unique<QTimer>();
        QObject::connect(connect_.get(), &QTimer::timeout, [this] {
            auto* sheet = qobject_cast<ui::PropertySheet*>(QApplication::activeModalWidget());
            if (!sheet || sheet->Finished())
                return;
            seen_.push_back(
                {sheet->Kind(), sheet->windowTitle(), sheet->PageCount(), !sheet->windowIcon().isNull()});
            sheet->ClickButton(ui::SheetButton::Cancel);
        });
        connect_->start(20);
    }
    void TearDown() override {
        connect_.reset();
        SetProcessStartHook({});
        SetServiceClock(nullptr);
        SetElevator(nullptr);
        SetServiceManager(nullptr);
    }

    int RunConsoleWith(const std::string& commandLine) {
        return RunConsole(commandLine, [](const std::string& line) {
            return RunInteractiveLoop(line, ConsoleInteractiveHooks());
        });
    }

    FakeClock clock_;
    FakeServiceManager manager_{clock_};
    FakeElevator elevator_;
    std::unique_ptr<QTimer> connect_;
    std::vector<SeenSheet> seen_;
};

TEST_F(ConsoleTest, AConfiguredModemOpensTheMainSheetAndClosingItOffersToStartTheServices) {
    WriteProfileString(GetProgramDataDirectory() + "SMSGW.INI", "SMSGW", "Modem1", "USB GSM Modem");
    boxes_.Expect(MessageAnswer::Yes);

    EXPECT_EQ(RunConsoleWith(""), 0);

    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].kind, ui::SheetKind::Main);
    EXPECT_EQ(seen_[0].caption.toStdString(), kProgramTitle);
    EXPECT_EQ(seen_[0].pages, 8);
    EXPECT_TRUE(seen_[0].hasIcon);
    EXPECT_EQ(boxes_.Texts(),
              (std::vector<std::string>{"Service is not active, do you wish to activate the service?"}));
    // Yes installed and started both services, interactively.
    EXPECT_TRUE(IsSmsServiceActive());
    EXPECT_TRUE(IsMmscServiceActive());
    EXPECT_TRUE(FileExists(GetProgramDataDirectory() + "MMSC.INI")) << "start-up ran first";
}

TEST_F(ConsoleTest, AnIconThatCannotBeLoadedIsReportedAndTheConsoleGoesOnWithoutOne) {
    LoadIconOrSay(":/tarvsms/no-such-icon.png");
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    const MessageBoxRequest box = boxes_.Boxes()[0];
    EXPECT_EQ(box.caption, "Debug");
    EXPECT_EQ(box.text, "Error loading Icon");
    EXPECT_EQ(box.icon, MessageIcon::None);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_TRUE(ui::ProgramIcon().isNull());

    // The console still runs: its main sheet comes up, without an icon.
    WriteProfileString(GetProgramDataDirectory() + "SMSGW.INI", "SMSGW", "Modem1", "USB GSM Modem");
    manager_.services["TarvSMS"];
    manager_.services["TarvMMSC"];
    boxes_.Clear();
    boxes_.Expect(MessageAnswer::No);
    EXPECT_EQ(RunConsoleWith(""), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].kind, ui::SheetKind::Main);
    EXPECT_FALSE(seen_[0].hasIcon);

    // The program's own icon loads without a word.
    boxes_.Clear();
    LoadIconOrSay();
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_FALSE(ui::ProgramIcon().isNull());
}

TEST_F(ConsoleTest, AnActionSwitchRunsItsActionInsteadOfTheSheets) {
    WriteProfileString(GetProgramDataDirectory() + "SMSGW.INI", "SMSGW", "Modem1", "USB GSM Modem");
    manager_.services["TarvSMS"];
    manager_.services["TarvMMSC"];
    EXPECT_EQ(RunConsoleWith("-STARTSERVICE -wizard"), 0);
    EXPECT_TRUE(seen_.empty()) << "no sheet, not even the wizard the command line names";
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(IsSmsServiceActive());
}

TEST_F(ConsoleTest, TheLoopsWaitWindowShowsItsTextsUntilClosed) {
    InteractiveHooks hooks = ConsoleInteractiveHooks();
    auto shownWaitWindows = [] {
        std::vector<ui::WaitWindow*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<ui::WaitWindow*>(widget); window && window->isVisible())
                shown.push_back(window);
        }
        return shown;
    };
    hooks.openWaitWindow("Please wait...", "Stopping Services...");
    const std::vector<ui::WaitWindow*> shown = shownWaitWindows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("Please wait..."));
    EXPECT_EQ(shown[0]->Text(), QStringLiteral("Stopping Services..."));
    hooks.closeWaitWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownWaitWindows().empty());
    hooks.closeWaitWindow(); // a second close finds nothing to close
}

TEST_F(ConsoleTest, StartUpSetsTheManualAndQuietValuesThePagesRead) {
    EXPECT_EQ(RunConsoleWith("-STOPSERVICE"), 0);
    EXPECT_FALSE(HelpAvailable);
    EXPECT_FALSE(QuietMode);

    std::ofstream(GetRealProgramDirectory() + "TarvSMS Lite.pdf") << "%PDF-1.4\n";
    EXPECT_EQ(RunConsoleWith("-stopservice /q"), 0);
    EXPECT_TRUE(HelpAvailable);
    EXPECT_TRUE(QuietMode);
    EXPECT_EQ(ManualPath(), site_.Root() + "TarvSMS Lite.pdf");
    HelpAvailable = false;
    QuietMode = false;
}

} // namespace
} // namespace tarv

namespace tarv {
namespace {

// Every tab of the main sheet lies inside the sheet as it opens. Run on the platform of this
// process (offscreen in the suite) and, where Xvfb is installed, once more on an X server.
TEST_F(ConsoleTest, TheMainSheetIsAsWideAsItsTabRow) {
    std::unique_ptr<ui::PropertySheet> sheet = BuildMainSheet();
    sheet->Start();
    sheet->show();
    QApplication::processEvents();
    auto* tabs = sheet->findChild<QTabWidget*>(QStringLiteral("pageTabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 8);
    QTabBar* bar = tabs->tabBar();
    EXPECT_LE(bar->tabRect(bar->count() - 1).right(), bar->width())
        << QApplication::platformName().toStdString();
    EXPECT_GE(sheet->width(), bar->sizeHint().width());
    EXPECT_FALSE(tabs->usesScrollButtons());
    sheet->hide();
}

TEST(SheetWidthOnXTest, TheMainSheetShowsEveryTabOnAnXServer) {
    if (::access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    if (QApplication::platformName() == QStringLiteral("xcb"))
        GTEST_SKIP() << "already on X: the fixture's test covers it";
    // The same test in a child of this program, on an X server of its own.
    std::string self = std::string(TARV_BIN_DIR) + "/ui_tests";
    std::string command = "QT_QPA_PLATFORM=xcb /usr/bin/xvfb-run -a '" + self +
                          "' --gtest_filter=ConsoleTest.TheMainSheetIsAsWideAsItsTabRow > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace
} // namespace tarv
