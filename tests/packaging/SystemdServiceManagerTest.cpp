// The systemd backend: the unit files it writes, the states it reads, and what it asks of systemd
// through systemctl, recorded by a stand-in systemctl that answers from files of the test.
#include "platform/SystemdServiceManager.h"
#include "ScriptedMessageBoxes.h"
#include "TempTree.h"
#include "platform/PlatformConfig.h"
#include "platform/ServiceManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::IsFile;
using testing::ReadFile;
using testing::TempTree;
using testing::WriteFile;

// Each case pairs an executable path with the exact ExecStart line the unit must hold. Traced
// through the third case, "%" becomes "%%" and "$" becomes "$$", so systemd reads them literally;
// in the fourth, each quote gains a backslash and the backslash doubles, keeping the whole path
// one quoted word.
TEST(SystemdUnitTest, UnitFileRunsTheExecutableAsOneLiteralWord) {
    struct Case {
        std::string executable;
        std::string execLine;
    };
    const Case cases[] = {
        {"/usr/lib/tarvsms/gwsvc", "ExecStart=\"/usr/lib/tarvsms/gwsvc\"\n"},
        {"/opt/my dir/gwsvc", "ExecStart=\"/opt/my dir/gwsvc\"\n"},
        // Specifiers and variables would be expanded by systemd; quotes and backslashes would end
        // or escape the word.
        {"/opt/100%/$HOME/gwsvc", "ExecStart=\"/opt/100%%/$$HOME/gwsvc\"\n"},
        {"/opt/say \"hi\"\\gwsvc", "ExecStart=\"/opt/say \\\"hi\\\"\\\\gwsvc\"\n"},
    };
    for (const Case& c : cases) {
        std::string unit = systemd::UnitFile({c.executable, "TarvSMS SMS Gateway", StartType::Auto});
        // The needle begins with "\n", so the ExecStart line must start a line of its own rather
        // than appear inside another.
        EXPECT_NE(unit.find("\n" + c.execLine), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nDescription=TarvSMS SMS Gateway\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos) << unit;
    }
    // Descriptions get the same specifier escaping: "100% up" is written as "100%% up".
    EXPECT_NE(systemd::UnitFile({"/x/gwsvc", "100% up", StartType::Auto}).find("Description=100%% up\n"),
              std::string::npos);
    // A line break would start a unit line of its own choosing.
    EXPECT_EQ(systemd::UnitFile({"/x/gwsvc\nExecStartPre=/bin/evil", "d", StartType::Auto}), "");
    // A line break is refused in the description as well as in the executable, and the refusal is
    // an empty string rather than a unit.
    EXPECT_EQ(systemd::UnitFile({"/x/gwsvc", "name\n[Service]", StartType::Auto}), "");
    // An empty executable path is refused the same way.
    EXPECT_EQ(systemd::UnitFile({"", "name", StartType::Auto}), "");
}

// StateFromProperties takes systemd's LoadState and ActiveState. "reloading" counts as Running and
// "failed" as Stopped. Any load state but "loaded" gives Stopped even while active, and an empty
// ActiveState gives Stopped.
TEST(SystemdUnitTest, UnitStatesMapOntoServiceStates) {
    struct Case {
        const char* load;
        const char* active;
        ServiceState state;
    };
    const Case cases[] = {
        {"loaded", "active", ServiceState::Running},
        {"loaded", "reloading", ServiceState::Running},
        {"loaded", "activating", ServiceState::StartPending},
        {"loaded", "deactivating", ServiceState::StopPending},
        {"loaded", "inactive", ServiceState::Stopped},
        {"loaded", "failed", ServiceState::Stopped},
        {"not-found", "active", ServiceState::Stopped},
        {"loaded", "", ServiceState::Stopped},
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemd::StateFromProperties(c.load, c.active), c.state) << c.load << ' ' << c.active;
}

