// The status page's buttons, the event viewer, the debug-log page and the server page, offscreen,
// on a temporary site with the services of an in-memory service manager.
#include "FakeServiceManager.h"
#include "CounterFile.h"
#include "GuiTest.h"
#include "app/pages/ServerPage.h"
#include "app/pages/ServerSettings.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/ModemTranscript.h"
#include "platform/EventLog.h"
#include "platform/Process.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"
#include "status/pages/CounterChartDialog.h"
#include "status/pages/DebugLogPage.h"
#include "status/pages/EventLogDialog.h"
#include "status/pages/SetTextIfChanged.h"
#include "status/pages/StatusPage.h"
#include "ui_DIALOG_DEBUGLOGS.h"
#include "ui_DIALOG_EVENT.h"
#include "ui_DIALOG_SERVER.h"
#include "ui_DIALOG_STATUS.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::FakeServiceManager;

// These are the exact texts of the two questions the pages ask. The first comes before acting on
// unsaved changes, the second when the sheet is cancelled with unsaved changes, and tests compare
// box texts with them word for word.
constexpr const char kSaveQuestion[] = "Save configuration changes?";
constexpr const char kExitQuestion[] = "Exit without saving configuration changes?";

// A page that holds unsaved changes and may refuse to save, to stand for the sheet's other pages.
class EditedPage : public ui::SheetPage {
  public:
    // Each apply is counted, so a test can see whether a Yes to the save question ran the sheet's
    // apply. The result is acceptApply, so a refused save can be staged.
    bool OnApply() override {
        ++applies;
        return acceptApply;
    }
    // The unsaved-changes query is answered with 1 and every other query with 0. A sheet holding
    // this page therefore reports unsaved changes coming from it.
    long OnQuerySiblings(long wParam, long) override { return wParam == ui::kQueryUnsavedChanges ? 1 : 0; }
    bool acceptApply = true;
    int applies = 0;
};

// Each test runs on the fake service manager and clock, and every process start is recorded in
// started_ instead of being run.
class PagesTest : public testing::GuiTest {
  protected:
    void SetUp() override {
        SetServiceManager(&manager_);
        SetServiceClock(&clock_);
        // StatusPage keeps process state outside any one page, so it is reset here and each test
        // starts from the same state.
        StatusPage::ResetProcessState();
        // The hook records the argument list and reports success, so a view button's editor launch
        // can be checked without starting a program.
        SetProcessStartHook([this](const std::vector<std::string>& argv, const std::string&) {
            started_.push_back(argv);
            return true;
        });
    }
    // Every hook and injected object is put back, so nothing holding this fixture's members
    // outlives the test.
    void TearDown() override {
        SetProcessStartHook({});
        SetServiceManager(nullptr);
        SetServiceClock(nullptr);
        StatusPage::SetLogFileChooser({});
    }
    // A service is installed by giving it an entry in the fake manager, either running or stopped.
    // Tests that skip this call see IsSmsServiceInstalled() return false.
    void Installed(bool smsRunning, bool mmscRunning) {
        manager_.services[kSmsServiceName].state = smsRunning ? ServiceState::Running : ServiceState::Stopped;
        manager_.services[kMmscServiceName].state =
            mmscRunning ? ServiceState::Running : ServiceState::Stopped;
    }
    // A main sheet holding the page under test and, when asked for, an edited page after it.
    template <typename Page> Page* Show(ui::PropertySheet& sheet, EditedPage** edited = nullptr) {
        // The pages come from factories, so the sheet creates and holds them. The edited page's
        // factory also stores its pointer through edited.
        sheet.AddPage("Page", [] { return static_cast<ui::SheetPage*>(new Page); });
        if (edited)
            sheet.AddPage("Edited",
                          [edited] { return static_cast<ui::SheetPage*>(*edited = new EditedPage); });
        sheet.Start();
        // Visiting page 1 and returning makes the sheet create the edited page, so *edited is set
        // and the page under test is current again when Show returns.
        if (edited) {
            sheet.SetCurrentPage(1);
            sheet.SetCurrentPage(0);
        }
        // Page 0 was built by the first factory, so it really is a Page and the cast holds.
        return static_cast<Page*>(sheet.Page(0));
    }
    // Log files, the log dialog's start directory and the editor's file argument are all checked
    // against this directory.
    std::string Data() const { return GetPlatformConfig().programDataDir; }

