// The MMS details window, offscreen: the header, the content objects and how View opens them.
#include "queues/pages/MmsDetailsDialog.h"
#include "ScriptedMessageBoxes.h"
#include "ViewerTestSupport.h"
#include "tests/support/TempTree.h"
#include "ui_DIALOG_MMSVIEW.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::ScriptedMessageBoxes;
using testing::StartRecorder;
using testing::TempTree;

class MmsDetailsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        // Makes View start the recorded `test-editor` and `test-opener` commands instead of real
        // programs.
        testing::UseTestCommands();
    }

    // Returns the content list's texts in row order.
    std::vector<std::string> Shown(MmsDetailsDialog& dialog) {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.Form().contentList->count(); ++i)
            items.push_back(dialog.Form().contentList->item(i)->text().toStdString());
        return items;
    }

    testing::SiteWithDataDir site_;
    TempTree store_;
};

TEST_F(MmsDetailsDialogTest, ShowsTheHeaderAndOpensTextSmilAndImageParts) {
    // Each content location is a backslash path relative to the store, then the MIME type with any
    // parameters; the body's charset parameter tests that parameters are dropped from the list.
    const std::string header = "From: +4479/TYPE=PLMN\r\nTo: +4470/TYPE=PLMN\r\nSubject: Holiday\r\n"
                               "X-TarvMMS-Content-Location: d\\M7\\body;text/plain;charset=utf-8\r\n"
                               "X-TarvMMS-Content-Location: d\\M7\\note.txt;text/plain\r\n"
                               "X-TarvMMS-Content-Location: d\\M7\\beach.jpg;image/jpeg\r\n"
                               "X-TarvMMS-Content-Location: d\\M7\\pres.smil;application/smil\r\n";
    const std::string path = store_.Write("d/M7.HDR", header);
    // Writes one file per location, so every part resolves to something that exists.
    for (const char* part : {"body", "note.txt", "beach.jpg", "pres.smil"})
        store_.Write(std::string("d/M7/") + part, "part");
    MmsDetailsDialog dialog(path, store_.Root());
    EXPECT_EQ(dialog.windowTitle(), "MMS Message Details");
    EXPECT_EQ(dialog.Form().headerText->toPlainText().toStdString(),
              QString::fromStdString(header).replace("\r\n", "\n").toStdString());
    EXPECT_TRUE(dialog.Form().headerText->isReadOnly());
    EXPECT_FALSE(dialog.Form().headerText->textCursor().hasSelection());
    // Each item shows the part's file name and its bare type; for the body, the `;charset=utf-8`
    // parameter does not appear.
    EXPECT_EQ(Shown(dialog),
              (std::vector<std::string>{"body (text/plain)", "note.txt (text/plain)",
                                        "beach.jpg (image/jpeg)", "pres.smil (application/smil)"}));
    // The first part is selected from the start, so View works without a click.
    EXPECT_EQ(dialog.Form().contentList->currentRow(), 0);

    StartRecorder starts;
    for (int row = 0; row < 4; ++row) {
        dialog.Form().contentList->setCurrentRow(row);
        dialog.Form().viewButton->click();
    }
    const std::string folder = store_.Root() + "d/M7/";
    const auto started = starts.Starts();
    ASSERT_EQ(started.size(), 4u);
    // The two text/plain parts open differently: `body`, which has no extension, goes to the
    // editor in a new window, while `note.txt` goes to the opener.
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{"test-editor", "--new-window", folder + "body"}));
    EXPECT_EQ(started[1].argv, (std::vector<std::string>{"test-opener", folder + "note.txt"}));
    // The opener runs in the part's own folder.
    EXPECT_EQ(started[1].workingDir, folder);
    EXPECT_EQ(started[2].argv, (std::vector<std::string>{"test-opener", folder + "beach.jpg"}));
    EXPECT_EQ(started[3].argv,
              (std::vector<std::string>{"test-editor", "--new-window", folder + "pres.smil"}));
}

TEST_F(MmsDetailsDialogTest, ALocationOutsideTheStoreIsRefusedAndNothingOpens) {
    TempTree outside;
    const std::string secret = outside.Write("secret.txt", "private");
    const std::string store = store_.MakeDirectory("MMS-IN") + "/";
    // One location climbs out of the store with `..\`, and the other is an absolute path into a
    // separate tree.
    const std::string path =
        store_.Write("MMS-IN/M1.HDR", "From: +1\r\n"
                                      "X-TarvMMS-Content-Location: ..\\secret.txt;text/plain\r\n"
                                      "X-TarvMMS-Content-Location: " +
                                          secret + ";image/jpeg\r\n");
    MmsDetailsDialog dialog(path, store);
    // Both parts are still listed; they are refused only when opened.
    ASSERT_EQ(dialog.Form().contentList->count(), 2);
    StartRecorder starts;
    ScriptedMessageBoxes boxes;
    for (int row = 0; row < 2; ++row) {
        dialog.Form().contentList->setCurrentRow(row);
        // The double-click signal is emitted directly, to test the same refusal on that path that
        // View gets.
        emit dialog.Form().contentList->itemDoubleClicked(dialog.Form().contentList->item(row));
    }
    EXPECT_TRUE(starts.Starts().empty());
    // Each refused part raises its own error box, and no program starts.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kContentOutsideStore, kContentOutsideStore}));
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
}

TEST_F(MmsDetailsDialogTest, AHeaderWithoutContentsAndAMissingHeader) {
    const std::string path = store_.Write("M2.HDR", "From: +1\r\nSubject: nothing attached\r\n");
    MmsDetailsDialog dialog(path, store_.Root());
    EXPECT_EQ(dialog.Form().contentList->count(), 0);
    StartRecorder starts;
    // With an empty list, View starts nothing.
    dialog.Form().viewButton->click();
    EXPECT_TRUE(starts.Starts().empty());
    dialog.Form().okButton->click();
    // OK accepts the dialog (1), and Cancel below rejects it (0).
    EXPECT_EQ(dialog.result(), 1);

    // A header file that does not exist leaves both the text and the list empty.
    MmsDetailsDialog missing(store_.Root() + "gone.HDR", store_.Root());
    EXPECT_TRUE(missing.Form().headerText->toPlainText().isEmpty());
    EXPECT_EQ(missing.Form().contentList->count(), 0);
    missing.Form().cancelButton->click();
    EXPECT_EQ(missing.result(), 0);
}

} // namespace
} // namespace tarv
