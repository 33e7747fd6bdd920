#pragma once
// What the UI tests share: one offscreen QApplication for the test program, and a temporary site
// the platform configuration points at.

#include "config/Directories.h"
#include "platform/PlatformConfig.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarv::testing {

// The QApplication of the test program, made on first use; tests never need a display.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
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

// A temporary site: its own directory tree, INI paths and platform configuration; removed again.
class TemporarySite {
  public:
    TemporarySite() {
        char pattern[] = "/tmp/tarv-ui-XXXXXX";
        root_ = std::string(mkdtemp(pattern)) + "/";
        SetPlatformConfig(PlatformConfigForRoot(root_));
        const std::string data = GetPlatformConfig().programDataDir;
        std::filesystem::create_directories(data);
        SetIniPaths(data + "SMSGW.INI", data + "MMSC.INI");
    }
    ~TemporarySite() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    TemporarySite(const TemporarySite&) = delete;
    TemporarySite& operator=(const TemporarySite&) = delete;

    const std::string& Root() const { return root_; }

  private:
    std::string root_;
};

} // namespace tarv::testing
