/*
 * Tests of AcctLib, each run against a fresh TempSite. They cover the directory getters and their
 * creation on first use, the wake mechanism within one process and across processes (including a
 * socket file left behind), and group access set by SetTarvSMSTrustees. They also check how a
 * copied executable finds a tarvsms.conf beside itself, using a printing program run through
 * popen.
 */
#include "libs/acct/AcctLib.h"

#include "TempSite.h"
#include "platform/PlatformConfig.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::IsDirectory;

class AcctTest : public ::testing::Test {
  protected:
    testing::TempSite site_{"acct"};
    // Declared after site_ because members are initialised in declaration order; in the other
    // order, Root would be called on an unconstructed site_.
    const std::string root_ = site_.Root();
};

TEST_F(AcctTest, DirectoriesEndInSlashAndAreCreatedOnFirstUse) {
    // Checked before any getter runs, because the getters create the directories.
    EXPECT_FALSE(IsDirectory(root_ + "data"));
    EXPECT_EQ(GetProgramDataDirectory(), root_ + "data/");
    EXPECT_EQ(GetPrivateDataDirectory(), root_ + "data/private/");
    EXPECT_EQ(GetRealProgramDirectory(), root_);
    EXPECT_TRUE(IsDirectory(root_ + "data/private"));
}

TEST_F(AcctTest, WakeReachesTheListenerOfThatConnectionOnly) {
    WakeListener modem, other;
    ASSERT_TRUE(modem.Open("SMSOut", "COM3: Wavecom"));
    ASSERT_TRUE(other.Open("VASPOut", "tarvsmslite"));
    // The path is data/wake/<kind>-<name>, and the colon in the name becomes a hyphen.
    EXPECT_EQ(WakeSocketPath("SMSOut", "COM3: Wavecom"), root_ + "data/wake/SMSOut-COM3- Wavecom");

    EXPECT_FALSE(modem.Wait(0));
    SetEventForInterface("SMSOut", "COM3: Wavecom");
    SetEventForInterface("SMSOut", "COM3: Wavecom");
    EXPECT_TRUE(modem.Wait(10000));
    EXPECT_FALSE(modem.Wait(0)); // both wakes were consumed by one wait
    EXPECT_FALSE(other.Wait(0));

    // A second listener for a live one's connection is refused.
    WakeListener second;
    EXPECT_FALSE(second.Open("SMSOut", "COM3: Wavecom"));

    modem.Close();
    struct stat st {};
    // Close removes the socket file.
    EXPECT_NE(::stat(WakeSocketPath("SMSOut", "COM3: Wavecom").c_str(), &st), 0);
    // Nobody listens: no error, nothing blocks.
    SetEventForInterface("SMSOut", "COM3: Wavecom");
    SetEventForInterface("SMSOut", "never-bound");
}

TEST_F(AcctTest, WakeWorksForNamesTooLongForASocketPathAndAcrossProcesses) {
    std::string longName(200, 'm');
    std::string path = WakeSocketPath("SMSOut", longName);
    // A 200-character name does not fit a socket path, so for it the path begins with '@' instead
    // of the data directory.
    ASSERT_EQ(path[0], '@');
    WakeListener listener;
    ASSERT_TRUE(listener.Open("SMSOut", longName));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetEventForInterface("SMSOut", longName);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(listener.Wait(10000));
}

TEST_F(AcctTest, WakeListenerTakesOverASocketFileLeftBehind) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A listener that ends without closing leaves its socket file.
        auto* leaked = new WakeListener;
        ::_exit(leaked->Open("SMSOut", "Modem") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    WakeListener listener;
    ASSERT_TRUE(listener.Open("SMSOut", "Modem"));
    SetEventForInterface("SMSOut", "Modem");
    EXPECT_TRUE(listener.Wait(10000));
}