TEST(SystemdUnitTest, ServiceNamesAreUnitNames) {
    EXPECT_TRUE(systemd::IsValidServiceName("TarvSMS"));
    EXPECT_TRUE(systemd::IsValidServiceName("Tarv_MMSC-2"));
    // Refused: empty names, a leading dot, slashes, parent references, spaces and semicolons.
    for (const char* name : {"", ".hidden", "a/b", "../x", "with space", "a;b"})
        EXPECT_FALSE(systemd::IsValidServiceName(name)) << name;
}

// IsInit(path) is true only for an existing directory. The TempTree root is one; an absent path or
// a regular file gives false.
TEST(SystemdUnitTest, InitIsTheMarkerDirectory) {
    TempTree dir;
    EXPECT_TRUE(systemd::IsInit(dir.Root()));
    EXPECT_FALSE(systemd::IsInit(dir.Root() + "absent"));
    WriteFile(dir.Root() + "file", "");
    EXPECT_FALSE(systemd::IsInit(dir.Root() + "file"));
}

// A systemctl of the test's own: each call is one line in calls.log; "show" answers from the file
// "state"; a verb listed in the file "fail" exits 1.
class RecordingSystemctl {
  public:
    // The unit directory is created first, because CreateService writes its unit files there.
    RecordingSystemctl() {
        ::mkdir(UnitDir().c_str(), 0755);
        // The script finds its own files through dirname of $0, so it works from any temporary
        // directory. grep -qx makes the whole first argument (the verb) match a whole line of
        // "fail". A failing verb is logged before it exits 1.
        WriteFile(dir_.Root() + "systemctl",
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "echo \"$*\" >> \"$here/calls.log\"\n"
                  "if grep -qx \"$1\" \"$here/fail\" 2>/dev/null; then exit 1; fi\n"
                  "if [ \"$1\" = show ]; then cat \"$here/state\"; fi\n"
                  "exit 0\n");
        ::chmod((dir_.Root() + "systemctl").c_str(), 0755);
        // Starts out "inactive", so a Start issued without further setup goes on to call "start".
        SetActiveState("inactive");
    }

    std::string Command() const { return dir_.Root() + "systemctl"; }
    std::string UnitDir() const { return dir_.Root() + "units/"; }
    void SetActiveState(const std::string& state) {
        // LoadState is always "loaded"; only ActiveState varies between calls.
        WriteFile(dir_.Root() + "state", "LoadState=loaded\nActiveState=" + state + "\n");
    }
    // The file is overwritten, so only the most recently named verb fails.
    void Fail(const std::string& verb) { WriteFile(dir_.Root() + "fail", verb + "\n"); }
    // The calls since the last TakeCalls.
    std::vector<std::string> TakeCalls() {
        std::string text = ReadFile(dir_.Root() + "calls.log");
        ::unlink((dir_.Root() + "calls.log").c_str());
        std::vector<std::string> calls;
        std::size_t start = 0;
        while (start < text.size()) {
            // echo ends every logged line with a newline, so each search finds one, and the last
            // line leaves start equal to the text's size.
            std::size_t end = text.find('\n', start);
            calls.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return calls;
    }

  private:
    TempTree dir_;
};

using Calls = std::vector<std::string>;

TEST(SystemdServiceManagerTest, ServiceLifeGoesThroughSystemctl) {
    RecordingSystemctl systemctl;
    std::unique_ptr<ServiceManager> manager =
        MakeSystemdServiceManager(systemctl.UnitDir(), systemctl.Command());
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);

    // No unit file exists yet, so the service cannot be opened and the error is ENOENT.
    EXPECT_FALSE(session->OpenService("TarvSMS"));
    EXPECT_EQ(session->LastError().code, ENOENT);

    std::unique_ptr<Service> service =
        session->CreateService("TarvSMS", {"/usr/lib/tarvsms/gwsvc", "TarvSMS SMS Gateway", StartType::Auto});
    ASSERT_TRUE(service);
    std::string unitPath = systemctl.UnitDir() + "TarvSMS.service";
    EXPECT_EQ(ReadFile(unitPath),
              systemd::UnitFile({"/usr/lib/tarvsms/gwsvc", "TarvSMS SMS Gateway", StartType::Auto}));
    struct stat st {};
    ASSERT_EQ(::stat(unitPath.c_str(), &st), 0);
    // The unit is written with mode 0644, whatever the umask might otherwise have given.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Creation reloads systemd before enabling, so the new unit is known when enable runs. An Auto
    // start type means enable.
    EXPECT_EQ(systemctl.TakeCalls(), (Calls{"daemon-reload", "enable TarvSMS.service"}));

