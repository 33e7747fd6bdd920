#pragma once
// The base of the tests that drive windows offscreen: one QApplication for the test program, a
// temporary site the platform configuration and INI paths point into (its program-data directory
// made, as start-up makes it), scripted message boxes and the sheet-wide state reset around each
// test. Link tarv_test_gui.
//
//   class ServerPageTest : public testing::GuiTest {};
//   TEST_F(ServerPageTest, ...) { boxes_.Expect(MessageAnswer::No); ... site_.DataDir() ... }

#include "ScriptedMessageBoxes.h"
#include "TempSite.h"
#include "platform/ui/SheetState.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tarv::testing {

// The QApplication of the test program, made on first use; tests never need a display.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tarv_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Runs what was posted to the event queue (posted button presses and wizard buttons).
inline void ProcessPostedEvents() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class GuiTest : public ::testing::Test {
  protected:
    GuiTest() {
        TestApplication();
        ResetSheetState();
    }
    ~GuiTest() override { ResetSheetState(); }

    SiteWithDataDir site_;
    ScriptedMessageBoxes boxes_;
};

} // namespace tarv::testing
