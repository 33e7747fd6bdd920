// The runit backend: the run script it writes, the states it reads from runsv, and a service's
// whole life on a real runsvdir in the test's own tree.
#include "platform/RunitServiceManager.h"
#include "GatewaySite.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::WaitUntil;

constexpr int kSettleMs = 30000;

TEST(RunitTest, RunScriptExecsTheExecutableWithEveryCharacterTakenLiterally) {
    struct Case {
        std::string executable;
        std::string execLine;
    };
    const Case cases[] = {
        {"/opt/tarv/gwsvc", "exec '/opt/tarv/gwsvc'\n"},
        {"/opt/my dir/gwsvc", "exec '/opt/my dir/gwsvc'\n"},
        {"/opt/it's/gwsvc", "exec '/opt/it'\\''s/gwsvc'\n"},
        {"/opt/$HOME/`id`/gwsvc;rm -rf x", "exec '/opt/$HOME/`id`/gwsvc;rm -rf x'\n"},
    };
    for (const Case& c : cases) {
        std::string script = runit::RunScript(c.executable);
        EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << script;
        ASSERT_GE(script.size(), c.execLine.size());
        EXPECT_EQ(script.substr(script.size() - c.execLine.size()), c.execLine) << script;
    }
}

TEST(RunitTest, StatusRecordMapsOntoServiceStates) {
    struct Case {
        bool supervised;
        std::uint8_t want;
        std::uint8_t runState; // 0 down, 1 run, 2 finish
        ServiceState state;
    };
    const Case cases[] = {
        {true, 'u', 1, ServiceState::Running},
        {true, 'd', 1, ServiceState::StopPending},
        {true, 'u', 0, ServiceState::StartPending},
        {true, 'd', 0, ServiceState::Stopped},
        {true, 'u', 2, ServiceState::StartPending},
        {true, 'd', 2, ServiceState::StopPending},
        // Without a live runsv the record is history: the service is not running.
        {false, 'u', 1, ServiceState::Stopped},
    };
    for (const Case& c : cases) {
        std::uint8_t record[runit::kStatusRecordSize] = {};
        record[17] = c.want;
        record[19] = c.runState;
        EXPECT_EQ(runit::StateFromStatus(record, sizeof record, c.supervised), c.state)
            << c.supervised << ' ' << c.want << ' ' << int(c.runState);
    }
    std::uint8_t shortRecord[10] = {};
    EXPECT_EQ(runit::StateFromStatus(shortRecord, sizeof shortRecord, true), ServiceState::Stopped);
}

class RunitServiceTest : public ::testing::Test {
  protected:
    ServiceState StateOf(ServiceManagerSession& session, const char* name) {
        ServiceState state = ServiceState::Stopped;
        std::unique_ptr<Service> service = session.OpenService(name);
        if (!service || !service->QueryState(state))
            ADD_FAILURE() << "cannot query " << name;
        return state;
    }

    GatewaySite site{GatewaySite::Options{}};
    std::unique_ptr<ServiceManager> manager = MakeRunitServiceManager(site.ServiceDir());
};