    // clock_ is declared before manager_ because manager_ is built from it, and members are
    // initialised in declaration order.
    FakeClock clock_;
    FakeServiceManager manager_{clock_};
    std::vector<std::vector<std::string>> started_;
};

// ---- Status page ------------------------------------------------------------------------------

TEST_F(PagesTest, StatusPageRunAsServiceAnsweredNoIsTickedAgainAtTheNextRefresh) {
    // Both services are installed and running, so the run-as-service box starts ticked and the
    // refresh timer fires every second.
    Installed(true, true);
    ui::PropertySheet sheet(ui::SheetKind::Main);
    StatusPage* page = Show<StatusPage>(sheet);
    Ui::DIALOG_STATUS& f = page->Form();
    EXPECT_EQ(page->RefreshTimer()->interval(), 1000);
    EXPECT_TRUE(page->RefreshTimer()->isActive());
    ASSERT_TRUE(f.runAsServiceCheck->isChecked());

    // After No, the service stays installed, but the click alone has already cleared the box. The
    // next Refresh ticks it again from the installed state.
    boxes_.Expect(MessageAnswer::No);
    f.runAsServiceCheck->click();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    MessageBoxRequest box = boxes_.Boxes()[0];
    EXPECT_EQ(box.caption, "Remove Service");
    EXPECT_EQ(box.text, "Are you sure?");
    EXPECT_EQ(box.icon, MessageIcon::Question);
    EXPECT_EQ(box.buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(box.defaultButton, 1);
    EXPECT_TRUE(IsSmsServiceInstalled());
    EXPECT_FALSE(f.runAsServiceCheck->isChecked());
    page->Refresh();
    EXPECT_TRUE(f.runAsServiceCheck->isChecked());

    // After Yes, both services are removed, so after a refresh the box stays clear and both start
    // and stop are disabled.
    boxes_.Expect(MessageAnswer::Yes);
    f.runAsServiceCheck->click();
    EXPECT_FALSE(IsSmsServiceInstalled());
    EXPECT_FALSE(IsMmscServiceInstalled());
    page->Refresh();
    EXPECT_FALSE(f.runAsServiceCheck->isChecked());
    EXPECT_FALSE(f.startButton->isEnabled());
    EXPECT_FALSE(f.stopButton->isEnabled());
}

TEST_F(PagesTest, StatusPageTickingAsksToSaveFirstAndARefusedSaveInstallsNothing) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EditedPage* edited = nullptr;
    StatusPage* page = Show<StatusPage>(sheet, &edited);
    ASSERT_FALSE(page->Form().runAsServiceCheck->isChecked());

    // The edited page refuses its apply. A Yes to the save question runs one apply, and its
    // failure leaves both services uninstalled.
    edited->acceptApply = false;
    boxes_.Expect(MessageAnswer::Yes);
    page->Form().runAsServiceCheck->click();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kSaveQuestion});
    EXPECT_EQ(edited->applies, 1);
    EXPECT_FALSE(IsSmsServiceInstalled());

    // No: installed without saving.
    boxes_.Expect(MessageAnswer::No);
    // The box is cleared first so that the click ticks it again and asks once more.
    page->Form().runAsServiceCheck->setChecked(false);
    page->Form().runAsServiceCheck->click();
    // After No, the apply is skipped (applies stays 1), yet both services are installed.
    EXPECT_EQ(edited->applies, 1);
    EXPECT_TRUE(IsSmsServiceInstalled());
    EXPECT_TRUE(IsMmscServiceInstalled());
}