TEST_F(AcctTest, TrusteesGiveTheServiceGroupWriteAccessWithoutFollowingLinks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's group to another group needs root";
    group* daemonGroup = ::getgrnam("daemon");
    ASSERT_NE(daemonGroup, nullptr);
    gid_t gid = daemonGroup->gr_gid;

    std::string tree = root_ + "tree";
    std::string outside = root_ + "outside.txt";
    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/sub").c_str(), 0700);
    std::ofstream(tree + "/sub/file.ini") << "x";
    ::chmod((tree + "/sub/file.ini").c_str(), 0600);
    std::ofstream(outside) << "x";
    ::chmod(outside.c_str(), 0600);
    ::symlink(outside.c_str(), (tree + "/link").c_str());

    // Without a configured group nothing changes.
    SetTarvSMSTrustees(tree);
    struct stat st {};
    ::stat((tree + "/sub/file.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    PlatformConfig config = PlatformConfigForRoot(root_);
    config.serviceGroup = "daemon";
    SetPlatformConfig(config);
    SetTarvSMSTrustees(tree);
    // The empty entry checks the tree directory itself.
    for (const char* entry : {"", "/sub", "/sub/file.ini"}) {
        ASSERT_EQ(::stat((tree + entry).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, gid) << entry;
        EXPECT_TRUE(st.st_mode & S_IWGRP) << entry;
    }
    // st still holds file.ini from the loop's last pass; owner read access is kept.
    EXPECT_TRUE(st.st_mode & S_IRUSR);
    ::stat((tree + "/sub").c_str(), &st);
    // The set-group-ID bit on a directory makes files created in it take the directory's group.
    EXPECT_TRUE(st.st_mode & S_ISGID);
    ::stat(outside.c_str(), &st);
    // The symlink's target was not followed: its group stays root's (the test runs as root) and
    // its mode stays 0600.
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Runs the printing program copied into dir and returns its "name=value" lines.
std::map<std::string, std::string> RunPrinter(const std::string& dir) {
    std::string program = dir + "tarv_print_platform";
    // The printer is copied into dir so that it looks for its configuration beside the copy.
    std::system(("cp '" TARV_BIN_DIR "/tarv_print_platform' '" + program + "'").c_str());
    std::map<std::string, std::string> values;
    FILE* out = ::popen(("'" + program + "'").c_str(), "r");
    char line[1024];
    // If popen failed, out is null and the map comes back empty.
    while (out && std::fgets(line, sizeof line, out)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::size_t eq = text.find('=');
        // Lines without '=' are skipped; the value is everything after the first '='.
        if (eq != std::string::npos)
            values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    if (out)
        ::pclose(out);
    return values;
}

TEST_F(AcctTest, ExecutableFindsItsOwnConfigurationOrThePortableDefault) {
    struct stat st {};
    // A system-wide file would change what the printer reports, so the test cannot check the
    // defaults.
    if (::stat("/etc/tarvsms/tarvsms.conf", &st) == 0)
        GTEST_SKIP() << "a system-wide configuration is installed on this machine";

    std::string portable = root_ + "portable/";
    ::mkdir(portable.c_str(), 0755);
    auto defaults = RunPrinter(portable);
    // With no tarvsms.conf beside the program, confFile is empty and both data directories lie
    // beside the executable.
    EXPECT_EQ(defaults["confFile"], "");
    EXPECT_EQ(defaults["ProgramData"], portable + "data/");
    EXPECT_EQ(defaults["PrivateData"], portable + "data/private/");
    EXPECT_EQ(defaults["RealProgram"], portable);
    EXPECT_TRUE(IsDirectory(portable + "data/private"));

    std::string site = root_ + "site/";
    ::mkdir(site.c_str(), 0755);
    // Mixes CRLF, LF and bare CR line endings, spaces around '=', a quoted value and a trailing
    // blank. The expectations below require these to be trimmed, a slash appended, and relative
    // paths resolved beside the executable.
    std::ofstream(site + "tarvsms.conf")
        << "; test site\r\n"
        << "[Directories]\r\n"
        << "ProgramData=" << root_ << "gw\r\n"
        << "PrivateData = gw-private/ \r\n" // relative: beside the executable
        << "[Services]\nGroup=tarvsms\n"
        << "[Commands]\rEditor=\"/usr/bin/editor\"\r"
        << "[ComPorts]\r\nCOM1=/dev/ttyUSB0\r\nCOM2=/dev/ttyS1\r\n";
    auto configured = RunPrinter(site);
    EXPECT_EQ(configured["confFile"], site + "tarvsms.conf");
    EXPECT_EQ(configured["ProgramData"], root_ + "gw/");
    EXPECT_EQ(configured["PrivateData"], site + "gw-private/");
    EXPECT_EQ(configured["RealProgram"], site);
    EXPECT_EQ(configured["Group"], "tarvsms");
    EXPECT_EQ(configured["Editor"], "/usr/bin/editor");
    EXPECT_EQ(configured["ComPort:COM1"], "/dev/ttyUSB0");
    EXPECT_EQ(configured["ComPort:COM2"], "/dev/ttyS1");
    EXPECT_TRUE(IsDirectory(site + "gw-private"));
}

} // namespace
} // namespace tarv
