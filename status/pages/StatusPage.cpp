/*
 * Shows the gateway's status, refreshed on a timer from a StatusMonitor view, and handles the
 * service, queue, log, event-log and chart controls. The monitor, the test hooks and the
 * run-as-service flag live in a function-local ProcessState, so they outlive each page. Tests swap
 * in their own sources and openers through static setters, and Sources() falls back to the system
 * sources when none is set. Refresh writes texts only when they change, and it leaves the
 * run-as-service box alone while a click on it is being handled.
 */
#include "status/pages/StatusPage.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"
#include "platform/ui/SheetState.h"
#include "queues/pages/QueueViewer.h"
#include "services/ServiceController.h"
#include "status/StatusRefresh.h"
#include "status/pages/CounterChartDialog.h"
#include "status/pages/EventLogDialog.h"
#include "status/pages/SetTextIfChanged.h"
#include "ui_DIALOG_STATUS.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QTimer>

#include <array>

namespace tarv {
namespace {

// This is the buffer capacity passed to ReadProfileString when the log directory is read.
constexpr std::size_t kLogDirectoryCapacity = 260;

// Each name and pattern pair becomes one "Name (pattern)" filter string in LogFileFilters.
struct LogFilter {
    const char* name;
    const char* pattern;
};
// The file dialog matches without regard to case; "All Files" is every file.
constexpr std::array<LogFilter, 6> kLogFilters = {{
    {"TarvSMS Log Files", "*.log"},
    {"SMS Out Log Files", "smsout*.log"},
    {"SMS In Files", "smsin*.log"},
    {"SMS Submit Log Files", "smsweb*.log"},
    {"MMSC Log Files", "mmsc*.log"},
    {"All Files", "*"},
}};

// What the page keeps for the whole process: one status page at a time, and its queue-count time
// and alert flags outlive the page.
struct ProcessState {
    // The monitor keeps its state from one refresh to the next; only ResetProcessState replaces
    // it.
    StatusMonitor monitor;
    SystemStatusSources systemSources;
    // These sources are not owned here; nullptr selects systemSources.
    StatusSources* sources = nullptr;
    StatusPage::QueueViewerOpener queueViewerOpener;
    StatusPage::ChartOpener chartOpener;
    StatusPage::LogFileChooser logFileChooser;
    // This flag is set for the whole run-as-service handler, during which message boxes run nested
    // event loops and the timer keeps calling Refresh.
    bool handlingRunAsService = false;
};

// The function-local static is built on first use and shared by every StatusPage.
ProcessState& State() {
    static ProcessState state;
    return state;
}

StatusSources& Sources() {
    ProcessState& state = State();
    return state.sources ? *state.sources : state.systemSources;
}

// This is the default chooser. It needs a non-empty filter list because it selects the first
// filter, and it returns an empty string when the dialog is cancelled or nothing is chosen.
QString ChooseWithDialog(QWidget* owner, const QString& directory, const QStringList& filters) {
    QFileDialog dialog(owner, QString(), directory);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// The return after the switch covers values outside the four enumerators.
QueueKind QueueKindOf(StatusPage::QueueView view) {
    switch (view) {
    case StatusPage::QueueView::SmsQueue:
        return QueueKind::OutboundSms;
    case StatusPage::QueueView::SmsReceived:
        return QueueKind::ReceivedSms;
    case StatusPage::QueueView::MmsQueue:
        return QueueKind::OutboundMms;
    case StatusPage::QueueView::MmsReceived:
        return QueueKind::ReceivedMms;
    }
    return QueueKind::OutboundSms;
}

} // namespace

StatusPage::StatusPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_STATUS>()) {
    ui_->setupUi(this);
    timer_ = new QTimer(this);
    timer_->setInterval(kStatusRefreshMs);
    connect(timer_, &QTimer::timeout, this, &StatusPage::Refresh);
    connect(ui_->runAsServiceCheck, &QCheckBox::clicked, this, &StatusPage::OnRunAsServiceClicked);
    connect(ui_->startButton, &QPushButton::clicked, this, &StatusPage::OnStartClicked);
    connect(ui_->stopButton, &QPushButton::clicked, this, &StatusPage::OnStopClicked);
    connect(ui_->viewLogFilesButton, &QPushButton::clicked, this, &StatusPage::OnViewLogFiles);
    connect(ui_->eventLogButton, &QPushButton::clicked, this, &StatusPage::OnEventLog);
    // The opener is looked up at click time, so one installed after the page is built still takes
    // effect.
    auto openQueue = [this](QueueView view) {
        if (State().queueViewerOpener)
            State().queueViewerOpener(view, this);
        else
            OpenQueueViewer(QueueKindOf(view), this);
    };
    connect(ui_->viewSmsQueueButton, &QPushButton::clicked, this, [=] { openQueue(QueueView::SmsQueue); });
    connect(ui_->viewSmsReceivedButton, &QPushButton::clicked, this,
            [=] { openQueue(QueueView::SmsReceived); });
    connect(ui_->viewMmsQueueButton, &QPushButton::clicked, this, [=] { openQueue(QueueView::MmsQueue); });
    connect(ui_->viewMmsReceivedButton, &QPushButton::clicked, this,
            [=] { openQueue(QueueView::MmsReceived); });
    // A click on a statistics caption opens its chart; the captions keep their places.
    chartCaptions_ = {ui_->smsSubmittedLabel, ui_->smsSentLabel,    ui_->smsReceivedLabel,
                      ui_->smsFailedLabel,    ui_->smsRetriedLabel, ui_->mmsProcessedLabel,
                      ui_->mmsSentLabel,      ui_->mmsReceivedLabel};
    // The page filters the captions' events itself; eventFilter turns a left-button release on one
    // of them into a chart.
    for (QLabel* caption : chartCaptions_) {
        caption->setCursor(Qt::PointingHandCursor);
        caption->setToolTip(QStringLiteral("Click for a chart of the last 30 days"));
        caption->installEventFilter(this);
    }
}

void StatusPage::SetChartOpener(ChartOpener opener) {
    State().chartOpener = std::move(opener);
}

// Using at() makes a row index outside kStatisticsRows throw instead of reading past the table.
std::vector<DayCount> StatusPage::ChartHistory(std::size_t row) {
    return ReadCounterHistory(Sources().PrivateDataDirectory(), kStatisticsRows.at(row), Sources().Today());
}

bool StatusPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A caption's position in chartCaptions_ is its row in kStatisticsRows. Returning true
        // consumes the click, and every other event goes to the base class.
        for (std::size_t row = 0; row < chartCaptions_.size(); ++row) {
            if (watched != chartCaptions_[row])
                continue;
            if (State().chartOpener) {
                State().chartOpener(row, this);
            } else {
                // exec runs a nested event loop, so the page's timer keeps refreshing while the
                // chart is open.
                CounterChartDialog dialog(kStatisticsRows[row], ChartHistory(row), this);
                dialog.exec();
            }
            return true;
        }
    }
    return ui::SheetPage::eventFilter(watched, event);
}