TEST_F(PagesTest, StatusPageStartAndStopActOnlyWhenRunAsServiceIsTicked) {
    // SMS is running and MMSC is stopped, so start is enabled for the stopped service and stop is
    // disabled.
    Installed(true, false);
    ui::PropertySheet sheet(ui::SheetKind::Main);
    StatusPage* page = Show<StatusPage>(sheet);
    Ui::DIALOG_STATUS& f = page->Form();
    EXPECT_TRUE(f.startButton->isEnabled());
    EXPECT_FALSE(f.stopButton->isEnabled());
    f.startButton->click();
    EXPECT_EQ(manager_.services[kMmscServiceName].state, ServiceState::Running);
    page->Refresh();
    EXPECT_FALSE(f.startButton->isEnabled());
    EXPECT_TRUE(f.stopButton->isEnabled());

    f.runAsServiceCheck->setChecked(false); // as while a click on it is on its way
    // With the box clear, a forced click on stop leaves the services as they are. Once the box is
    // ticked again, stop stops both services.
    f.stopButton->setEnabled(true);
    f.stopButton->click();
    EXPECT_EQ(manager_.services[kSmsServiceName].state, ServiceState::Running);
    f.runAsServiceCheck->setChecked(true);
    f.stopButton->click();
    EXPECT_EQ(manager_.services[kSmsServiceName].state, ServiceState::Stopped);
    EXPECT_EQ(manager_.services[kMmscServiceName].state, ServiceState::Stopped);
}

TEST_F(PagesTest, StatusPageViewLogFilesOpensTheChosenFileInTheEditor) {
    std::vector<QString> directories;
    QStringList filters;
    QString answer = QString::fromStdString(Data() + "smsout-20140615.log");
    // The chooser stands in for the file dialog. It records the start directory and the filters
    // offered, and returns answer, whose emptiness means the operator cancelled.
    StatusPage::SetLogFileChooser([&](QWidget*, const QString& directory, const QStringList& offered) {
        directories.push_back(directory);
        filters = offered;
        return answer;
    });
    ui::PropertySheet sheet(ui::SheetKind::Main);
    StatusPage* page = Show<StatusPage>(sheet);
    page->Form().viewLogFilesButton->click();
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(directories[0].toStdString(), Data());
    EXPECT_EQ(filters, (QStringList{"TarvSMS Log Files (*.log)", "SMS Out Log Files (smsout*.log)",
                                    "SMS In Files (smsin*.log)", "SMS Submit Log Files (smsweb*.log)",
                                    "MMSC Log Files (mmsc*.log)", "All Files (*)"}));
    // The expected command line is the editor command split into arguments with the chosen file
    // appended.
    std::vector<std::string> expected = SplitCommandLine(GetPlatformConfig().editorCommand);
    expected.push_back(answer.toStdString());
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], expected);

    // A LogDirectory key in the SMS INI replaces the data directory as the dialog's start
    // directory.
    WriteProfileString(SmsIniPath(), "SMSGW", "LogDirectory", "/var/log/tarvsms/");
    answer.clear(); // the operator cancels: nothing starts
    page->Form().viewLogFilesButton->click();
    EXPECT_EQ(directories.back().toStdString(), "/var/log/tarvsms/");
    EXPECT_EQ(started_.size(), 1u);
}

TEST_F(PagesTest, SheetCancelAsksOnlyWithUnsavedChanges) {
    // This runs once with the status page and once with the debug-log page, each on a fresh sheet.
    for (int which = 0; which < 2; ++which) {
        ui::PropertySheet sheet(ui::SheetKind::Main);
        ui::SheetPage* page = which == 0 ? static_cast<ui::SheetPage*>(Show<StatusPage>(sheet))
                                         : static_cast<ui::SheetPage*>(Show<DebugLogPage>(sheet));
        // ConfigChanged is what the unsaved-changes query reports. At 0, cancel passes without a
        // box. At 1, cancel asks the exit question, where Cancel keeps the sheet open and Yes lets
        // it close.
        ConfigChanged = 0;
        EXPECT_TRUE(page->OnQueryCancel());
        EXPECT_EQ(sheet.QuerySiblings(ui::kQueryUnsavedChanges, 0), 0);
        ConfigChanged = 1;
        EXPECT_EQ(sheet.QuerySiblings(ui::kQueryUnsavedChanges, 0), 1);
        boxes_.Expect(MessageAnswer::Cancel);
        EXPECT_FALSE(page->OnQueryCancel());
        boxes_.Expect(MessageAnswer::Yes);
        EXPECT_TRUE(page->OnQueryCancel());
        EXPECT_EQ(boxes_.Texts().back(), kExitQuestion);
    }
}

