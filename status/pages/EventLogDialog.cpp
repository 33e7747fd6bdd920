#include "status/pages/EventLogDialog.h"

#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"
#include "ui_DIALOG_EVENT.h"

#include <QTimer>

namespace tarv {
namespace {

// New lines go on top; a full list refuses them.
class ListWidgetSink : public EventLineSink {
  public:
    explicit ListWidgetSink(QListWidget* list) : list_(list) {}
    bool InsertAtTop(const std::string& line) override {
        if (list_->count() >= kMaxEventLines)
            return false;
        list_->insertItem(0, QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        return true;
    }

  private:
    QListWidget* list_;
};

void ShowUnableToOpen(QWidget* owner) {
    MessageBoxRequest request;
    request.text = kUnableToOpenEventLog;
    request.icon = MessageIcon::Error;
    request.owner = owner;
    ShowMessageBox(request);
}

} // namespace

EventLogDialog::EventLogDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_EVENT>()), storePath_(EventStorePath()) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    // Long lines scroll sideways rather than being cut.
    ui_->eventList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { done(0); });
    connect(ui_->clearEventLogButton, &QPushButton::clicked, this, &EventLogDialog::OnClearEventLog);
    timer_ = new QTimer(this);
    timer_->setInterval(static_cast<int>(kEventRefreshMs));
    connect(timer_, &QTimer::timeout, this, &EventLogDialog::Refresh);
    state_.nextRecord = 0;
    timer_->start();
    Refresh();
}

EventLogDialog::~EventLogDialog() = default;

void EventLogDialog::Refresh() {
    // A box shown by a refresh runs its own event loop, in which the timer ticks on; those ticks
    // must not stack up a box every 5 seconds while the first one waits for the operator.
    if (refreshing_)
        return;
    refreshing_ = true;
    ListWidgetSink sink(ui_->eventList);
    EventRefreshResult result = RefreshEventList(state_, storePath_, sink);
    switch (result) {
    case EventRefreshResult::OpenFailed:
        ShowUnableToOpen(this);
        break;
    case EventRefreshResult::ListRefused: {
        MessageBoxRequest request;
        request.caption = kTooManyEventsCaption;
        request.text = kTooManyEvents;
        request.owner = this;
        ShowMessageBox(request);
        break;
    }
    case EventRefreshResult::RecordTooLarge:
    case EventRefreshResult::Done:
        break;
    }
    refreshing_ = false;
}

void EventLogDialog::OnClearEventLog() {
    MessageBoxRequest request;
    request.text = kClearEventLogQuestion;
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNo;
    request.owner = this;
    if (ShowMessageBox(request) != MessageAnswer::Yes)
        return;
    if (!ClearEventStore(storePath_)) {
        ShowUnableToOpen(this);
        return;
    }
    ui_->eventList->clear();
    state_.nextRecord = 0;
    QTimer::singleShot(0, this, &EventLogDialog::Refresh);
}

} // namespace tarv