StatusPage::~StatusPage() = default;

void StatusPage::SetQueueViewerOpener(QueueViewerOpener opener) {
    State().queueViewerOpener = std::move(opener);
}
void StatusPage::SetLogFileChooser(LogFileChooser chooser) {
    State().logFileChooser = std::move(chooser);
}
void StatusPage::SetSources(StatusSources* sources) {
    State().sources = sources;
}

// Only the monitor and the flag are reset; the installed sources and openers stay in place.
void StatusPage::ResetProcessState() {
    State().monitor = StatusMonitor();
    State().handlingRunAsService = false;
}

QStringList StatusPage::LogFileFilters() {
    QStringList filters;
    for (const LogFilter& filter : kLogFilters)
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(filter.name), QLatin1String(filter.pattern));
    return filters;
}

void StatusPage::OnInitDialog() {
    timer_->start();
    // An immediate refresh fills the labels without waiting a full interval for the first tick.
    Refresh();
}

void StatusPage::Refresh() {
    StatusView view = State().monitor.Refresh(Sources());
    Ui::DIALOG_STATUS& f = *ui_;
    // Queue texts change only when counts were taken, but the alert colours are applied on every
    // refresh.
    if (view.queuesCounted) {
        SetTextIfChanged(f.smsQueueCount, view.smsQueueText);
        SetTextIfChanged(f.mmsQueueCount, view.mmsQueueText);
    }
    // The caption of a queue row takes its count's colour.
    SetAlertColour(f.smsQueueCount, view.smsQueueAlert);
    SetAlertColour(f.smsQueueLabel, view.smsQueueAlert);
    SetAlertColour(f.mmsQueueCount, view.mmsQueueAlert);
    SetAlertColour(f.mmsQueueLabel, view.mmsQueueAlert);

    SetTextIfChanged(f.modemInformation, view.modemText);
    SetAlertColour(f.modemInformation, view.modemAlert);
    SetTextIfChanged(f.serviceStatus, view.serviceText);
    SetAlertColour(f.serviceStatus, view.serviceAlert);

    // The rows follow kStatisticsRows order, the same order as chartCaptions_. The columns are
    // today, the last 7 days and the last 30 days.
    const std::array<std::array<QLabel*, 3>, kStatisticsRowCount> figures = {{
        {f.smsSubmittedToday, f.smsSubmittedLast7, f.smsSubmittedLast30},
        {f.smsSentToday, f.smsSentLast7, f.smsSentLast30},
        {f.smsReceivedToday, f.smsReceivedLast7, f.smsReceivedLast30},
        {f.smsFailedToday, f.smsFailedLast7, f.smsFailedLast30},
        {f.smsRetriedToday, f.smsRetriedLast7, f.smsRetriedLast30},
        {f.mmsProcessedToday, f.mmsProcessedLast7, f.mmsProcessedLast30},
        {f.mmsSentToday, f.mmsSentLast7, f.mmsSentLast30},
        {f.mmsReceivedToday, f.mmsReceivedLast7, f.mmsReceivedLast30},
    }};
    for (std::size_t row = 0; row < figures.size(); ++row)
        for (std::size_t column = 0; column < 3; ++column)
            SetTextIfChanged(figures[row][column], view.statistics[row][column]);

    // While a click is being handled, the box keeps the user's new state. Otherwise a refresh
    // inside a confirmation box would flip it back to view.installed.
    if (view.installed != f.runAsServiceCheck->isChecked() && !State().handlingRunAsService)
        f.runAsServiceCheck->setChecked(view.installed);
    f.stopButton->setEnabled(view.stopEnabled);
    f.startButton->setEnabled(view.startEnabled);
}

