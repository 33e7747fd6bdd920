// The elevated repeat for real: the console runs as an unprivileged user against a service
// directory it cannot write, and the elevation command is a script that hands its command line
// to this test, which runs it as root (as pkexec would after asking) and records it.
#include "GatewaySite.h"
#include "services/ServiceController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace tarv {
namespace {

using ::testing::ElementsAre;
using testing::GatewaySite;
using ::testing::IsEmpty;
using testing::WaitUntil;

// Passed to setpriv as both user and group id, so the console runs without root's rights and
// cannot change the root-owned service directory.
constexpr const char kUnprivilegedUser[] = "65534";
constexpr int kComeUpMs = 30000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs the elevation script's requests as root, one at a time, and records each command line.
class ElevationBroker {
  public:
    // The request directory must be world-writable so the unprivileged console's script can drop
    // files in it; chmod follows mkdir because the process umask can strip bits from the mode
    // mkdir is given.
    explicit ElevationBroker(GatewaySite& site) : site_(site), dir_(site.Root() + "elevation/") {
        ::mkdir(dir_.c_str(), 0777);
        ::chmod(dir_.c_str(), 0777);
        // The script writes its arguments one per line to a .tmp file and renames it, so Serve
        // never reads a half-written request. It exits 127 if the request cannot be written. It
        // then polls for done.<its pid> every 0.1 s and gives up with 126 after 1500 polls, about
        // 150 s. Otherwise it exits with the number the broker wrote.
        std::string script =
            "#!/bin/sh\n"
            "# Hands the command line to the test, which runs it as root, and waits for it.\n"
            "dir='" +
            dir_ +
            "'\n"
            "printf '%s\\n' \"$@\" > \"$dir/request.$$.tmp\" && mv \"$dir/request.$$.tmp\" "
            "\"$dir/request.$$\" || exit 127\n"
            "i=0\n"
            "while [ ! -e \"$dir/done.$$\" ]; do sleep 0.1; i=$((i+1)); [ $i -gt 1500 ] && exit 126; "
            "done\n"
            "exit \"$(cat \"$dir/done.$$\")\"\n";
        testing::WriteFile(site.Root() + "elevate", script);
        ::chmod((site.Root() + "elevate").c_str(), 0755);
        // The thread starts only after the script exists and after stop_, mutex_ and requests_
        // have been initialised, since Serve uses all of them.
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ ends Serve's loop only after its current batch, so a request that is still
    // running delays the join.
    ~ElevationBroker() {
        stop_ = true;
        thread_.join();
    }

    // Returns a copy taken under the lock, because Serve appends from its own thread.
    std::vector<std::vector<std::string>> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stop_) {
            std::vector<std::string> names;
            if (DIR* dir = ::opendir(dir_.c_str())) {
                while (dirent* entry = ::readdir(dir)) {
                    std::string name = entry->d_name;
                    // Takes only finished requests: request.<pid>, never the request.<pid>.tmp
                    // still being written.
                    if (name.rfind("request.", 0) == 0 && name.find(".tmp") == std::string::npos)
                        names.push_back(name);
                }
                ::closedir(dir);
            }
            for (const std::string& name : names) {
                std::istringstream lines(testing::ReadFile(dir_ + name));
                std::vector<std::string> argv;
                for (std::string line; std::getline(lines, line);)
                    argv.push_back(line);
                ::unlink((dir_ + name).c_str());
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Recorded before the run, so Requests shows a command line even while it is
                    // still executing.
                    requests_.push_back(argv);
                }
                // Runs with this process's rights; the exit code is handed back to the waiting
                // script.
                testing::ProgramRun run = site_.Run(argv);
                // substr(8) drops "request.", so request.1234 is answered by done.1234, the file
                // that the script with pid 1234 polls for.
                testing::WriteFile(dir_ + "done." + name.substr(8), std::to_string(run.exitCode) + "\n");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    GatewaySite& site_;
    std::string dir_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::vector<std::string>> requests_;
    std::thread thread_;
};

// Sets the real and effective user and group to kUnprivilegedUser and clears supplementary groups
// before running program with its one argument.
std::vector<std::string> Unprivileged(const std::string& program, const std::string& argument) {
    return {"/usr/bin/setpriv",
            std::string("--reuid=") + kUnprivilegedUser,
            std::string("--regid=") + kUnprivilegedUser,
            "--clear-groups",
            "--",
            program,
            argument};
}

TEST(ElevationTest, AnUnprivilegedConsoleRepeatsTheActionElevatedWithExactlyOneSwitch) {
    GatewaySite::Options options;
    options.elevateCommand = "elevate";
    options.extraExecutables = {"tarv-interactive-driver"};
    GatewaySite site(options);
    // The service directory belongs to root: the unprivileged console may look but not change.
    ASSERT_EQ(::mkdir(site.ServiceDir().c_str(), 0755), 0);
    // Built before any console run, so the elevate script is already in place.
    ElevationBroker broker(site);
    const std::string driver = site.Root() + "tarv-interactive-driver";

    // From the command line nothing is ever elevated: the rights are reported.
    testing::ProgramRun refused = site.Run(Unprivileged(site.Root() + "tarvsms-console", "-INSTALLSERVICE"));
    EXPECT_TRUE(Contains(refused.output, "Administrator rights are required for service installation.\n"))
        << refused.output;
    EXPECT_TRUE(Contains(refused.output, "Service installation failed!")) << refused.output;
    // The command-line refusal never invoked the elevation script.
    EXPECT_THAT(broker.Requests(), IsEmpty());
    EXPECT_FALSE(IsSmsServiceInstalled());

    testing::ProgramRun install = site.Run(Unprivileged(driver, "--interactive-install"));
    EXPECT_TRUE(Contains(install.output, "the system will ask you to confirm")) << install.output;
    EXPECT_TRUE(Contains(install.output, "installed: 1")) << install.output;
    // The interactive install repeats itself elevated exactly once, with the driver and the single
    // switch /INSTALLSERVICE.
    EXPECT_THAT(broker.Requests(), ElementsAre(ElementsAre(driver, "/INSTALLSERVICE")));
    EXPECT_TRUE(IsSmsServiceInstalled());
    EXPECT_TRUE(IsMmscServiceInstalled());
    EXPECT_TRUE(WaitUntil([&] { return site.StatusBlockExists("Global\\TARV_SMSGW_ShMem"); }, kComeUpMs));

    testing::ProgramRun stop = site.Run(Unprivileged(driver, "--interactive-stop"));
    // The stop reached the broker as a second, separate request.
    ASSERT_EQ(broker.Requests().size(), 2u);
    EXPECT_THAT(broker.Requests()[1], ElementsAre(driver, "/STOPSERVICE"));
    EXPECT_FALSE(IsSmsServiceActive());
    EXPECT_FALSE(IsMmscServiceActive());
    EXPECT_FALSE(Contains(stop.output, "required for service installation or modification.\nbox"))
        << stop.output;
}

} // namespace
} // namespace tarv
