/*
 * Binds the process-wide test state to the controls of the dialog. One function-local
 * `ProcessState` holds the tests, the test site, the fallback system site and the account hooks,
 * so the state outlives every page. Each `Sender()` call builds a new `TestSender` over that
 * shared state. After `OnInitDialog` starts the timer, every tick passes the view returned by
 * `TestSender::Tick` to `Show`. The button handlers hand their work to the sender and apply only
 * their own half of the resulting view.
 */
#include "queues/pages/TestMessagePage.h"

#include "platform/ui/QtFacilities.h"
#include "ui_DIALOG_TESTMSG.h"

#include <QTimer>

namespace tarv {
namespace {

// Shared by every page instance; when `site` is null, the sender reaches the site through
// `systemSite`.
struct ProcessState {
    TestMessageState tests;
    SystemTestSenderSite systemSite;
    TestSenderSite* site = nullptr;
    UserAccountHooks accounts = NoAccountsKnown();
};

// A function-local static, constructed on the first call and kept until the process ends.
ProcessState& Process() {
    static ProcessState state;
    return state;
}

// A new `TestSender` is built on every call. It works on the shared `tests` and on whichever site
// is current at that moment.
TestSender Sender() {
    ProcessState& state = Process();
    return TestSender(state.tests, state.site ? *state.site : state.systemSite);
}

// Texts refreshed every second are rewritten only when they changed, so that nothing flickers
// and the detail box keeps its scroll position.
void SetLine(QLabel* label, const std::optional<std::string>& text) {
    // An empty optional means the view leaves this text as it is.
    if (!text)
        return;
    QString shown = ui::SystemText(*text);
    if (label->text() != shown)
        label->setText(shown);
}

void SetBox(QPlainTextEdit* box, const std::optional<std::string>& text) {
    if (!text)
        return;
    QString shown = ui::SystemText(*text);
    if (box->toPlainText() != shown)
        box->setPlainText(shown);
}

} // namespace

// The controls exist only after `setupUi`, so the length limit and the connections must follow it.
// The timer is parented to the page, so Qt deletes it with the page. It is not started until
// `OnInitDialog`.
TestMessagePage::TestMessagePage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_TESTMSG>()) {
    ui_->setupUi(this);
    ui_->phoneNumberEdit->setMaxLength(static_cast<int>(kPhoneNumberCapacity));
    timer_ = new QTimer(this);
    timer_->setInterval(kTestTickMs);
    connect(timer_, &QTimer::timeout, this, &TestMessagePage::Tick);
    connect(ui_->phoneNumberEdit, &QLineEdit::textChanged, this, &TestMessagePage::OnNumberChanged);
    connect(ui_->sendSmsButton, &QPushButton::clicked, this, &TestMessagePage::OnSendSms);
    connect(ui_->sendMmsButton, &QPushButton::clicked, this, &TestMessagePage::OnSendMms);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &TestMessagePage::OnCancel);
    connect(ui_->webInterfaceButton, &QPushButton::clicked, this, &TestMessagePage::OnWebInterface);
}

TestMessagePage::~TestMessagePage() = default;

TestMessageState& TestMessagePage::State() {
    return Process().tests;
}
void TestMessagePage::ResetProcessState() {
    Process().tests = TestMessageState();
}
void TestMessagePage::SetSite(TestSenderSite* site) {
    Process().site = site;
}
void TestMessagePage::SetUserAccountHooks(UserAccountHooks hooks) {
    Process().accounts = std::move(hooks);
}

std::string TestMessagePage::Number() const {
    return ui_->phoneNumberEdit->text().toStdString();
}

void TestMessagePage::OnInitDialog() {
    timer_->start();
    // Runs one tick at once so the controls show the current state without waiting a full
    // interval.
    Tick();
}

void TestMessagePage::Tick() {
    Show(Sender().Tick(Number()));
}

// Enabled and visible flags are applied on every tick; texts change only when the view carries one
// that differs.
void TestMessagePage::Show(const TestView& view) {
    Ui::DIALOG_TESTMSG& f = *ui_;
    f.webInterfaceButton->setEnabled(view.webInterfaceEnabled);
    f.phoneNumberEdit->setEnabled(view.numberEnabled);
    f.sendSmsButton->setEnabled(view.sendSmsEnabled);
    f.sendMmsButton->setEnabled(view.sendMmsEnabled);
    f.cancelButton->setVisible(view.cancelVisible);
    SetLine(f.smsStatus, view.smsStatus);
    SetBox(f.smsDetail, view.smsDetail);
    SetLine(f.mmsStatus, view.mmsStatus);
    SetBox(f.mmsDetail, view.mmsDetail);
    if (view.wizardFinishEnabled)
        PostWizardButtons();
}

// `Sheet()` is null while the page is not in a sheet, and then nothing is posted. Back is always
// offered, and Finish is enabled or disabled according to the sender.
void TestMessagePage::PostWizardButtons() {
    if (Sheet())
        Sheet()->SetWizardButtons(
            ui::kWizardBack | (Sender().FinishAvailable() ? ui::kWizardFinish : ui::kWizardDisabledFinish));
}

void TestMessagePage::OnSetActive() {
    State().pageActive = true;
    PostWizardButtons();
    ui_->cancelButton->setVisible(Sender().CancelVisible());
}

// Leaving the page is never refused; only the shared flag is cleared.
bool TestMessagePage::OnKillActive() {
    State().pageActive = false;
    return true;
}

// Re-evaluates the send buttons on every edit instead of waiting for the next tick.
void TestMessagePage::OnNumberChanged() {
    bool valid = TestSender::SendButtonsEnabledFor(Number());
    ui_->sendSmsButton->setEnabled(valid);
    ui_->sendMmsButton->setEnabled(valid);
}

// Only the SMS half of the returned view is applied here; the next tick refreshes everything else.
void TestMessagePage::OnSendSms() {
    TestView view = Sender().SendTestSms(Number(), this);
    SetLine(ui_->smsStatus, view.smsStatus);
    SetBox(ui_->smsDetail, view.smsDetail);
}

void TestMessagePage::OnSendMms() {
    TestView view = Sender().SendTestMms(Number(), this);
    SetLine(ui_->mmsStatus, view.mmsStatus);
    SetBox(ui_->mmsDetail, view.mmsDetail);
}

void TestMessagePage::OnCancel() {
    Sender().Cancel();
}

void TestMessagePage::OnWebInterface() {
    // Uses `NoAccountsKnown` until `SetUserAccountHooks` installs other hooks.
    Sender().OpenWebInterface(Process().accounts, this);
}

} // namespace tarv