// The return value says whether the label's text was replaced. A text differing only in case
// leaves the first text shown.
TEST_F(PagesTest, SetTextIfChangedIgnoresCaseAndShowsLineBreaks) {
    QLabel label;
    EXPECT_TRUE(SetTextIfChanged(&label, "Empty"));
    EXPECT_FALSE(SetTextIfChanged(&label, "EMPTY"));
    EXPECT_EQ(label.text(), "Empty");
    EXPECT_TRUE(SetTextIfChanged(&label, "a : b\r\nc : d\r\n"));
    EXPECT_EQ(label.text(), "a : b\nc : d\n");
    // The label holds bare newlines, yet the upper-case text with CR LF still counts as unchanged.
    // The comparison therefore sees line breaks already converted and ignores case.
    EXPECT_FALSE(SetTextIfChanged(&label, "A : B\r\nC : D\r\n"));
}

// ---- Event viewer -----------------------------------------------------------------------------

std::vector<std::string> ListTexts(EventLogDialog& dialog) {
    // substr(22) drops the time stamp and its dash, leaving the type and the event text.
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.Form().eventList->count(); ++i)
        texts.push_back(dialog.Form().eventList->item(i)->text().toStdString().substr(22));
    return texts;
}

TEST_F(PagesTest, EventViewerSaysTooManyEventsWhenTheListIsFull) {
    EventLogDialog dialog;
    QListWidget* list = dialog.Form().eventList;
    // The list is filled to one line below kMaxEventLines, starting from what the dialog already
    // shows. Of the two new events only the first fits, and the refused second one raises the box.
    for (int i = list->count(); i < kMaxEventLines - 1; ++i)
        list->addItem(QStringLiteral("old"));
    ASSERT_TRUE(ReportEvent(EventType::Error, "TarvSMS", {"fits"}));
    ASSERT_TRUE(ReportEvent(EventType::Error, "TarvSMS", {"refused"}));
    dialog.Refresh();
    EXPECT_EQ(list->count(), kMaxEventLines);
    // Only one box appears: the too-many-events text and caption, owned by the dialog.
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, kTooManyEvents);
    EXPECT_EQ(boxes_.Boxes()[0].caption, kTooManyEventsCaption);
    EXPECT_EQ(boxes_.Boxes()[0].owner, &dialog);
}

TEST_F(PagesTest, EventViewerListsNewestFirstAndClearsOnYes) {
    ASSERT_TRUE(ReportEvent(EventType::Error, "TarvSMS", {"Modem off-line"}));
    // The event from another source is skipped, and the audit event is listed as Info.
    ASSERT_TRUE(ReportEvent(EventType::Information, "Other", {"not ours"}));
    ASSERT_TRUE(ReportEvent(EventType::AuditSuccess, "TarvSMS", {"Modem on-line"}));
    EventLogDialog dialog;
    // The dialog fills its list when it is built, before any Refresh, and after that refreshes
    // every five seconds.
    EXPECT_EQ(dialog.RefreshTimer()->interval(), 5000);
    EXPECT_EQ(ListTexts(dialog), (std::vector<std::string>{"Info: Modem on-line", "Error: Modem off-line"}));

    ASSERT_TRUE(ReportEvent(EventType::Warning, "TarvSMS", {"Queue large"}));
    dialog.Refresh();
    EXPECT_EQ(ListTexts(dialog).front(), "Warning: Queue large");
    EXPECT_EQ(ListTexts(dialog).size(), 3u);

    // No leaves the log and the list alone. Yes empties the list, which is checked only after
    // posted events have run.
    boxes_.Expect(MessageAnswer::No);
    dialog.Form().clearEventLogButton->click();
    EXPECT_EQ(ListTexts(dialog).size(), 3u);
    boxes_.Expect(MessageAnswer::Yes);
    dialog.Form().clearEventLogButton->click();
    testing::ProcessPostedEvents();
    EXPECT_TRUE(ListTexts(dialog).empty());
    EXPECT_EQ(boxes_.Boxes().back().buttons, MessageButtons::YesNo);
    // A refresh after the clear brings back none of the old events, and only events reported
    // afterwards appear.
    dialog.Refresh();
    EXPECT_TRUE(ListTexts(dialog).empty());
    ASSERT_TRUE(ReportEvent(EventType::Error, "TarvSMS", {"after clear"}));
    dialog.Refresh();
    EXPECT_EQ(ListTexts(dialog), std::vector<std::string>{"Error: after clear"});
}

