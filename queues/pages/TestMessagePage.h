#pragma once
// The test-message page of both sheets: queues a test SMS or MMS for a phone number and follows it
// once a second to its outcome; opens the gateway's web interface. What it shows comes from the
// test sender (queues/TestSender.h); the page only binds it to the controls of DIALOG_TESTMSG.

#include "platform/ui/PropertySheet.h"
#include "queues/TestSender.h"

#include <memory>

class QTimer;

namespace Ui {
class DIALOG_TESTMSG;
}

namespace tarv {

class TestMessagePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit TestMessagePage(QWidget* parent = nullptr);
    ~TestMessagePage() override;

    // The controls of template DIALOG_TESTMSG.
    Ui::DIALOG_TESTMSG& Form() { return *ui_; }

    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;

    // One tick, as the page's timer runs it every second.
    void Tick();
    QTimer* TickTimer() const { return timer_; }

    // The state of the two tests is the process's: it outlives the page and the sheet.
    static TestMessageState& State();
    static void ResetProcessState();
    // Where the sender reaches the site (tests hand in their own; nullptr: the running site).
    static void SetSite(TestSenderSite* site);
    // The user-account operations of the web interface's login check; until they are installed,
    // no account is known (NoAccountsKnown).
    static void SetUserAccountHooks(UserAccountHooks hooks);

  private:
    void Show(const TestView& view);
    void OnNumberChanged();
    void OnSendSms();
    void OnSendMms();
    void OnCancel();
    void OnWebInterface();
    std::string Number() const;
    void PostWizardButtons();

    std::unique_ptr<Ui::DIALOG_TESTMSG> ui_;
    QTimer* timer_ = nullptr;
};

} // namespace tarv
