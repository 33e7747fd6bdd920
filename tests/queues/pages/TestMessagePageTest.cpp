// The test-message page, offscreen, against a site of the test's own: the controls follow the
// tick, the number field enables the send buttons as it is typed, the wizard's Finish waits for a
// completed test, and the state outlives the page.
#include "queues/pages/TestMessagePage.h"
#include "ScriptedMessageBoxes.h"
#include "platform/Process.h"
#include "platform/ui/PropertySheet.h"
#include "tests/support/GuiTest.h"
#include "ui_DIALOG_TESTMSG.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tarv {
namespace {

class FakeSite : public TestSenderSite {
  public:
    // Returns whatever `states` holds, so a test changes what the page sees by assigning to it
    // before the next tick; the first test's `{true, false, true, true}` is the case its own
    // comment calls the SMS service down.
    TestServiceStates Services() override { return states; }
    // Installing and starting both turn all four states on, and stopping changes nothing, so the
    // page can bring the services up but never sees them go down.
    void InstallServices() override { states = {true, true, true, true}; }
    void StartServices() override { states = {true, true, true, true}; }
    void StopServices() override {}
    // Each call returns one more than the last, starting at 0x101, so no two ticks read the same
    // count.
    std::uint32_t TickCount() override { return ++tick; }
    std::time_t Now() override { return std::time(nullptr); }
    // Any wait the page asks for returns at once, so the tests never pause.
    void SleepMs(unsigned) override {}
    void Wake(std::string_view, std::string_view) override {}
    // Records the URL instead of opening it and always reports success; the web-interface test
    // compares this list.
    bool OpenUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    // The last two states start false, which is why the first tick after typing a number turns
    // Send MMS off again.
    TestServiceStates states{true, true, false, false};
    std::uint32_t tick = 0x100;
    std::vector<std::string> opened;
};

class TestMessagePageTest : public ::testing::Test {
  protected:
    // The page reaches the site and its test state through static members, so the fake is
    // installed and the state cleared before any page is built.
    void SetUp() override {
        testing::TestApplication();
        TestMessagePage::SetSite(&fake_);
        TestMessagePage::ResetProcessState();
    }
    // The site and the account hooks are static and outlive this fixture, so both are put back
    // here; otherwise a later test could inherit the fake or the hooks the web-interface test
    // installs.
    void TearDown() override {
        TestMessagePage::SetSite(nullptr);
        TestMessagePage::SetUserAccountHooks(NoAccountsKnown());
    }
    testing::SiteWithDataDir site_;
    FakeSite fake_;
    testing::ScriptedMessageBoxes boxes_;
};

TEST_F(TestMessagePageTest, ControlsFollowTheNumberAndThePendingTest) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    sheet.AddPage("Test Message", [] { return static_cast<ui::SheetPage*>(new TestMessagePage); });
    sheet.Start();
    auto* page = static_cast<TestMessagePage*>(sheet.Page(0));
    Ui::DIALOG_TESTMSG& f = page->Form();
    // A started sheet already runs the page's one-second tick timer.
    EXPECT_TRUE(page->TickTimer()->isActive());
    EXPECT_EQ(page->TickTimer()->interval(), 1000);
    EXPECT_FALSE(f.sendSmsButton->isEnabled());
    EXPECT_TRUE(f.cancelButton->isHidden());

    // Typing enables both buttons at once; the tick then applies the MMSC's state.
    f.phoneNumberEdit->setText("+47");
    // The number field enables both buttons as the text changes, without waiting for a tick.
    EXPECT_TRUE(f.sendSmsButton->isEnabled());
    EXPECT_TRUE(f.sendMmsButton->isEnabled());
    page->Tick();
    EXPECT_FALSE(f.sendMmsButton->isEnabled());
    // A trailing space makes the number unacceptable, so Send SMS goes off at once.
    f.phoneNumberEdit->setText("+47 ");
    EXPECT_FALSE(f.sendSmsButton->isEnabled());
    f.phoneNumberEdit->setText("4712");

