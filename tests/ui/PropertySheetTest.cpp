// The sheet semantics the pages rely on: creation on first show, hook order, OK/Apply/Cancel with
// refusals, the sibling query, posted requests, wizard buttons and wizard moves.

#include "platform/ui/PropertySheet.h"
#include "GuiTest.h"
#include "platform/MessageBox.h"
#include "platform/ui/SheetState.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tarv {
namespace {

using testing::ProcessPostedEvents;
using testing::TestApplication;
using ui::PropertySheet;
using ui::SheetButton;
using ui::SheetKind;
using ui::WizardMove;

using Log = std::vector<std::string>;

// How a page answers its hooks.
struct PageScript {
    // The answers to the kill-active, apply and query-cancel hooks; false refuses the step.
    bool allowKill = true;
    bool allowApply = true;
    bool allowCancel = true;
    // Returned only for the kQueryUnsavedChanges query with lParam 0; any other query gets 0.
    long siblingAnswer = 0;
    // Returned by the Back, Next and Finish hooks; tests set Refuse, Allow or GoTo(index).
    WizardMove back;
    WizardMove next;
    WizardMove finish;
};

// Logs each hook call as name:hook and answers from its script. The log and script are held by
// reference, so they have to outlive the page.
class RecordingPage : public ui::SheetPage {
  public:
    RecordingPage(std::string name, Log& log, PageScript& script)
        : name_(std::move(name)), log_(log), script_(script) {}

    void OnInitDialog() override { Record("init"); }
    void OnSetActive() override { Record("setactive"); }
    bool OnKillActive() override {
        Record("killactive");
        return script_.allowKill;
    }
    bool OnApply() override {
        Record("apply");
        return script_.allowApply;
    }
    bool OnQueryCancel() override {
        Record("querycancel");
        return script_.allowCancel;
    }
    void OnReset() override { Record("reset"); }
    void OnHelp() override { Record("help"); }
    WizardMove OnWizardBack() override {
        Record("back");
        return script_.back;
    }
    WizardMove OnWizardNext() override {
        Record("next");
        return script_.next;
    }
    WizardMove OnWizardFinish() override {
        Record("finish");
        return script_.finish;
    }
    long OnQuerySiblings(long wParam, long lParam) override {
        Record("siblings");
        // For any other query the page answers 0, so the sheet answers 0 as well.
        return wParam == ui::kQueryUnsavedChanges && lParam == 0 ? script_.siblingAnswer : 0;
    }

  private:
    void Record(const char* hook) { log_.push_back(name_ + ":" + hook); }

    std::string name_;
    Log& log_;
    PageScript& script_;
};

class PropertySheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        // HelpAvailable is global; it is reset so the help button stays hidden unless a test turns
        // it on.
        HelpAvailable = false;
    }

    // Adds three pages titled Page A, B and C. Each factory runs only when its page is first
    // shown, and page i answers from scripts_[i].
    std::unique_ptr<PropertySheet> MakeSheet(SheetKind kind) {
        auto sheet = std::make_unique<PropertySheet>(kind);
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            const std::string name = names[i];
            sheet->AddPage(QString::fromStdString("Page " + name),
                           [this, name, i] { return new RecordingPage(name, log_, scripts_[i]); });
        }
        return sheet;
    }

    // The log since the last call.
    Log Take() {
        Log taken;
        // Swapping out the log leaves log_ empty for the next step.
        taken.swap(log_);
        return taken;
    }

    Log log_;
    std::array<PageScript, 3> scripts_;
};

TEST_F(PropertySheetTest, PagesAreCreatedWhenFirstShownAndInitialisedOnce) {
    auto sheet = MakeSheet(SheetKind::Main);
    EXPECT_EQ(sheet->windowTitle().toStdString(), kProgramTitle);
    EXPECT_TRUE(sheet->windowFlags() & Qt::WindowMinimizeButtonHint);
    auto* tabs = sheet->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Page B"));

    // Start shows page 0, so only A is created: init runs, then setactive.
    sheet->Start();
    EXPECT_EQ(Take(), (Log{"A:init", "A:setactive"}));
    // Pages that have not been shown have no object.
    EXPECT_EQ(sheet->Page(1), nullptr);
    EXPECT_EQ(sheet->Page(2), nullptr);

    EXPECT_TRUE(sheet->SetCurrentPage(1));
    // Leaving asks the old page's kill-active hook; the new page gets init only the first time it
    // is shown and setactive every time.
    EXPECT_EQ(Take(), (Log{"A:killactive", "B:init", "B:setactive"}));
    EXPECT_TRUE(sheet->SetCurrentPage(0));
    EXPECT_EQ(Take(), (Log{"B:killactive", "A:setactive"}));
    EXPECT_NE(sheet->Page(1), nullptr);
    EXPECT_EQ(sheet->Page(1)->Sheet(), sheet.get());
}