    // A second creation of an installed service is refused without asking systemd.
    EXPECT_FALSE(session->CreateService("TarvSMS", {"/x", "y", StartType::Auto}));
    // EEXIST is decided from the unit file already present, so systemctl records no call.
    EXPECT_EQ(session->LastError().code, EEXIST);
    EXPECT_TRUE(systemctl.TakeCalls().empty());

    ASSERT_TRUE((service = session->OpenService("TarvSMS")));
    const std::pair<const char*, ServiceState> states[] = {{"activating", ServiceState::StartPending},
                                                           {"active", ServiceState::Running},
                                                           {"deactivating", ServiceState::StopPending},
                                                           {"failed", ServiceState::Stopped}};
    for (auto [active, expected] : states) {
        systemctl.SetActiveState(active);
        // The state is preset to Running each round, so the "failed" case proves that QueryState
        // writes Stopped.
        ServiceState state = ServiceState::Running;
        EXPECT_TRUE(service->QueryState(state));
        EXPECT_EQ(state, expected) << active;
    }
    // All four queries log the same line, so checking the first one is enough.
    EXPECT_EQ(systemctl.TakeCalls().front(), "show --property=LoadState,ActiveState TarvSMS.service");

    systemctl.SetActiveState("inactive");
    // Start first queries the state, and only an inactive unit gets a non-blocking start.
    EXPECT_TRUE(service->Start());
    EXPECT_EQ(systemctl.TakeCalls(), (Calls{"show --property=LoadState,ActiveState TarvSMS.service",
                                            "start --no-block TarvSMS.service"}));
    systemctl.SetActiveState("active");
    // With the unit active, Start refuses with kServiceAlreadyRunning. The show call it made is
    // then discarded.
    EXPECT_FALSE(service->Start());
    EXPECT_EQ(service->LastError().code, kServiceAlreadyRunning);
    systemctl.TakeCalls();

    // SendStop asks for no state first: one non-blocking stop.
    EXPECT_TRUE(service->SendStop());
    EXPECT_EQ(systemctl.TakeCalls(), (Calls{"stop --no-block TarvSMS.service"}));

    // The unit is rewritten with the new executable. The Demand start type turns into "disable",
    // issued after the reload.
    EXPECT_TRUE(service->ChangeConfig({"/opt/other/gwsvc", "TarvSMS SMS Gateway", StartType::Demand}));
    EXPECT_NE(ReadFile(unitPath).find("ExecStart=\"/opt/other/gwsvc\"\n"), std::string::npos);
    EXPECT_EQ(systemctl.TakeCalls(), (Calls{"daemon-reload", "disable TarvSMS.service"}));

    EXPECT_TRUE(service->Delete());
    EXPECT_FALSE(IsFile(unitPath));
    // "disable --now" both stops and disables the unit. The reload follows the file's removal, and
    // reset-failed drops any failed state systemd kept for it.
    EXPECT_EQ(systemctl.TakeCalls(),
              (Calls{"disable --now TarvSMS.service", "daemon-reload", "reset-failed TarvSMS.service"}));
    EXPECT_FALSE(session->OpenService("TarvSMS"));
}