TEST_F(PagesTest, EventViewerReportsAStoreItCannotOpen) {
    // The store is moved under /proc, where it cannot be opened. Building the dialog alone then
    // shows an error box titled with the program title.
    PlatformConfig config = GetPlatformConfig();
    config.eventStore = "/proc/no-such-place/events.db";
    SetPlatformConfig(config);
    EventLogDialog dialog;
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Unable to open event log");
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_EQ(boxes_.Boxes()[0].caption, kProgramTitle);
}

TEST_F(PagesTest, EventViewerShowsOneBoxWhileTheTimerTicksUnderIt) {
    EventLogDialog dialog;
    ASSERT_TRUE(boxes_.Boxes().empty());
    // The store turns into something no database opens.
    std::string store = EventStorePath();
    // The store file and its -wal and -shm companions are removed, and a directory takes the
    // store's name.
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((store + suffix).c_str());
    ASSERT_EQ(::mkdir(store.c_str(), 0755), 0);
    int shown = 0;
    // The first box triggers a refresh from inside the handler, as a timer tick under the box
    // would. shown staying at 1 proves that the nested refresh raised no second box.
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) {
        if (++shown == 1)
            dialog.Refresh(); // a timer tick while the box is up
        return MessageAnswer::Ok;
    });
    dialog.Refresh();
    // The previous handler is restored so that later boxes reach boxes_ again.
    SetMessageBoxHandler(previous);
    EXPECT_EQ(shown, 1);
}

// A click on a statistics caption opens the chart of that row; the chart shows the row's last
// 30 days from the counter files, today last.
TEST_F(PagesTest, StatusPageCaptionClickOpensTheChartOfItsRow) {
    CalendarDate today = LocalToday();
    std::vector<std::uint32_t> counts(kCounterDays);
    // DayOfYear counts from 1 while the vector counts from 0. Only today holds 42 and every other
    // day holds zero.
    counts[DayOfYear(today) - 1] = 42;
    testing::PutCounter(CounterFilePath(GetPlatformConfig().privateDataDir, "SMSSENT", today.year), counts);

    std::vector<std::size_t> opened;
    // The opener records the row index instead of opening a chart.
    StatusPage::SetChartOpener([&](std::size_t row, QWidget*) { opened.push_back(row); });
    ui::PropertySheet sheet(ui::SheetKind::Main);
    StatusPage* page = Show<StatusPage>(sheet);
    for (QLabel* caption :
         {page->Form().smsSentLabel, page->Form().mmsReceivedLabel, page->Form().smsQueueLabel}) {
        // A press followed by a release at (2, 2) inside the label makes one left click on that
        // caption.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), caption->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), caption->mapToGlobal(QPointF(2, 2)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(caption, &press);
        QApplication::sendEvent(caption, &release);
    }
    StatusPage::SetChartOpener({});
    // The queue caption is no statistics row.
    EXPECT_EQ(opened, (std::vector<std::size_t>{1, 7}));

    // The history ends with today, which holds the 42 written above.
    std::vector<DayCount> history = StatusPage::ChartHistory(1);
    ASSERT_EQ(history.size(), 30u);
    EXPECT_EQ(history.back().count, 42u);
    EXPECT_EQ(history.back().date.day, today.day);
    CounterChartDialog dialog(kStatisticsRows[1], history);
    EXPECT_EQ(dialog.Chart().Days().size(), 30u);
    // 42 on a four-line grid: the axis ends at 80, with lines at 20, 40 and 60.
    EXPECT_EQ(dialog.Chart().AxisMaximum(), 80u);
    // The dialog is grabbed offscreen at a fixed size, and a non-null image shows that the chart
    // paints.
    dialog.resize(640, 360);
    EXPECT_FALSE(dialog.grab().isNull());
}