TEST_F(PropertySheetTest, ATabClickThatThePageRefusesKeepsThePage) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    Take();
    scripts_[0].allowKill = false;
    auto* tabs = sheet->findChild<QTabWidget*>();
    // A tab click goes through the same kill-active check, and a refusal puts the tab index back
    // to 0 without creating C.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(Take(), (Log{"A:killactive"}));
    EXPECT_EQ(sheet->CurrentIndex(), 0);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(sheet->Page(2), nullptr);

    scripts_[0].allowKill = true;
    tabs->setCurrentIndex(2);
    EXPECT_EQ(Take(), (Log{"A:killactive", "C:init", "C:setactive"}));
    EXPECT_EQ(sheet->CurrentIndex(), 2);
}

// OK asks only the current page to kill-active, then applies each created page in index order.
TEST_F(PropertySheetTest, OkAppliesEveryCreatedPageInOrderAndCloses) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    sheet->SetCurrentPage(2);
    sheet->SetCurrentPage(0);
    Take();
    sheet->ClickButton(SheetButton::Ok);
    // Page B was never shown: it has no object and nothing to apply.
    EXPECT_EQ(Take(), (Log{"A:killactive", "A:apply", "C:apply"}));
    EXPECT_TRUE(sheet->Finished());
    // OK ends the sheet with result 1.
    EXPECT_EQ(sheet->Result(), 1);
}

TEST_F(PropertySheetTest, OkRefusedByKillActiveOrApplyKeepsTheSheetOpen) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    sheet->SetCurrentPage(1);
    Take();

    scripts_[1].allowKill = false;
    sheet->ClickButton(SheetButton::Ok);
    // A refused kill-active stops OK before any page is applied.
    EXPECT_EQ(Take(), (Log{"B:killactive"}));
    EXPECT_FALSE(sheet->Finished());

    scripts_[1].allowKill = true;
    scripts_[0].allowApply = false;
    sheet->ClickButton(SheetButton::Ok);
    // A refused apply from A stops OK before B's apply is reached, and the current page stays 1.
    EXPECT_EQ(Take(), (Log{"B:killactive", "A:apply"}));
    EXPECT_FALSE(sheet->Finished());
    EXPECT_EQ(sheet->CurrentIndex(), 1);

    scripts_[0].allowApply = true;
    sheet->ClickButton(SheetButton::Ok);
    EXPECT_TRUE(sheet->Finished());
}

TEST_F(PropertySheetTest, ApplyIsEnabledByAChangedPageAndDisabledAfterASuccessfulApply) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    sheet->SetCurrentPage(1);
    QPushButton* apply = sheet->Button(SheetButton::Apply);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());

    sheet->Changed(sheet->Page(1));
    EXPECT_TRUE(apply->isEnabled());
    sheet->Unchanged(sheet->Page(1));
    EXPECT_FALSE(apply->isEnabled());

    // Only A is marked changed, yet Apply applies every created page; B's refusal keeps the Apply
    // button enabled.
    sheet->Changed(sheet->Page(0));
    scripts_[1].allowApply = false;
    Take();
    sheet->ClickButton(SheetButton::Apply);
    EXPECT_EQ(Take(), (Log{"B:killactive", "A:apply", "B:apply"}));
    EXPECT_TRUE(apply->isEnabled()) << "a refused apply keeps the changes pending";

    scripts_[1].allowApply = true;
    // Apply() returns true when every page accepts, and clears all changed marks.
    EXPECT_TRUE(sheet->Apply());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(sheet->HasChangedPages());
    EXPECT_FALSE(sheet->Finished()) << "Apply leaves the sheet open";
}