TEST(SystemdServiceManagerTest, FailuresAreReportedWithTheCallAndLeaveNoUnitBehind) {
    RecordingSystemctl systemctl;
    std::unique_ptr<ServiceManager> manager =
        MakeSystemdServiceManager(systemctl.UnitDir(), systemctl.Command());
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);

    // enable fails after the unit file has been written. The error names that call, and the file
    // is removed again.
    systemctl.Fail("enable");
    EXPECT_FALSE(
        session->CreateService("TarvMMSC", {"/usr/lib/tarvsms/mmscsvc", "TarvSMS MMSC", StartType::Auto}));
    EXPECT_STREQ(session->LastError().call, "systemctl enable");
    EXPECT_FALSE(IsFile(systemctl.UnitDir() + "TarvMMSC.service"));

    // A unit line smuggled in through the path is refused before anything is written.
    systemctl.TakeCalls();
    // Refused with EINVAL before systemctl is called or any file is written.
    EXPECT_FALSE(session->CreateService("TarvMMSC", {"/x\nExecStartPre=/bin/sh", "MMSC", StartType::Auto}));
    EXPECT_EQ(session->LastError().code, EINVAL);
    EXPECT_FALSE(IsFile(systemctl.UnitDir() + "TarvMMSC.service"));

    systemctl.Fail("stop");
    // A hand-written unit file is enough for OpenService to succeed.
    WriteFile(systemctl.UnitDir() + "TarvMMSC.service", "[Unit]\n");
    std::unique_ptr<Service> service = session->OpenService("TarvMMSC");
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->SendStop());
    EXPECT_STREQ(service->LastError().call, "systemctl stop");

    // The systemctl program missing altogether.
    std::unique_ptr<ServiceManager> missing =
        MakeSystemdServiceManager(systemctl.UnitDir(), systemctl.UnitDir() + "no-such-systemctl");
    // OpenService succeeds without systemctl, since the unit file exists. Only QueryState needs
    // the program.
    std::unique_ptr<Service> unreachable = missing->Open(ManagerAccess::Full)->OpenService("TarvMMSC");
    ASSERT_TRUE(unreachable);
    ServiceState state = ServiceState::Running;
    EXPECT_FALSE(unreachable->QueryState(state));
    // A failed query still leaves the state at Stopped instead of the preset Running.
    EXPECT_EQ(state, ServiceState::Stopped);
    EXPECT_EQ(unreachable->LastError().code, ENOENT);
}

TEST(SystemdServiceManagerTest, AFailedReconfigurationTellsTheCallThatFailed) {
    RecordingSystemctl systemctl;
    std::unique_ptr<ServiceManager> manager =
        MakeSystemdServiceManager(systemctl.UnitDir(), systemctl.Command());
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);
    std::string unitPath = systemctl.UnitDir() + "TarvSMS.service";
    WriteFile(unitPath, "[Unit]\n");
    std::unique_ptr<Service> service = session->OpenService("TarvSMS");
    ASSERT_TRUE(service);
    // A failed stop is recorded first, so the checks below show that ChangeConfig replaces
    // LastError with its own failing step.
    systemctl.Fail("stop");
    EXPECT_FALSE(service->SendStop());
    ASSERT_STREQ(service->LastError().call, "systemctl stop");

    // A directory in the unit file's place: the new unit cannot be renamed over it.
    ASSERT_EQ(::unlink(unitPath.c_str()), 0);
    // Writing the new unit ends in a rename onto this path, which fails with EISDIR.
    ASSERT_EQ(::mkdir(unitPath.c_str(), 0755), 0);
    systemctl.TakeCalls();
    EXPECT_FALSE(service->ChangeConfig({"/opt/other/gwsvc", "TarvSMS SMS Gateway", StartType::Auto}));
    EXPECT_STREQ(service->LastError().call, "rename");
    EXPECT_EQ(service->LastError().code, EISDIR);
    // No reload or enable is attempted once writing the unit has failed.
    EXPECT_TRUE(systemctl.TakeCalls().empty());
}

