// The Qt side of the window facilities: message boxes, the wait cursor, the wait window, and the
// manual.

#include "GuiTest.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"
#include "platform/ui/QtFacilities.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace tarv {
namespace {

using testing::TempSite;
using testing::TestApplication;

// Each test calls TestApplication() first and ui::RemoveQtFacilities() last, so handlers installed
// with ui::InstallQtFacilities in one test do not carry into the next.
class FacilitiesTest : public ::testing::Test {
  protected:
    void SetUp() override { TestApplication(); }
    void TearDown() override { ui::RemoveQtFacilities(); }
};

// Clicks a button of the message box that is shown next, once it is up.
void ClickWhenShown(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    // A zero-delay single shot runs only once an event loop turns, which is the modal box's own
    // loop, so this must be called before the call that shows and blocks on the box.
    QTimer::singleShot(0, [button, seenText] {
        // The cast yields null when nothing modal is up or the modal widget is not a QMessageBox;
        // both count as a failure.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box is shown";
            return;
        }
        // The text is copied out here because the caller can check it only after the blocking call
        // has returned.
        if (seenText)
            *seenText = box->text();
        QAbstractButton* target = box->button(button);
        if (!target) {
            ADD_FAILURE() << "the box has no such button";
            // Rejecting the box still ends its modal loop, so a wrong button set fails the test
            // instead of hanging it.
            box->reject();
            return;
        }
        target->click();
    });
}

TEST_F(FacilitiesTest, MessageBoxShowsTheRequestAsGiven) {
    // Each row maps a request's icon, button set and default index to the Qt icon, buttons and
    // default expected. The index counts in the listed button order: YesNoCancel with 1 gives No,
    // RetryCancel with 1 gives Cancel.
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        int defaultButton;
        QMessageBox::Icon expectedIcon;
        QList<QMessageBox::StandardButton> expectedButtons;
        QMessageBox::StandardButton expectedDefault;
    };
    const Case cases[] = {
        {MessageIcon::Error,
         MessageButtons::Ok,
         0,
         QMessageBox::Critical,
         {QMessageBox::Ok},
         QMessageBox::Ok},
        {MessageIcon::Question,
         MessageButtons::YesNo,
         0,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::Yes},
        {MessageIcon::Question,
         MessageButtons::YesNoCancel,
         1,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::No},
        {MessageIcon::Information,
         MessageButtons::Ok,
         0,
         QMessageBox::Information,
         {QMessageBox::Ok},
         QMessageBox::Ok},
        {MessageIcon::Error,
         MessageButtons::RetryCancel,
         1,
         QMessageBox::Critical,
         {QMessageBox::Retry, QMessageBox::Cancel},
         QMessageBox::Cancel},
        {MessageIcon::None, MessageButtons::Ok, 0, QMessageBox::NoIcon, {QMessageBox::Ok}, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        MessageBoxRequest request;
        // The CRLF pairs and the HTML tags check two rules at once: CRLF must become LF, and the
        // text must stay plain, so the tags show as typed.
        request.text = "First line\r\n\r\nThird line <b>as typed</b>";
        request.icon = c.icon;
        request.buttons = c.buttons;
        request.defaultButton = c.defaultButton;
        std::unique_ptr<QMessageBox> box = ui::BuildMessageBox(request);
        // No caption is set, so the title falls back to kProgramTitle.
        EXPECT_EQ(box->windowTitle().toStdString(), kProgramTitle);
        EXPECT_EQ(box->text(), QStringLiteral("First line\n\nThird line <b>as typed</b>"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), c.expectedIcon);
        QList<QMessageBox::StandardButton> buttons;
        for (QAbstractButton* button : box->buttons())
            buttons << box->standardButton(button);
        // Both lists are sorted because only the set of buttons is checked, not the order
        // box->buttons() returns.
        std::sort(buttons.begin(), buttons.end());
        QList<QMessageBox::StandardButton> expected = c.expectedButtons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.expectedDefault);
    }
}

TEST_F(FacilitiesTest, MessageBoxCaptionOwnerAndTaskModality) {
    QWidget owner;
    MessageBoxRequest request;
    request.caption = "Debug";
    request.text = "Error loading Icon";
    request.owner = &owner;
    // Task modality is expected to map to Qt::ApplicationModal; the foreground flag has no effect
    // checked here.
    request.flags = kMessageTaskModal | kMessageForeground;
    std::unique_ptr<QMessageBox> box = ui::BuildMessageBox(request);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Debug"));
    EXPECT_EQ(box->parentWidget(), &owner);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
}