// ---- Debug-log page ---------------------------------------------------------------------------

TEST_F(PagesTest, DebugLogPageLoadsSavesAndFollowsTheLogFiles) {
    testing::WriteFile(SmsIniPath(), "[SMSGW]\r\nDebug=TRUE\r\n");
    testing::WriteFile(MmscIniPath(), "[MMSC]\r\nDebug=1\r\n");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    DebugLogPage* page = Show<DebugLogPage>(sheet);
    Ui::DIALOG_DEBUGLOGS& f = page->Form();
    EXPECT_TRUE(f.smsGatewayDebugCheck->isChecked());
    EXPECT_TRUE(f.mmscDebugCheck->isChecked());
    EXPECT_FALSE(f.mmswapDebugCheck->isChecked());
    // No SMSDEBUG.LOG exists yet, so its view button is disabled.
    EXPECT_FALSE(f.viewSmsGatewayDebugButton->isEnabled());
    EXPECT_EQ(page->RefreshTimer()->interval(), 5000);
    EXPECT_FALSE(sheet.HasChangedPages());

    // Clearing a switch marks the page changed and sets ConfigChanged. Apply then writes Yes for
    // the switch that is on and removes the MMSC Debug key.
    f.mmscDebugCheck->click(); // cleared
    EXPECT_TRUE(sheet.HasChangedPages());
    EXPECT_EQ(ConfigChanged, 1);
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(testing::ReadFile(SmsIniPath()), "[SMSGW]\r\nDebug=Yes\r\n");
    EXPECT_EQ(ReadProfileString(MmscIniPath(), "MMSC", "Debug", "missing", 16), "missing");

    // A log created after the page appeared enables its button only once RefreshViewButtons runs.
    // Its path is the editor's last argument.
    testing::WriteFile(Data() + "SMSDEBUG.LOG", "log");
    page->RefreshViewButtons();
    EXPECT_TRUE(f.viewSmsGatewayDebugButton->isEnabled());
    f.viewSmsGatewayDebugButton->click();
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].back(), Data() + "SMSDEBUG.LOG");

    // The modem tests' transcripts: the latest opens in the editor.
    EXPECT_FALSE(f.viewModemTranscriptButton->isEnabled());
    // Each call returns the transcript's path, which is empty when the write fails.
    std::string older = WriteModemTranscript(ModemTranscriptDirectory(), "older\n");
    std::string latest = WriteModemTranscript(ModemTranscriptDirectory(), "latest\n");
    ASSERT_FALSE(older.empty());
    // rfind with position 0 checks only for a prefix. The transcript lands in MODEMTESTS under a
    // ModemTest- name.
    EXPECT_EQ(latest.rfind(Data() + "MODEMTESTS/ModemTest-", 0), 0u) << latest;
    page->RefreshViewButtons();
    EXPECT_TRUE(f.viewModemTranscriptButton->isEnabled());
    // Of the two transcripts, the one written last is the one that opens.
    f.viewModemTranscriptButton->click();
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[1].back(), latest);
}

// ---- Server page ------------------------------------------------------------------------------