    f.sendSmsButton->click();
    EXPECT_EQ(f.smsStatus->text(), "Status:  Waiting");
    // Sending sets Waiting immediately, but the number field, the send button and Cancel change
    // only at the next tick.
    page->Tick();
    EXPECT_FALSE(f.phoneNumberEdit->isEnabled());
    EXPECT_FALSE(f.sendSmsButton->isEnabled());
    EXPECT_FALSE(f.cancelButton->isHidden());

    // With the SMS service down nothing can be sent and the web interface is off.
    fake_.states = {true, false, true, true};
    page->Tick();
    EXPECT_FALSE(f.webInterfaceButton->isEnabled());
    EXPECT_FALSE(f.sendMmsButton->isEnabled());
}

TEST_F(TestMessagePageTest, WizardFinishWaitsForACompletedTestAndTheStateOutlivesThePage) {
    {
        ui::PropertySheet wizard(ui::SheetKind::Wizard);
        wizard.AddPage("Send Test Message", [] { return static_cast<ui::SheetPage*>(new TestMessagePage); });
        wizard.Start();
        // Lets work queued on the event loop run before the wizard buttons are read.
        testing::ProcessPostedEvents();
        // Finish stays disabled until a test has completed.
        EXPECT_EQ(wizard.WizardButtonState(), ui::kWizardBack | ui::kWizardDisabledFinish);
        auto* page = static_cast<TestMessagePage*>(wizard.Page(0));
        page->Form().phoneNumberEdit->setText("123");
        page->Form().sendSmsButton->click();
        // The pending state is static, so it is still set after this block destroys the wizard and
        // its page.
        ASSERT_TRUE(TestMessagePage::State().smsPending);
    }
    // A new sheet finds the test pending; the first tick after its request is gone offers Finish.
    ui::PropertySheet wizard(ui::SheetKind::Wizard);
    wizard.AddPage("Send Test Message", [] { return static_cast<ui::SheetPage*>(new TestMessagePage); });
    wizard.Start();
    auto* page = static_cast<TestMessagePage*>(wizard.Page(0));
    // The new page shows Cancel from the saved state before any tick has run.
    EXPECT_FALSE(page->Form().cancelButton->isHidden());
    // Removing the request file is how the page learns the SMS test is no longer pending.
    ASSERT_EQ(::unlink(TestRequestPath(TestMessagePage::State().smsTag).c_str()), 0);
    page->Tick();
    testing::ProcessPostedEvents();
    EXPECT_EQ(wizard.WizardButtonState(), ui::kWizardBack | ui::kWizardFinish);
    // Cancel hides only at the tick after the one that offers Finish.
    page->Tick();
    EXPECT_TRUE(page->Form().cancelButton->isHidden());
}

TEST_F(TestMessagePageTest, WebInterfaceAsksForTheFirstAccountThroughTheInstalledHooks) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    sheet.AddPage("Test Message", [] { return static_cast<ui::SheetPage*>(new TestMessagePage); });
    sheet.Start();
    auto* page = static_cast<TestMessagePage*>(sheet.Page(0));
    bool added = false;
    void* editorOwner = nullptr;
    // The first hook always returns true; the second returns `added`, which stays false until the
    // third is called, records its owner and sets it; the fourth does nothing.
    TestMessagePage::SetUserAccountHooks({[] { return true; }, [&] { return added; },
                                          [&](void* owner) {
                                              editorOwner = owner;
                                              return added = true;
                                          },
                                          [] {}});
    // Scripts a Yes answer to the one question box this click raises.
    boxes_.Expect(MessageAnswer::Yes);
    page->Form().webInterfaceButton->click();
    // The page passes itself as owner to both the account hook and the message box.
    EXPECT_EQ(editorOwner, static_cast<void*>(page));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].owner, static_cast<void*>(page));
    EXPECT_EQ(fake_.opened, std::vector<std::string>{"http://127.0.0.1:8800/"});
}

} // namespace
} // namespace tarv
