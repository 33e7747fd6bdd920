#pragma once
// The site the screenshots are taken against: a data tree of its own with a configured modem and
// the gateway's usual settings, and, when the gateway simulator is built beside the tool, the two
// simulated services installed under runit as the console installs them, so that every page
// shows what an operator would see.

#include <string>

namespace tarv::screenshots {

class ScreenshotSite {
  public:
    // Creates the tree below root (ending in "/") and points the platform configuration at it.
    explicit ScreenshotSite(const std::string& root);
    // Removes the services again and ends the supervisor the site started.
    ~ScreenshotSite();
    ScreenshotSite(const ScreenshotSite&) = delete;
    ScreenshotSite& operator=(const ScreenshotSite&) = delete;

    // Installs and starts the simulated services; false (and the site goes on without them) when
    // the simulator or runit is missing or the services do not start.
    bool StartServices();

  private:
    void WriteSampleStatistics();
    void WriteSampleTranscript();
    std::string root_;
    bool servicesInstalled_ = false;
    int supervisor_ = 0; // the runsvdir this site started, 0 when none
};

} // namespace tarv::screenshots