// Cancel asks only the shown page; once it agrees, every created page is reset in index order and
// the result is 0.
TEST_F(PropertySheetTest, CancelAsksTheShownPageAndResetsEveryCreatedPage) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    sheet->SetCurrentPage(1);
    Take();

    scripts_[1].allowCancel = false;
    sheet->ClickButton(SheetButton::Cancel);
    EXPECT_EQ(Take(), (Log{"B:querycancel"}));
    EXPECT_FALSE(sheet->Finished());

    // Closing the window and Escape are the same as Cancel.
    sheet->close();
    EXPECT_EQ(Take(), (Log{"B:querycancel"}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet.get(), &escape);
    EXPECT_EQ(Take(), (Log{"B:querycancel"}));
    EXPECT_FALSE(sheet->Finished());

    scripts_[1].allowCancel = true;
    sheet->ClickButton(SheetButton::Cancel);
    EXPECT_EQ(Take(), (Log{"B:querycancel", "A:reset", "B:reset"}));
    EXPECT_TRUE(sheet->Finished());
    EXPECT_EQ(sheet->Result(), 0);
}

TEST_F(PropertySheetTest, TheSiblingQueryReturnsTheFirstNonZeroAnswerOfTheCreatedPages) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    scripts_[2].siblingAnswer = 7; // never created: never asked
    EXPECT_EQ(sheet->QuerySiblings(ui::kQueryUnsavedChanges, 0), 0);

    sheet->SetCurrentPage(1);
    Take();
    scripts_[1].siblingAnswer = 1;
    // A answers 0 and B answers 1, so both are asked and 1 is returned.
    EXPECT_EQ(sheet->QuerySiblings(ui::kQueryUnsavedChanges, 0), 1);
    EXPECT_EQ(Take(), (Log{"A:siblings", "B:siblings"}));

    scripts_[0].siblingAnswer = 3;
    EXPECT_EQ(sheet->QuerySiblings(ui::kQueryUnsavedChanges, 0), 3);
    EXPECT_EQ(Take(), (Log{"A:siblings"})) << "the first answer ends the query";
    // An unknown query code gets 0 from every page, so the sheet returns 0.
    EXPECT_EQ(sheet->QuerySiblings(1234, 0), 0);
}

TEST_F(PropertySheetTest, PressButtonIsPostedAndRunsAfterTheCurrentEvent) {
    auto sheet = MakeSheet(SheetKind::Main);
    sheet->Start();
    Take();
    // PressButton only posts the click; nothing runs until posted events are processed.
    sheet->PressButton(SheetButton::Ok);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(sheet->Finished());
    ProcessPostedEvents();
    EXPECT_EQ(Take(), (Log{"A:killactive", "A:apply"}));
    EXPECT_TRUE(sheet->Finished());
    EXPECT_EQ(sheet->Result(), 1);
}

TEST_F(PropertySheetTest, HelpButtonFollowsTheManualAndAsksTheShownPage) {
    {
        auto sheet = MakeSheet(SheetKind::Main);
        // With HelpAvailable false when the sheet is built, the help button is hidden.
        EXPECT_TRUE(sheet->Button(SheetButton::Help)->isHidden());
    }
    HelpAvailable = true;
    auto sheet = MakeSheet(SheetKind::Wizard);
    EXPECT_FALSE(sheet->Button(SheetButton::Help)->isHidden());
    sheet->Start();
    Take();
    // Help goes to the shown page's help hook.
    sheet->Button(SheetButton::Help)->click();
    EXPECT_EQ(Take(), (Log{"A:help"}));
}

// A wizard has neither Apply nor OK. The label named wizardTitle and the window title both show
// the current page's title.
TEST_F(PropertySheetTest, WizardShowsThePageTitleAndHasNoApplyButton) {
    auto sheet = MakeSheet(SheetKind::Wizard);
    EXPECT_EQ(sheet->Button(SheetButton::Apply), nullptr);
    EXPECT_EQ(sheet->Button(SheetButton::Ok), nullptr);
    sheet->Start();
    auto* header = sheet->findChild<QLabel*>(QStringLiteral("wizardTitle"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), QStringLiteral("Page A"));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Page A"));
    // The script's default WizardMove lets Next advance to the following page.
    sheet->ClickButton(SheetButton::Next);
    EXPECT_EQ(header->text(), QStringLiteral("Page B"));
}

