// The console's Debian package as the build made it: checked by lintian, its files where the FHS
// puts them, its desktop entry, polkit actions and generated units valid, and installed, run and
// removed on this machine.
#include "GatewaySite.h"
#include "platform/SystemdServiceManager.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::ProgramRun;
using testing::ReadFile;
using testing::TempTree;
using testing::WaitUntil;
using testing::WriteFile;

constexpr const char kPackage[] = TARV_PACKAGE_FILE;
constexpr const char kPackageName[] = "tarvsms-console";
constexpr const char kInstalledConf[] = "/etc/tarvsms/tarvsms.conf";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool ProgramAvailable(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
        if (::access((std::string(dir) + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs a program of the machine and collects what it prints (standard output and error).
class Tools {
  public:
    ProgramRun Run(const std::vector<std::string>& argv, int timeoutMs = 300000) {
        return testing::RunProgram(argv, dir_.Root() + "run-" + std::to_string(runs_++) + ".out", timeoutMs);
    }
    const std::string& Dir() const { return dir_.Root(); }

  private:
    TempTree dir_;
    unsigned runs_ = 0;
};

bool PackageInstalled(Tools& tools) {
    ProgramRun run = tools.Run({"dpkg-query", "-W", "-f=${db:Status-Status}", kPackageName});
    return run.exitCode == 0 && run.output.find("installed") != std::string::npos &&
           run.output.find("not-installed") == std::string::npos;
}

// The paths the package holds, from its data archive ("./usr/bin/x" -> "/usr/bin/x"), with
// directories ending in "/".
std::vector<std::string> PackagePaths(Tools& tools) {
    ProgramRun run = tools.Run({"dpkg-deb", "--fsys-tarfile", kPackage});
    std::string tarFile = tools.Dir() + "data.tar";
    WriteFile(tarFile, run.output);
    ProgramRun list = tools.Run({"tar", "-tf", tarFile});
    std::vector<std::string> paths;
    for (std::string line : Lines(list.output)) {
        if (line.rfind("./", 0) == 0)
            line.erase(0, 1);
        if (!line.empty() && line != "/")
            paths.push_back(line);
    }
    return paths;
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(kPackage, R_OK) != 0)
            GTEST_SKIP() << "no package at " << kPackage << " (this build does not make it)";
    }
    Tools tools_;
};

TEST_F(PackageTest, LintianFindsNoErrors) {
    if (!ProgramAvailable("lintian"))
        GTEST_SKIP() << "lintian is not installed";
    ProgramRun run = tools_.Run({"lintian", "--allow-root", "--no-tag-display-limit", kPackage});
    std::vector<std::string> errors;
    for (const std::string& line : Lines(run.output))
        if (line.rfind("E: ", 0) == 0)
            errors.push_back(line);
    EXPECT_TRUE(errors.empty()) << run.output;
    EXPECT_NE(run.exitCode, -1) << "lintian did not finish";
}

TEST_F(PackageTest, FilesLieWhereTheFhsPutsThem) {
    std::vector<std::string> paths = PackagePaths(tools_);
    ASSERT_FALSE(paths.empty());
    const char* allowed[] = {"/usr/", "/usr/bin/",     "/usr/lib/", "/usr/lib/tarvsms/", "/usr/share/",
                             "/etc/", "/etc/tarvsms/", "/var/",     "/var/lib/",         "/var/lib/tarvsms/"};
    const char* allowedPrefixes[] = {
        "/usr/lib/tarvsms/",    "/usr/share/applications/",        "/usr/share/icons/",
        "/usr/share/polkit-1/", "/usr/share/doc/tarvsms-console/", "/etc/tarvsms/",
        "/usr/share/man/"};
    for (const std::string& path : paths) {
        bool ok = std::find_if(std::begin(allowed), std::end(allowed),
                               [&](const char* a) { return path == a; }) != std::end(allowed);
        for (const char* prefix : allowedPrefixes) {
            // The prefixes themselves and the directories leading to them.
            ok = ok || path.rfind(prefix, 0) == 0 ||
                 (path.back() == '/' && std::string(prefix).rfind(path, 0) == 0);
        }
        ok = ok || path == "/usr/bin/tarvsms-console";
        EXPECT_TRUE(ok) << "unexpected path in the package: " << path;
    }
    std::set<std::string> held(paths.begin(), paths.end());
    for (const char* expected :
         {"/usr/bin/tarvsms-console", "/usr/lib/tarvsms/tarvsms-console", "/usr/lib/tarvsms/libtlslink.so",
          "/usr/lib/tarvsms/libwaplink.so", "/usr/lib/tarvsms/TarvSMS Lite.pdf", "/etc/tarvsms/tarvsms.conf",
          "/usr/share/applications/tarvsms-console.desktop",
          "/usr/share/icons/hicolor/64x64/apps/tarvsms-console.png",
          "/usr/share/polkit-1/actions/org.tarvsms.console.policy",
          "/usr/share/doc/tarvsms-console/copyright", "/usr/share/doc/tarvsms-console/changelog.gz",
          "/usr/share/man/man1/tarvsms-console.1.gz", "/var/lib/tarvsms/"})
        EXPECT_EQ(held.count(expected), 1u) << "missing from the package: " << expected;
    // The simulated services are the testbed's, never the package's.
    for (const std::string& path : paths)
        for (const char* simulator : {"gwsvc", "mmscsvc", "fwconfig", "modemsim", "phonesim"})
            EXPECT_EQ(path.find(simulator), std::string::npos) << path;

    ProgramRun conffiles = tools_.Run({"dpkg-deb", "-I", kPackage, "conffiles"});
    EXPECT_EQ(conffiles.output, "/etc/tarvsms/tarvsms.conf\n");
    // The dependencies come from the shared libraries the console really needs.
    ProgramRun depends = tools_.Run({"dpkg-deb", "-f", kPackage, "Depends"});
    for (const char* library : {"libc6", "libqt6widgets6", "libssl3", "libsqlite3-0", "libstdc++6"})
        EXPECT_NE(depends.output.find(library), std::string::npos) << depends.output;
    // The installed configuration chooses the systemd backend.
    std::string conf = ReadFile(std::string(TARV_SOURCE_DIR) + "/packaging/tarvsms.conf");
    EXPECT_NE(conf.find("\nManager=systemd\n"), std::string::npos);
    EXPECT_NE(conf.find("\nProgramData=/var/lib/tarvsms/\n"), std::string::npos);
}

TEST(PackageFilesTest, DesktopEntryAndPolkitActionsAreValid) {
    Tools tools;
    const std::string dir = std::string(TARV_SOURCE_DIR) + "/packaging/";
    if (!ProgramAvailable("desktop-file-validate") || !ProgramAvailable("xmllint"))
        GTEST_SKIP() << "desktop-file-validate or xmllint is not installed";
    ProgramRun desktop = tools.Run({"desktop-file-validate", dir + "tarvsms-console.desktop"});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "");

    std::string policy = dir + "org.tarvsms.console.policy";
    ProgramRun wellFormed = tools.Run({"xmllint", "--noout", "--nonet", policy});
    EXPECT_EQ(wellFormed.exitCode, 0) << wellFormed.output;
    // One action per switch the console elevates with, each for the console's own executable.
    for (const char* argument : {"/INSTALLSERVICE", "/REMOVESERVICE", "/STARTSERVICE", "/STOPSERVICE",
                                 "/RESTARTSERVICE", "/MODEMTEST"}) {
        std::string action =
            "//action[annotate[@key='org.freedesktop.policykit.exec.argv1']='" + std::string(argument) + "']";
        ProgramRun path = tools.Run(
            {"xmllint", "--nonet", "--xpath",
             "string(" + action + "/annotate[@key='org.freedesktop.policykit.exec.path'])", policy});
        EXPECT_EQ(Trimmed(path.output), "/usr/lib/tarvsms/tarvsms-console") << argument;
        ProgramRun message =
            tools.Run({"xmllint", "--nonet", "--xpath", "string(" + action + "/message)", policy});
        EXPECT_NE(message.output.find("Authentication is required to"), std::string::npos) << argument;
    }
    ProgramRun count = tools.Run({"xmllint", "--nonet", "--xpath", "count(//action)", policy});
    EXPECT_EQ(Trimmed(count.output), "6");
}

TEST(PackageFilesTest, GeneratedUnitsPassSystemdVerification) {
    if (!ProgramAvailable("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed";
    Tools tools;
    const std::pair<const char*, const char*> services[] = {{"TarvSMS", "gwsvc"}, {"TarvMMSC", "mmscsvc"}};
    for (auto [name, program] : services) {
        std::string unit = tools.Dir() + name + ".service";
        WriteFile(unit,
                  systemd::UnitFile({std::string(TARV_BIN_DIR) + "/" + program, name, StartType::Auto}));
        ProgramRun verify = tools.Run({"systemd-analyze", "verify", "--man=no", unit});
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
        EXPECT_EQ(verify.output.find(name), std::string::npos) << verify.output;
    }
}

// Installs the package on this machine, runs the installed console against the simulated
// services, removes and purges it, and checks that nothing of it is left. Runs alone: while it is
// installed, /etc/tarvsms/tarvsms.conf is every build-tree program's fallback configuration.
TEST_F(PackageTest, InstallsRunsAndRemovesCleanly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package takes root";
    if (!site::RunitAvailable())
        GTEST_SKIP() << "runit is not installed";
    // Two suites on one machine take turns: the package and its configuration are machine-wide.
    int lock = ::open("/tmp/tarvsms-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    ASSERT_TRUE(WaitUntil([&] { return ::flock(lock, LOCK_EX | LOCK_NB) == 0; }, 900000))
        << "another suite held the package test's lock for 15 minutes";
    if (PackageInstalled(tools_))
        GTEST_SKIP() << "tarvsms-console is installed on this machine already; the test leaves it alone";
    if (::access(kInstalledConf, F_OK) == 0)
        GTEST_SKIP() << kInstalledConf << " exists without the package; the test leaves it alone";

    // The gateway's service programs lie beside the console; for this test the simulators of the
    // build tree stand there, and go again before the package is removed.
    const char* simulators[] = {"gwsvc", "mmscsvc", "fwconfig"};
    auto removeSimulators = [&] {
        for (const char* name : simulators)
            ::unlink((std::string("/usr/lib/tarvsms/") + name).c_str());
    };
    struct Purge {
        Tools& tools;
        std::function<void()> removeSimulators;
        ~Purge() {
            removeSimulators();
            tools.Run({"dpkg", "--purge", kPackageName});
        }
    } purge{tools_, removeSimulators};

    // Twice in a row: the second is a reinstallation over the first.
    for (int round = 0; round < 2; ++round) {
        ProgramRun install = tools_.Run({"dpkg", "-i", kPackage});
        ASSERT_EQ(install.exitCode, 0) << install.output;
    }
    ProgramRun listed = tools_.Run({"dpkg-query", "-L", kPackageName});
    std::vector<std::string> files;
    for (const std::string& path : Lines(listed.output)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            files.push_back(path);
    }
    EXPECT_GE(files.size(), 8u) << listed.output;
    // The gateway's group owns its data tree, and new files there inherit it.
    ProgramRun group = tools_.Run({"stat", "-c", "%G %a", "/var/lib/tarvsms"});
    EXPECT_EQ(Trimmed(group.output), "tarvsms 2775");

    {
        // The installed console against a site of simulated services, chosen through the installed
        // configuration (a changed conffile, as an administrator would change it).
        GatewaySite site({});
        std::string conf = ReadFile(site.Root() + "tarvsms.conf");
        std::size_t directories = conf.find("[Directories]\n");
        ASSERT_NE(directories, std::string::npos);
        conf.insert(directories + 14, "RealProgram=" + site.Root() + "\n");
        WriteFile(kInstalledConf, conf);
        for (const char* name : simulators)
            ASSERT_TRUE(site::PlaceProgram(std::string(TARV_BIN_DIR) + "/" + name,
                                           std::string("/usr/lib/tarvsms/") + name));

        ProgramRun installServices = site.Run({"/usr/bin/tarvsms-console", "-INSTALLSERVICE", "-QUIET"});
        EXPECT_EQ(installServices.exitCode, 0) << installServices.output;
        ASSERT_EQ(ReadFile(kInstalledConf), conf);
        // Each simulator makes its status block once it runs.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return site.StatusBlockExists("Global\\TARV_SMSGW_ShMem") &&
                       site.StatusBlockExists("Global\\TARV_MMSC_ShMem");
            },
            60000))
            << "the services did not come up under runit: " << installServices.output << "\n"
            << ReadFile(kInstalledConf);
        EXPECT_NE(ReadFile(site.ServiceDir() + "TarvSMS/run").find("'/usr/lib/tarvsms/gwsvc'"),
                  std::string::npos);

        ProgramRun removeServices = site.Run({"/usr/bin/tarvsms-console", "-REMOVESERVICE", "-QUIET"});
        EXPECT_EQ(removeServices.exitCode, 0) << removeServices.output;
        EXPECT_FALSE(testing::IsDirectory(site.ServiceDir() + "TarvSMS"));
    }
    removeSimulators();

    ProgramRun remove = tools_.Run({"dpkg", "-r", kPackageName});
    ASSERT_EQ(remove.exitCode, 0) << remove.output;
    // Removed: the conffile stays, as Debian's policy keeps it until the purge.
    for (const std::string& path : files) {
        if (path == kInstalledConf)
            continue;
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "left after removal: " << path;
    }
    EXPECT_EQ(::access(kInstalledConf, F_OK), 0);

    ProgramRun purgeRun = tools_.Run({"dpkg", "--purge", kPackageName});
    ASSERT_EQ(purgeRun.exitCode, 0) << purgeRun.output;
    for (const std::string& path : files)
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "left after purge: " << path;
    for (const char* dir :
         {"/etc/tarvsms", "/usr/lib/tarvsms", "/var/lib/tarvsms", "/usr/share/doc/tarvsms-console"})
        EXPECT_NE(::access(dir, F_OK), 0) << "left after purge: " << dir;
    EXPECT_FALSE(PackageInstalled(tools_));
}

} // namespace
} // namespace tarv
