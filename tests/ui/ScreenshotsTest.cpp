// The screenshot command renders every page of both sheets and every dialog to PNG files.

#include "platform/Process.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace tarv {
namespace {

// Runs the real screenshot program as a child process, writing into a fresh temporary tree, then
// loads each expected PNG. The test therefore passes only if the program wrote a readable image of
// plausible size for every name in the list.
TEST(ScreenshotsTest, RendersEveryPageOfBothSheetsAndEveryDialog) {
    const testing::TempTree tree("shots");
    // The output directory sits inside the temporary tree and is passed to the program as its only
    // argument, so the images go away with the tree.
    const std::string output = tree.Path("shots");
    // A real process on a loaded machine: allow it plenty of time.
    const ProcessResult result = RunAndWait({TARV_BIN_DIR "/tarvsms-screenshots", output}, 180000);
    // Started and finished are asserted before the exit code is checked. A process that never
    // started or ran past the timeout has no meaningful exit code and may have left a partial set
    // of files.
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);

    // Sheet pages are named by sheet, one-based position, template name and page title with spaces
    // turned to underscores, for example "main-7-DIALOG_TESTMSG-Test_Message". Standalone dialogs
    // carry the template name plus an optional variant title.
    const std::vector<std::string> expected = {
        "main-1-DIALOG_STATUS-Status.png",
        "main-2-DIALOG_MODEM-Modem.png",
        "main-3-DIALOG_SERVER-Server.png",
        "main-4-DIALOG_SMSUSERS-Users.png",
        "main-5-DIALOG_RECV-2-Way.png",
        "main-6-DIALOG_EMAIL-E-Mail.png",
        "main-7-DIALOG_TESTMSG-Test_Message.png",
        "main-8-DIALOG_DEBUGLOGS-Debug_Logs.png",
        "wizard-1-DIALOG_WIZADDMODEM-Select_Modem.png",
        "wizard-2-DIALOG_MODEM-Modem_Settings.png",
        "wizard-3-DIALOG_SERVER-Server_Settings.png",
        "wizard-4-DIALOG_WIZCOMPLETE-Configuration_Complete.png",
        "wizard-5-DIALOG_TESTMSG-Send_Test_Message.png",
        "DIALOG_EVENT.png",
        "WAITDLG.png",
        "DIALOG_SMSQ-Outbound_SMS_Queue.png",
        "DIALOG_SMSQ-Outbound_MMS_Queue.png",
        "DIALOG_SMSQ-Received_SMS_Messages.png",
        "DIALOG_SMSQ-Received_MMS_Messages.png",
        "DIALOG_MMSVIEW.png",
        "CHART-SMS_Sent.png",
        "MODEMTEST-Transcript.png",
        "EDIT_MAILBOX-SMS_Mailbox.png",
        "EDIT_MAILBOX-MMS_Mailbox.png",
        "AUTHEMAILSMS_DIALOG.png",
        "DIALOG_MM7-Standard_MM7.png",
        "DIALOG_MM7-PHP_Multipart_File_Upload.png",
        "DIALOG_USERINFO.png",
        "DIALOG_EDIT_KW.png",
        "DIALOG_RECV-Local_user_and_e-mail.png",
        "OPERATOR_CHOOSER.png",
        "wizard-network-1-DIALOG_WIZADDMODEM-Select_Modem.png",
        "wizard-network-2-DIALOG_MODEM-Modem_Settings.png",
    };
    for (const std::string& name : expected) {
        // Building a QImage from a path loads the file. A missing or undecodable file yields a
        // null image rather than an error, so the next check catches both cases.
        const QImage image(QString::fromStdString(output + "/" + name));
        EXPECT_FALSE(image.isNull()) << name;
        // The size floors reject blank or collapsed renders: each shot must be at least 101 by 51
        // pixels.
        EXPECT_GT(image.width(), 100) << name;
        EXPECT_GT(image.height(), 50) << name;
    }
}

} // namespace
} // namespace tarv
