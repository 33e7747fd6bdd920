// Counter files, modem error files, event-log entries and the test controls of the simulator.
#include "testbed/gwsim/MonitorModules.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "platform/EventLog.h"
#include "queues/MessageFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv::gwsim {
namespace {

// One four-byte count per day slot, so a counter file holds 366 × 4 = 1464 bytes whatever the
// length of the year.
constexpr std::size_t kCounterDays = 366;
constexpr std::size_t kCounterBytes = kCounterDays * 4;
constexpr std::size_t kCommandValueCapacity = 4096;
constexpr const char kCommandSection[] = "Command";
constexpr const char kCommandExtension[] = ".cmd";
constexpr mode_t kDirectoryMode = 0775;
// Days of a 365-day year before each month, indexed by tm_mon: March (index 2) starts after 59
// days.
constexpr unsigned kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Any role other than Sms takes the MMSC name, here and in ServiceDisplayName; this name becomes a
// directory segment in ControlDirectory.
const char* RoleName(Role role) {
    return role == Role::Sms ? "sms" : "mmsc";
}

const char* ServiceDisplayName(Role role) {
    return role == Role::Sms ? "Tarv SMS Gateway Lite Edition" : "Tarv MMS Gateway Lite Edition";
}

// Matches the five names case-insensitively; any other text, an empty Type included, becomes
// Information rather than failing the command.
EventType ParseEventType(const std::string& text) {
    struct Name {
        const char* text;
        EventType type;
    } names[] = {{"Error", EventType::Error},
                 {"Warning", EventType::Warning},
                 {"Information", EventType::Information},
                 {"AuditSuccess", EventType::AuditSuccess},
                 {"AuditFailure", EventType::AuditFailure}};
    for (const Name& n : names)
        if (strcasecmp(text.c_str(), n.text) == 0)
            return n.type;
    return EventType::Information;
}

// Reports the service's start and stop to the event log, as the gateway's services do.
class EventModule : public Module {
  public:
    const char* Name() const override { return "event log"; }
    bool Start(Context& context) override {
        ReportEvent(EventType::Information, kEventSource,
                    {std::string(ServiceDisplayName(context.role)) + " service started."});
        return true;
    }
    void Stop(Context& context) override {
        ReportEvent(EventType::Information, kEventSource,
                    {std::string(ServiceDisplayName(context.role)) + " service stopped."});
    }
};

// Start makes the role's control directory; each Tick then carries out and deletes the command
// files found there.
class TestControlModule : public Module {
  public:
    const char* Name() const override { return "test controls"; }
    bool Start(Context& context) override {
        directory_ = ControlDirectory(context.role);
        MakeDirectories(directory_, kDirectoryMode);
        return true;
    }
    void Tick(Context&) override { CarryCommandFiles(directory_, Carry); }

  private:
    // An unknown or missing Action does nothing, and CarryCommandFiles still deletes the file
    // afterwards. A Count with no Counter reaches AddToCounter with an empty name, which refuses
    // it.
    static void Carry(const std::string& file) {
        std::string action = CommandValue(file, "Action");
        if (strcasecmp(action.c_str(), "Count") == 0) {
            // The amount is narrowed to 32 bits, so only its low 32 bits are added.
            unsigned long amount = ParseDecimal(CommandValue(file, "Amount", "1"));
            AddToCounterToday(CommandValue(file, "Counter"), static_cast<std::uint32_t>(amount));
        } else if (strcasecmp(action.c_str(), "ModemError") == 0) {
            std::string modem = CommandValue(file, "Modem");
            // Without a modem name there is no error file to name, so the command is dropped.
            if (modem.empty())
                return;
            // An empty Text removes the error file instead of writing an empty one.
            SetErrorFile(ErrorFileName(modem, ErrorSource::Connection), CommandValue(file, "Text"));
        } else if (strcasecmp(action.c_str(), "Event") == 0) {
            ReportEvent(ParseEventType(CommandValue(file, "Type", "Information")),
                        CommandValue(file, "Source", kEventSource), {CommandValue(file, "Text")});
        }
    }

    std::string directory_;
};

} // namespace

std::string ControlDirectory(Role role) {
    return GetProgramDataDirectory() + "gwsim/" + RoleName(role) + "/";
}

bool SendCommand(Role role, const std::string& body) {
    return DropCommandFile(ControlDirectory(role), body);
}