TEST_F(PropertySheetTest, WizardButtonsFollowThePostedState) {
    struct Case {
        // The wizard flags: without kWizardNext, Next is disabled; with a finish flag, Next is
        // hidden and Finish is shown, enabled by kWizardFinish and disabled by
        // kWizardDisabledFinish.
        unsigned buttons;
        bool backEnabled;
        bool nextShown;
        bool nextEnabled;
        bool finishShown;
        bool finishEnabled;
    };
    const Case cases[] = {
        {ui::kWizardBack | ui::kWizardNext, true, true, true, false, false},
        {ui::kWizardNext, false, true, true, false, false},
        {ui::kWizardBack, true, true, false, false, false},
        {ui::kWizardBack | ui::kWizardFinish, true, false, false, true, true},
        {ui::kWizardBack | ui::kWizardDisabledFinish, true, false, false, true, false},
    };
    auto sheet = MakeSheet(SheetKind::Wizard);
    sheet->Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        sheet->SetWizardButtons(c.buttons);
        // SetWizardButtons is posted, so the state changes only after this.
        ProcessPostedEvents();
        EXPECT_EQ(sheet->WizardButtonState(), c.buttons);
        EXPECT_EQ(sheet->Button(SheetButton::Back)->isEnabled(), c.backEnabled);
        EXPECT_EQ(!sheet->Button(SheetButton::Next)->isHidden(), c.nextShown);
        EXPECT_EQ(sheet->Button(SheetButton::Next)->isEnabled(), c.nextEnabled);
        EXPECT_EQ(!sheet->Button(SheetButton::Finish)->isHidden(), c.finishShown);
        EXPECT_EQ(sheet->Button(SheetButton::Finish)->isEnabled(), c.finishEnabled);
    }
    // The state is posted: it changes only once the current event is handled.
    sheet->SetWizardButtons(ui::kWizardNext);
    // The state still holds the last row's flags until the posted change runs.
    EXPECT_EQ(sheet->WizardButtonState(), ui::kWizardBack | ui::kWizardDisabledFinish);
    ProcessPostedEvents();
    EXPECT_EQ(sheet->WizardButtonState(), ui::kWizardNext);
}

TEST_F(PropertySheetTest, WizardMovesAskTheHookFirstThenKillActive) {
    auto sheet = MakeSheet(SheetKind::Wizard);
    sheet->Start();
    Take();

    // A refusing hook ends the move before kill-active is asked.
    scripts_[0].next = WizardMove::Refuse();
    sheet->ClickButton(SheetButton::Next);
    EXPECT_EQ(Take(), (Log{"A:next"}));
    EXPECT_EQ(sheet->CurrentIndex(), 0);

    scripts_[0].next = WizardMove::Allow();
    // The hook allows the move but kill-active refuses, so the page stays.
    scripts_[0].allowKill = false;
    sheet->ClickButton(SheetButton::Next);
    EXPECT_EQ(Take(), (Log{"A:next", "A:killactive"}));
    EXPECT_EQ(sheet->CurrentIndex(), 0);

    scripts_[0].allowKill = true;
    // GoTo(2) skips B, so only C is created.
    scripts_[0].next = WizardMove::GoTo(2);
    sheet->ClickButton(SheetButton::Next);
    EXPECT_EQ(Take(), (Log{"A:next", "A:killactive", "C:init", "C:setactive"}));
    EXPECT_EQ(sheet->CurrentIndex(), 2);

    // The posted Back takes effect only after processing; with the default move it returns to
    // index 1 and creates B there.
    sheet->PressButton(SheetButton::Back);
    EXPECT_EQ(sheet->CurrentIndex(), 2);
    ProcessPostedEvents();
    EXPECT_EQ(Take(), (Log{"C:back", "C:killactive", "B:init", "B:setactive"}));
    EXPECT_EQ(sheet->CurrentIndex(), 1);
}

// Finish asks only the finish hook, with no kill-active and no apply calls, and ends the sheet
// with result 1.
TEST_F(PropertySheetTest, WizardFinishEndsWithResultOneWithoutApplying) {
    auto sheet = MakeSheet(SheetKind::Wizard);
    sheet->Start();
    sheet->ClickButton(SheetButton::Next);
    Take();

    scripts_[1].finish = WizardMove::Refuse();
    sheet->ClickButton(SheetButton::Finish);
    EXPECT_EQ(Take(), (Log{"B:finish"}));
    EXPECT_FALSE(sheet->Finished());

    scripts_[1].finish = WizardMove::Allow();
    sheet->ClickButton(SheetButton::Finish);
    EXPECT_EQ(Take(), (Log{"B:finish"}));
    EXPECT_TRUE(sheet->Finished());
    EXPECT_EQ(sheet->Result(), 1);
}

// With the default script the shown page allows cancelling, so the wizard ends at once with result
// 0.
TEST_F(PropertySheetTest, CancellingTheWizardEndsWithResultZero) {
    auto sheet = MakeSheet(SheetKind::Wizard);
    sheet->Start();
    sheet->ClickButton(SheetButton::Cancel);
    EXPECT_TRUE(sheet->Finished());
    EXPECT_EQ(sheet->Result(), 0);
}

} // namespace
} // namespace tarv