TEST_F(RunitServiceTest, AServiceLivesFromCreationToDeletion) {
    // A program in a directory whose name a shell would misread.
    ASSERT_EQ(::mkdir((site.Root() + "odd dir").c_str(), 0755), 0);
    std::string odd = site.Root() + "odd dir/it's $HOME `true`/";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    std::string marker = site.Root() + "started";
    testing::WriteFile(odd + "service", "#!/bin/sh\necho $$ > '" + marker + "'\nexec sleep 300\n");
    ::chmod((odd + "service").c_str(), 0755);

    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Access(), ManagerAccess::Full);
    std::unique_ptr<Service> service =
        session->CreateService("Probe", {odd + "service", "Probe Service", StartType::Demand});
    ASSERT_TRUE(service) << session->LastError().Text();
    EXPECT_FALSE(session->CreateService("Probe", {odd + "service", "again", StartType::Auto}));
    EXPECT_EQ(session->LastError().code, EEXIST);

    // Demand start: supervised, but down until asked.
    ASSERT_TRUE(service->Start()) << service->LastError().Text();
    EXPECT_TRUE(WaitUntil([&] { return StateOf(*session, "Probe") == ServiceState::Running; }, kSettleMs));
    EXPECT_TRUE(WaitUntil([&] { return !testing::ReadFile(marker).empty(); }, kSettleMs));
    EXPECT_FALSE(service->Start());
    EXPECT_EQ(service->LastError().code, kServiceAlreadyRunning);

    // A read-only session sees the state but changes nothing.
    std::unique_ptr<ServiceManagerSession> reader = manager->Open(ManagerAccess::ReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_EQ(StateOf(*reader, "Probe"), ServiceState::Running);
    EXPECT_FALSE(reader->OpenService("Probe")->SendStop());
    EXPECT_FALSE(reader->CreateService("Other", {odd + "service", "Other", StartType::Auto}));
    EXPECT_EQ(reader->LastError().code, EACCES);

    ASSERT_TRUE(service->SendStop());
    EXPECT_TRUE(WaitUntil([&] { return StateOf(*session, "Probe") == ServiceState::Stopped; }, kSettleMs));

    ASSERT_TRUE(service->ChangeConfig({odd + "service", "Renamed Probe", StartType::Auto}));
    EXPECT_EQ(testing::ReadFile(site.ServiceDir() + "Probe/displayname"), "Renamed Probe\n");
    EXPECT_FALSE(testing::IsFile(site.ServiceDir() + "Probe/down"));

    ASSERT_TRUE(service->Delete());
    EXPECT_FALSE(session->OpenService("Probe"));
    EXPECT_FALSE(testing::IsDirectory(site.ServiceDir() + "Probe"));
    // Nothing of the service is left once its runsv has ended.
    EXPECT_TRUE(WaitUntil(
        [&] {
            manager->Open(ManagerAccess::Full);
            return testing::ListDirectory(site.ServiceDir()) ==
                   std::vector<std::string>{".runsvdir.lock", ".runsvdir.pid"};
        },
        kSettleMs));
}

TEST_F(RunitServiceTest, OneSupervisorPerServiceDirectory) {
    ASSERT_EQ(::mkdir(site.ServiceDir().c_str(), 0755), 0);
    OsError error;
    pid_t first = runit::EnsureSupervisor(site.ServiceDir(), error);
    ASSERT_GT(first, 0) << error.Text();
    EXPECT_EQ(runit::EnsureSupervisor(site.ServiceDir(), error), first);

    // Without the record (a supervisor the system's init started) it is still found.
    ::unlink((site.ServiceDir() + ".runsvdir.pid").c_str());
    EXPECT_EQ(runit::FindSupervisor(site.ServiceDir()), first);
    EXPECT_EQ(runit::EnsureSupervisor(site.ServiceDir(), error), first);

    // Another directory is not this one's.
    std::string other = site.Root() + "other-services/";
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    EXPECT_EQ(runit::FindSupervisor(other), 0);
}

TEST_F(RunitServiceTest, AFailedReconfigurationTellsItsOwnFailure) {
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);
    // A service of the tree's own, so that no supervisor is involved.
    ASSERT_EQ(::mkdir((site.ServiceDir() + "Probe").c_str(), 0755), 0);
    std::unique_ptr<Service> service = session->OpenService("Probe");
    ASSERT_TRUE(service);
    // An earlier failure: nobody supervises the service.
    EXPECT_FALSE(service->SendStop());
    ASSERT_EQ(service->LastError().Text(), OsError({"supervise/control", ENOENT}).Text());

    // A directory where the run script goes: the new script cannot be renamed into place.
    ASSERT_EQ(::mkdir((site.ServiceDir() + "Probe/run").c_str(), 0755), 0);
    EXPECT_FALSE(service->ChangeConfig({"/bin/true", "Probe", StartType::Auto}));
    EXPECT_EQ(service->LastError().Text(), OsError({"rename", EISDIR}).Text());
}

TEST_F(RunitServiceTest, AFailedCreationTellsTheCallThatFailedAndLeavesNothing) {
    std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
    ASSERT_TRUE(session);
    // In a child whose files may not grow past a few bytes: the display name fits, the run script
    // does not, and its write fails for real with EFBIG.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{32, 32};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0)
            ::_exit(10);
        std::string said = session->CreateService("Probe", {"/bin/true", "Probe", StartType::Demand})
                               ? "created"
                               : session->LastError().Text();
        ::_exit(::write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 11);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, OsError({"write", EFBIG}).Text());
    EXPECT_EQ(testing::ListDirectory(site.ServiceDir()), std::vector<std::string>{});
}

} // namespace
} // namespace tarv