bool StatusPage::AskToSaveChanges() {
    return OfferToSaveChanges(SiblingsHoldUnsavedChanges());
}

// If the user declines, nothing is installed or removed, and the next refresh sets the box back
// from view.installed.
void StatusPage::OnRunAsServiceClicked(bool checked) {
    State().handlingRunAsService = true;
    if (checked) {
        if (AskToSaveChanges()) {
            ScopedWaitCursor wait;
            InstallServices(ServiceMode::Interactive);
        }
    } else {
        if (AskYesNoCancel("Are you sure?", "Remove Service", 1)) {
            ScopedWaitCursor wait;
            RemoveServices(ServiceMode::Interactive);
        }
    }
    State().handlingRunAsService = false;
}

void StatusPage::OnStartClicked() {
    // Starting requires the box to be ticked and the offer to save changes to be accepted.
    // Stopping needs only the ticked box.
    if (!ui_->runAsServiceCheck->isChecked() || !AskToSaveChanges())
        return;
    ScopedWaitCursor wait;
    StartServices(ServiceMode::Interactive);
}

void StatusPage::OnStopClicked() {
    if (!ui_->runAsServiceCheck->isChecked())
        return;
    ScopedWaitCursor wait;
    StopServices(ServiceMode::Interactive);
}

void StatusPage::OnViewLogFiles() {
    // The directory comes from the SMSGW LogDirectory entry of the SMS ini file, and the
    // program-data directory is used when that entry is empty.
    std::string directory =
        ReadProfileString(SmsIniPath(), "SMSGW", "LogDirectory", "", kLogDirectoryCapacity);
    if (directory.empty())
        directory = GetProgramDataDirectory();
    // A chooser installed by tests wins; otherwise the file dialog is used.
    LogFileChooser chooser = State().logFileChooser ? State().logFileChooser : ChooseWithDialog;
    QString chosen = chooser(this, QString::fromStdString(directory), LogFileFilters());
    // A viewer that cannot be started is not reported.
    if (!chosen.isEmpty())
        OpenWithCommand(GetPlatformConfig().editorCommand, chosen.toStdString());
}

void StatusPage::OnEventLog() {
    // The event log is shown modally, and the page's timer keeps ticking inside its event loop.
    EventLogDialog dialog(this);
    dialog.exec();
}

bool StatusPage::OnQueryCancel() {
    return ConfirmCancelWithoutSaving(ConfigChanged || SiblingsHoldUnsavedChanges());
}

// As on the other pages, only the unsaved-changes query gets an answer, which is ConfigChanged.
long StatusPage::OnQuerySiblings(long wParam, long) {
    return wParam == ui::kQueryUnsavedChanges ? ConfigChanged : 0;
}

} // namespace tarv