TEST_F(FacilitiesTest, TheInstalledHandlerShowsAQMessageBoxAndReturnsTheClickedAnswer) {
    // With the handler installed, the platform-level ShowMessageBox goes through a real
    // QMessageBox, which ClickWhenShown then answers.
    ui::InstallQtFacilities();
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton click;
        MessageAnswer expected;
    };
    const Case cases[] = {
        {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        {MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {MessageButtons::RetryCancel, QMessageBox::Retry, MessageAnswer::Retry},
    };
    for (const Case& c : cases) {
        QString seen;
        // This must be queued before ShowMessageBox, which blocks until a button is clicked.
        ClickWhenShown(c.click, &seen);
        EXPECT_EQ(ShowMessageBox("Service is not active,\r\ndo you wish to activate the service?",
                                 MessageIcon::Question, c.buttons),
                  c.expected);
        EXPECT_EQ(seen, QStringLiteral("Service is not active,\ndo you wish to activate the service?"));
    }
}

// The brackets nest by count: only the outermost EndWaitCursor removes the override cursor, and
// the depth then returns to zero.
TEST_F(FacilitiesTest, WaitCursorNestsAndRestoresTheCursor) {
    ui::InstallQtFacilities();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    const int outer = BeginWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Each BeginWaitCursor returns a value that is handed back to its own EndWaitCursor.
    const int inner = BeginWaitCursor();
    EndWaitCursor(inner);
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the outer bracket still holds the cursor";
    EndWaitCursor(outer);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(WaitCursorDepth(), 0);
}

TEST_F(FacilitiesTest, WaitWindowShowsItsTextsAndClosesOnlyWhileItExists) {
    // A QPointer becomes null when the window is deleted, which lets the test see the deletion.
    QPointer<ui::WaitWindow> window = ui::OpenWaitWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The window is expected to be non-modal, so the caller keeps running while it is up.
    EXPECT_FALSE(window->isModal());
    // Without arguments the window shows the connection-test caption and text.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Test in Progress"));
    EXPECT_EQ(window->Text(), QStringLiteral("Connection test in progress.\n\nPlease be patient..."));
    // Escape must not end the window; only CloseWaitWindow or close() does.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
    EXPECT_TRUE(window->isVisible()) << "only closing ends the window";
    ui::CloseWaitWindow(window);
    // The pointer is null right after CloseWaitWindow, without any posted events being processed,
    // so the window is gone at once.
    EXPECT_FALSE(window);

    QPointer<ui::WaitWindow> second = ui::OpenWaitWindow(nullptr, "Please wait...", "Stopping Services...");
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Please wait..."));
    EXPECT_EQ(second->Text(), QStringLiteral("Stopping Services..."));
    QPointer<ui::WaitWindow> watcher = second;
    second->close(); // closed by someone else first
    // Delivering deferred deletes here lets a window that was closed from outside finish deleting
    // itself now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watcher) << "a closed wait window deletes itself";
    // The pointer passed here is already null, so CloseWaitWindow has to cope with a window that
    // no longer exists.
    ui::CloseWaitWindow(second); // must not touch the deleted window
}

TEST_F(FacilitiesTest, ManualOpensWithTheOpenerOnlyWhenItExists) {
    TempSite site;
    PlatformConfig config = GetPlatformConfig();
    // The manual is looked up in realProgramDir, here an empty temporary site.
    config.realProgramDir = site.Root();
    // An opener command that has its own arguments checks how it is split: on the space, with the
    // manual path added after it as one argument.
    config.openerCommand = "opener --new-window";
    SetPlatformConfig(config);
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> directories;
    // The hook stands in for starting a process: it records argv and the working directory and
    // reports success.
    SetProcessStartHook([&](const std::vector<std::string>& argv, const std::string& workingDir) {
        started.push_back(argv);
        directories.push_back(workingDir);
        return true;
    });

    // DetectManual both returns the result and sets the global HelpAvailable.
    EXPECT_FALSE(DetectManual());
    EXPECT_FALSE(HelpAvailable);
    OpenManual();
    EXPECT_TRUE(started.empty()) << "a missing manual opens nothing";

    // A file holding only a PDF header line is enough to count as the manual being present.
    std::ofstream(site.Root() + "TarvSMS Lite.pdf") << "%PDF-1.4\n";
    EXPECT_TRUE(DetectManual());
    EXPECT_TRUE(HelpAvailable);
    OpenManual();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{"opener", "--new-window", site.Root() + "TarvSMS Lite.pdf"}));
    EXPECT_EQ(directories[0], site.Root());
    // The hook and HelpAvailable are both global, so they are reset for later tests.
    SetProcessStartHook({});
    HelpAvailable = false;
}

} // namespace
} // namespace tarv