TEST(ServerSettingsTest, PortsReadAsTheyAreTypedButNeverWrapIntoOne) {
    struct Case {
        const char* text;
        unsigned port;
    } cases[] = {
        {"8801", 8801}, {" 2775abc", 2775}, {"+25", 25},      {"abc", 0},   {"", 0},
        {"0", 0},       {"-1", 0},          {"65535", 65535}, {"65536", 0}, {"99999999999999999999", 0}};
    // Digits are read after leading blanks and an optional plus sign, and what follows them is
    // ignored. Zero, negatives, values above 65535 and values too long to hold all give 0.
    for (const Case& c : cases)
        EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
}

TEST_F(PagesTest, ServerPageEmptyIniShowsDefaultsAndSavesAsTheRulesSay) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ServerPage* page = Show<ServerPage>(sheet);
    Ui::DIALOG_SERVER& f = page->Form();
    // The INI is empty, so the defaults show: web port 8800, SMPP and MM7 off, and their port
    // edits and label disabled.
    EXPECT_EQ(f.webPortEdit->text(), "8800");
    EXPECT_FALSE(f.smppEnableCheck->isChecked());
    EXPECT_FALSE(f.smppPortEdit->isEnabled());
    EXPECT_FALSE(f.smppPortLabel->isEnabled());
    EXPECT_EQ(f.smppPortEdit->text(), "");
    EXPECT_FALSE(f.mm7PortEdit->isEnabled());
    EXPECT_FALSE(sheet.HasChangedPages()); // loading the edits is no change
    EXPECT_EQ(f.serverStatus->text(), "Not Active");
    EXPECT_EQ(f.serviceButton->text(), "Install Service");

    // SMPP is ticked with its port left empty, the web port is set to 0 (which is not a port), and
    // MM7 is set to 8080.
    f.smppEnableCheck->click(); // checked, edit left empty
    EXPECT_TRUE(f.smppPortEdit->isEnabled());
    f.webPortEdit->setText("0");
    f.mm7EnableCheck->click();
    f.mm7PortEdit->setText("8080");
    EXPECT_EQ(ConfigChanged, 1);
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(ConfigChanged, 0);
    // The web port 0 is saved as the default 8800, and the empty SMPP port writes no key. The MM7
    // port is saved as the MMSC's WebPort.
    EXPECT_EQ(testing::ReadFile(SmsIniPath()), "[SMSGW]\r\nWebPort=8800\r\n");
    EXPECT_EQ(testing::ReadFile(MmscIniPath()), "[MMSC]\r\nWebPort=8080\r\n");

    // On reload, SMPP reads as off because no SMPPPort key was saved, while the MMSC WebPort key
    // turns MM7 on.
    ServerSettings again = LoadServerSettings();
    EXPECT_FALSE(again.smppEnabled);
    EXPECT_TRUE(again.mm7Enabled);
    EXPECT_EQ(again.mm7Port, "8080");
}

TEST_F(PagesTest, ServerPageLoadsStoredPortsAndRejectsNonPorts) {
    // The junk web port loads as 8800, and the stored SMPPPort alone turns SMPP on. The MMSC
    // WebPort of 0 leaves MM7 off.
    testing::WriteFile(SmsIniPath(), "[SMSGW]\r\nWebPort=junk\r\nSMPPPort=2775\r\n");
    testing::WriteFile(MmscIniPath(), "[MMSC]\r\nWebPort=0\r\n");
    ServerSettings settings = LoadServerSettings();
    EXPECT_EQ(settings.webPort, "8800");
    EXPECT_TRUE(settings.smppEnabled);
    EXPECT_EQ(settings.smppPort, "2775");
    EXPECT_FALSE(settings.mm7Enabled);
    // -5 is not a port, so the save writes no SMPPPort key.
    settings.smppPort = "-5";
    SaveServerSettings(settings);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "SMPPPort", "missing", 16), "missing");
}

