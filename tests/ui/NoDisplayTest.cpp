// The console started where nobody can see its windows: it renders them instead and says where.

#include "platform/Process.h"

#include "TempTree.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarv {
namespace {

TEST(NoDisplayTest, TheConsoleRendersItsWindowsIntoItsSiteAndEnds) {
    const testing::TempTree tree("nodisplay");
    const std::string& root = tree.Root();
    // A copy of the console is a site of its own: its data lands beside it.
    std::filesystem::copy_file(TARV_BIN_DIR "/tarvsms-console", root + "tarvsms-console");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const ProcessResult result = RunAndWait({root + "tarvsms-console"}, 180000);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished) << "the console waited for an operator nobody can see";
    EXPECT_EQ(result.exitCode, 0);
    for (const char* name : {"main-1-DIALOG_STATUS-Status.png", "main-8-DIALOG_DEBUGLOGS-Debug_Logs.png",
                             "wizard-1-DIALOG_WIZADDMODEM-Select_Modem.png", "WAITDLG.png"}) {
        const QImage image(QString::fromStdString(root + "data/screenshots/" + name));
        EXPECT_FALSE(image.isNull()) << name;
    }
}

} // namespace
} // namespace tarv