TEST(SystemdServiceManagerTest, ReadOnlySessionsChangeNothing) {
    RecordingSystemctl systemctl;
    std::unique_ptr<ServiceManager> manager =
        MakeSystemdServiceManager(systemctl.UnitDir(), systemctl.Command());
    WriteFile(systemctl.UnitDir() + "TarvSMS.service", "[Unit]\n");
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::ReadOnly);
    ASSERT_TRUE(session);
    std::unique_ptr<Service> service = session->OpenService("TarvSMS");
    ASSERT_TRUE(service);
    // Every changing call fails. The last one, ChangeConfig, reports EACCES.
    EXPECT_FALSE(service->Start());
    EXPECT_FALSE(service->SendStop());
    EXPECT_FALSE(service->Delete());
    EXPECT_FALSE(service->ChangeConfig({"/x", "y", StartType::Auto}));
    EXPECT_EQ(service->LastError().code, EACCES);
    EXPECT_FALSE(session->CreateService("TarvMMSC", {"/x", "y", StartType::Auto}));
    // Not even the state query that Start makes on a full session reaches systemctl, and the unit
    // file is unchanged.
    EXPECT_TRUE(systemctl.TakeCalls().empty());
    EXPECT_EQ(ReadFile(systemctl.UnitDir() + "TarvSMS.service"), "[Unit]\n");

    // Full access needs a unit directory this process may write.
    std::unique_ptr<ServiceManager> nowhere =
        MakeSystemdServiceManager(systemctl.UnitDir() + "absent/", systemctl.Command());
    // Full access fails when the unit directory does not exist.
    EXPECT_FALSE(nowhere->Open(ManagerAccess::Full));
}

TEST(SystemdServiceManagerTest, ChoosingSystemdWhereItIsNotTheInitSaysSo) {
    if (systemd::IsInit())
        GTEST_SKIP() << "systemd is this machine's init; the refusal cannot be seen here";
    TempTree dir;
    WriteFile(dir.Root() + "tarvsms.conf", "[Services]\nManager=systemd\nDirectory=/etc/systemd/system/\n");
    // The global configuration is restored before any ASSERT, which returns early and would
    // otherwise leave systemd chosen for later tests.
    PlatformConfig saved = GetPlatformConfig();
    SetPlatformConfig(LoadPlatformConfig(dir.Root(), dir.Root() + "tarvsms.conf"));
    testing::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(SystemServiceManager().Open(ManagerAccess::ReadOnly));
    // Two refused opens produce a single message box.
    EXPECT_FALSE(SystemServiceManager().Open(ManagerAccess::Full));
    SetPlatformConfig(saved);
    // Told once, with the file that chose systemd.
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // The text names the configuration file that chose systemd.
    EXPECT_EQ(boxes.Texts()[0], systemd::NotInitText(dir.Root() + "tarvsms.conf"));
    EXPECT_NE(boxes.Texts()[0].find("systemd is not this machine's init"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
}

// On a machine whose init is systemd, a real unit of the test's own runs and stops.
TEST(SystemdLiveTest, RealUnitStartsAndStops) {
    if (!systemd::IsInit())
        GTEST_SKIP() << "systemd is not this machine's init (no " << systemd::kBootedMarker
                     << "); the live systemd test runs only where it is";
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing system units takes root";
    // /run/systemd/system/ is systemd's runtime unit directory, which is emptied at reboot.
    std::unique_ptr<ServiceManager> manager = MakeSystemdServiceManager("/run/systemd/system/", "systemctl");
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);
    // The process id in the name keeps runs on one machine from sharing a unit.
    std::string name = "tarvsms-live-test-" + std::to_string(::getpid());
    std::unique_ptr<Service> service =
        session->CreateService(name, {"/bin/true", "live test", StartType::Demand});
    ASSERT_TRUE(service);
    // true ends at once and successfully; the unit then reads as stopped.
    EXPECT_TRUE(service->Start());
    ServiceState state = ServiceState::Running;
    // The loop polls every 100 ms for at most 10 s. It stops early once a query fails or the unit
    // reads Stopped; a query that never succeeds leaves the preset Running, and the check below
    // fails.
    for (int i = 0; i < 100 && service->QueryState(state) && state != ServiceState::Stopped; ++i)
        ::usleep(100000);
    EXPECT_EQ(state, ServiceState::Stopped);
    EXPECT_TRUE(service->Delete());
}

} // namespace
} // namespace tarv