TEST_F(PagesTest, ServerPageStatusAndTheServiceButton) {
    // Only the MMSC service is installed and running, which is enough for Active and a Stop
    // Service button.
    Installed(false, true);
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EditedPage* edited = nullptr;
    ServerPage* page = Show<ServerPage>(sheet, &edited);
    Ui::DIALOG_SERVER& f = page->Form();
    EXPECT_EQ(f.serverStatus->text(), "Active"); // only the MMSC service runs
    EXPECT_EQ(f.serviceButton->text(), "Stop Service");
    // Stop stops MMSC, and the status and button text update without a refresh call.
    f.serviceButton->click();
    EXPECT_EQ(manager_.services[kMmscServiceName].state, ServiceState::Stopped);
    EXPECT_EQ(f.serverStatus->text(), "Not Active");
    EXPECT_EQ(f.serviceButton->text(), "Start Service");

    // With changes: a refused save cancels the start.
    f.webPortEdit->setText("8811");
    // The edit leaves changes unsaved. With the edited page refusing its apply, Yes to the save
    // question runs the failed apply and no service starts.
    edited->acceptApply = false;
    boxes_.Expect(MessageAnswer::Yes);
    f.serviceButton->click();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kSaveQuestion});
    EXPECT_EQ(manager_.services[kSmsServiceName].state, ServiceState::Stopped);

    f.webPortEdit->setText("8812");
    // With the apply accepted, the edit is saved, ConfigChanged drops to 0 and the SMS service
    // starts.
    edited->acceptApply = true;
    boxes_.Expect(MessageAnswer::Yes);
    f.serviceButton->click();
    EXPECT_EQ(ConfigChanged, 0);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebPort", "", 16), "8812");
    EXPECT_EQ(manager_.services[kSmsServiceName].state, ServiceState::Running);
    EXPECT_EQ(f.serviceButton->text(), "Stop Service");
}

TEST_F(PagesTest, ServerPageWizardNextSavesAndInstallsEvenWithoutChanges) {
    // WizardActive is set before the wizard sheet is shown. Posted events are processed so that
    // the sheet's Back and Next buttons are set.
    WizardActive = 1;
    ui::PropertySheet wizard(ui::SheetKind::Wizard);
    ServerPage* page = Show<ServerPage>(wizard);
    testing::ProcessPostedEvents();
    EXPECT_EQ(wizard.WizardButtonState(), ui::kWizardBack | ui::kWizardNext);
    // Next is allowed even with nothing changed. It saves the default web port and installs both
    // services.
    EXPECT_EQ(page->OnWizardNext().kind, ui::WizardMove::Kind::Allow);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebPort", "", 16), "8800");
    EXPECT_TRUE(IsSmsServiceInstalled());
    EXPECT_TRUE(IsMmscServiceInstalled());

    // An edit followed by Next is saved as Apply saves it: nothing is left to offer later.
    page->Form().webPortEdit->setText("8813");
    ASSERT_EQ(ConfigChanged, 1);
    page->OnWizardNext();
    EXPECT_EQ(ConfigChanged, 0);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebPort", "", 16), "8813");
}

TEST_F(PagesTest, ServerPageCancelQuestionAndTheServiceButtonsNo) {
    Installed(false, false);
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ServerPage* page = Show<ServerPage>(sheet);
    Ui::DIALOG_SERVER& f = page->Form();

    // Cancelling with an unsaved edit asks; No keeps the sheet open, Yes lets it close.
    f.webPortEdit->setText("8814");
    // Each expectation checks that the box asks the exit question, and the answer decides whether
    // cancel is allowed.
    boxes_.Expect(MessageAnswer::No, kExitQuestion);
    EXPECT_FALSE(page->OnQueryCancel());
    boxes_.Expect(MessageAnswer::Yes, kExitQuestion);
    EXPECT_TRUE(page->OnQueryCancel());

    // The service button's save question answered No: the services start on the saved settings
    // and the edit stays unsaved.
    boxes_.Expect(MessageAnswer::No, kSaveQuestion);
    f.serviceButton->click();
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebPort", "unsaved", 16), "unsaved");
    EXPECT_EQ(ConfigChanged, 1);
    EXPECT_EQ(manager_.services[kSmsServiceName].state, ServiceState::Running);
    // No queued answer is left over, so each expected question was asked.
    EXPECT_EQ(boxes_.UnusedAnswers(), 0u);
}

} // namespace
} // namespace tarv