bool DropCommandFile(const std::string& directory, const std::string& body) {
    // The sequence keeps names distinct when one process drops several commands within the same
    // second.
    static std::atomic<unsigned> sequence{0};
    if (!MakeDirectories(directory, kDirectoryMode))
        return false;
    char name[96];
    // Seconds, process id and sequence are zero-padded to fixed widths, so for the commands of one
    // process the name order that CarryCommandFiles follows is the order in which they were
    // dropped.
    std::snprintf(name, sizeof name, "%010lld-%06d-%06u", static_cast<long long>(std::time(nullptr)),
                  static_cast<int>(::getpid()), sequence++);
    return ReplaceFileAtomically(directory + name + kCommandExtension,
                                 std::string("[") + kCommandSection + "]\n" + body + "\n");
}

void CarryCommandFiles(const std::string& directory, const std::function<void(const std::string&)>& carry) {
    // Names are gathered and sorted before any is carried out, so the order does not depend on
    // readdir, and files dropped meanwhile wait for the next call.
    std::vector<std::string> commands;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // Only names longer than the four-character extension count, so a file named just
            // ".cmd" is passed over.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, kCommandExtension) == 0)
                commands.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(commands.begin(), commands.end());
    for (const std::string& name : commands) {
        std::string path = directory + name;
        // Each file is deleted after its command has been carried out, whatever the command did.
        carry(path);
        ::unlink(path.c_str());
    }
}

std::string CommandValue(const std::string& file, const char* key, const char* fallback) {
    return ReadProfileString(file, kCommandSection, key, fallback, kCommandValueCapacity);
}

void SetErrorFile(const std::string& fileName, const std::string& text) {
    std::string path = GetPrivateDataDirectory() + fileName;
    if (text.empty())
        ::unlink(path.c_str());
    else
        ReplaceFileAtomically(path, text);
}

bool AddToCounter(const std::string& privateDataDir, std::string_view name, int year, unsigned dayOfYear,
                  std::uint32_t amount) {
    // Refuses a day outside 1..366 and an empty name before touching the disk; the STATS directory
    // is made on each call.
    if (dayOfYear < 1 || dayOfYear > kCounterDays || name.empty())
        return false;
    std::string dir = privateDataDir + "STATS/";
    MakeDirectories(dir, kDirectoryMode);
    std::string path = dir + std::string(name) + "-" + std::to_string(year) + ".CTR";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0)
        return false;
    // Two simulators (or a test) may count into one file; the lock keeps each update whole.
    ::flock(fd, LOCK_EX);
    bool ok = true;
    struct stat st {};
    // A new or short file is extended with zeros to the full 1464 bytes, so every day's slot
    // exists before it is read.
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < kCounterBytes)
        ok = ::ftruncate(fd, static_cast<off_t>(kCounterBytes)) == 0;
    // A day beyond what the file holds reads as zero.
    std::uint8_t bytes[4] = {};
    // Day n sits at byte 4 × (n − 1): day 32 is at offset 124.
    std::uint64_t offset = 4 * static_cast<std::uint64_t>(dayOfYear - 1);
    if (ok) {
        ReadFullyAt(fd, bytes, sizeof bytes, offset);
        // The count is stored little-endian: the bytes 01 02 00 00 read as 513.
        std::uint32_t count =
            static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        // On overflow the sum wraps modulo 2^32, as unsigned arithmetic does.
        count += amount;
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
        ok = WriteFullyAt(fd, bytes, sizeof bytes, offset);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

bool AddToCounterToday(std::string_view name, std::uint32_t amount) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    int year = local.tm_year + 1900;
    // The day of the year is the day of the month plus the days before the month, and one more
    // from March on in a year divisible by four: 1 March then gives 1 + 59 + 1 = 61.
    unsigned day = static_cast<unsigned>(local.tm_mday) + kDaysBeforeMonth[local.tm_mon];
    if (year % 4 == 0 && local.tm_mon >= 2)
        ++day;
    return AddToCounter(GetPrivateDataDirectory(), name, year, day, amount);
}

std::unique_ptr<Module> MakeEventModule() {
    return std::make_unique<EventModule>();
}
std::unique_ptr<Module> MakeTestControlModule() {
    return std::make_unique<TestControlModule>();
}

} // namespace tarv::gwsim
