/*
 * Binds the debug-log checkboxes and their View buttons by index to the entries of
 * kDebugLogSwitches, and adds a button that opens the latest modem transcript. OnInitDialog loads
 * the switches into the boxes and starts a timer; each tick enables a View button only while its
 * file can be found. A click on a box marks the sheet changed and sets ConfigChanged, which the
 * cancel and sibling queries report, and OnApply writes every box state back.
 */
#include "status/pages/DebugLogPage.h"

#include "modem/ModemTranscript.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/ui/SheetState.h"
#include "ui_DIALOG_DEBUGLOGS.h"

#include <QTimer>

namespace tarv {

DebugLogPage::DebugLogPage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_DEBUGLOGS>()) {
    ui_->setupUi(this);
    // The order here must match kDebugLogSwitches, because index i pairs a box, a button and a
    // component.
    boxes_ = {ui_->smsGatewayDebugCheck, ui_->mmscDebugCheck, ui_->mmswapDebugCheck};
    viewButtons_ = {ui_->viewSmsGatewayDebugButton, ui_->viewMmscDebugButton, ui_->viewMmswapDebugButton};
    timer_ = new QTimer(this);
    timer_->setInterval(static_cast<int>(kDebugViewRefreshMs));
    connect(timer_, &QTimer::timeout, this, &DebugLogPage::RefreshViewButtons);
    for (std::size_t i = 0; i < kDebugComponentCount; ++i) {
        // The clicked signal fires only on user clicks, not on setChecked, so loading the switches
        // in OnInitDialog does not mark the page changed.
        connect(boxes_[i], &QCheckBox::clicked, this, [this] {
            if (Sheet())
                Sheet()->Changed(this);
            ConfigChanged = 1;
        });
        DebugComponent component = kDebugLogSwitches[i].component;
        // The component is captured by value, and the log is looked up again at click time,
        // because its file may have appeared or vanished since the last refresh.
        connect(viewButtons_[i], &QPushButton::clicked, this, [component] {
            // A viewer that cannot be started is not reported.
            std::string log = FindDebugLog(component);
            if (!log.empty())
                OpenWithCommand(GetPlatformConfig().editorCommand, log);
        });
    }
    connect(ui_->viewModemTranscriptButton, &QPushButton::clicked, this, [] {
        std::string transcript = LatestModemTranscript(ModemTranscriptDirectory());
        if (!transcript.empty())
            OpenWithCommand(GetPlatformConfig().editorCommand, transcript);
    });
}

DebugLogPage::~DebugLogPage() = default;

void DebugLogPage::OnInitDialog() {
    std::array<bool, kDebugComponentCount> on = LoadDebugSwitches();
    for (std::size_t i = 0; i < kDebugComponentCount; ++i)
        boxes_[i]->setChecked(on[i]);
    // Refreshing at once makes the buttons correct before the timer's first tick.
    RefreshViewButtons();
    timer_->start();
}

void DebugLogPage::RefreshViewButtons() {
    for (std::size_t i = 0; i < kDebugComponentCount; ++i)
        viewButtons_[i]->setEnabled(!FindDebugLog(kDebugLogSwitches[i].component).empty());
    ui_->viewModemTranscriptButton->setEnabled(!LatestModemTranscript(ModemTranscriptDirectory()).empty());
}

bool DebugLogPage::OnApply() {
    std::array<bool, kDebugComponentCount> on{};
    for (std::size_t i = 0; i < kDebugComponentCount; ++i)
        on[i] = boxes_[i]->isChecked();
    SaveDebugSwitches(on);
    // Saving is always reported as successful, so applying the sheet never stops at this page.
    return true;
}

bool DebugLogPage::OnQueryCancel() {
    // Confirmation is asked when this page or any sibling holds unsaved changes.
    return ConfirmCancelWithoutSaving(ConfigChanged || SiblingsHoldUnsavedChanges());
}

// The page answers only the unsaved-changes query, with ConfigChanged. Every other query gets 0.
long DebugLogPage::OnQuerySiblings(long wParam, long) {
    return wParam == ui::kQueryUnsavedChanges ? ConfigChanged : 0;
}

} // namespace tarv
