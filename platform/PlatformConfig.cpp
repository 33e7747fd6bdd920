/*
 * Builds the process's PlatformConfig from a configuration file, read section by section through
 * ReadProfileString and ReadProfileSection. Each value the file leaves empty is filled with a
 * default laid out below the executable's directory. GetPlatformConfig loads the configuration
 * once under a mutex, preferring the file beside the executable over the system-wide one.
 * SetPlatformConfig swaps in a copy and keeps the replaced object in retired. Relative directory
 * values are made absolute against the executable's directory and, unless empty, end in a slash.
 */
#include "platform/PlatformConfig.h"

#include "config/Profile.h"

#include <climits>
#include <cstdlib>
#include <grp.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr std::size_t kConfValueCapacity = 4096;
constexpr std::size_t kConfSectionCapacity = 65536;
// A shared-memory name holds the prefix and a block name; the prefix is kept short.
constexpr std::size_t kSharedMemoryPrefixCapacity = 64;
constexpr const char kConfFileName[] = "tarvsms.conf";
constexpr const char kSystemConfFile[] = "/etc/tarvsms/tarvsms.conf";

std::mutex configMutex;
std::unique_ptr<PlatformConfig> current;
// Configurations replaced by SetPlatformConfig stay alive: a caller on another thread may still
// hold a reference from GetPlatformConfig.
std::vector<std::unique_ptr<PlatformConfig>> retired;

// An empty string stays empty, so an unset directory never turns into the root "/".
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// A directory written relative in the configuration lies relative to the executable's directory,
// never to the directory the program happens to be started from.
std::string DirectoryValue(const std::string& value, const std::string& executableDir) {
    // Absolute and empty values pass through. For example, "spool" with executableDir "/opt/t/"
    // becomes "/opt/t/spool/", and "/var/t" becomes "/var/t/".
    if (value.empty() || value.front() == '/')
        return WithSlash(value);
    return WithSlash(executableDir + value);
}

std::string Read(const std::string& file, const char* section, const char* key, const std::string& fallback) {
    if (file.empty())
        return fallback;
    // A missing key reads as the empty default, and so does a key set to an empty value; both give
    // fallback, so the file cannot clear a setting to empty.
    std::string value = ReadProfileString(file, section, key, "", kConfValueCapacity);
    return value.empty() ? fallback : value;
}

std::vector<std::pair<std::string, std::string>> ReadPairs(const std::string& file, const char* section) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (file.empty())
        return pairs;
    // The section text is split at NUL characters, each piece one key=value entry; for example
    // "COM1=/dev/ttyS0\0COM2=/dev/ttyS1\0" yields two pairs.
    std::string entries = ReadProfileSection(file, section, kConfSectionCapacity);
    std::size_t start = 0;
    while (start < entries.size()) {
        std::size_t end = entries.find('\0', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string entry = entries.substr(start, end - start);
        std::size_t eq = entry.find('=');
        // Entries without '=' or with an empty key are skipped. Only the first '=' splits, so the
        // value keeps any later ones and may be empty.
        if (eq != std::string::npos && eq > 0)
            pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        // After a trailing NUL, start equals the size and the loop ends without producing an empty
        // entry.
        start = end + 1;
    }
    return pairs;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so n bounds the string. A failure or an empty result
    // gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExecutableDirectory() {
    std::string path = ExecutablePath();
    std::size_t slash = path.rfind('/');
    // Keeps the trailing slash: "/opt/t/bin/app" gives "/opt/t/bin/". A path without a slash,
    // including the empty one on failure, gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

PlatformConfig LoadPlatformConfig(const std::string& executableDir, const std::string& confFile) {
    PlatformConfig c;
    c.confFile = confFile;
    c.executableDir = WithSlash(executableDir);
    const std::string& base = c.executableDir;
    // ProgramData is read first because the PrivateData and service defaults lie below it; a
    // relative PrivateData is still resolved against base, not programDataDir.
    c.programDataDir = DirectoryValue(Read(confFile, "Directories", "ProgramData", base + "data/"), base);
    c.privateDataDir =
        DirectoryValue(Read(confFile, "Directories", "PrivateData", c.programDataDir + "private/"), base);
    c.realProgramDir = DirectoryValue(Read(confFile, "Directories", "RealProgram", base), base);
    c.serviceManager = Read(confFile, "Services", "Manager", "runit");
    c.serviceDir =
        DirectoryValue(Read(confFile, "Services", "Directory", c.programDataDir + "service/"), base);
    c.serviceGroup = Read(confFile, "Services", "Group", "");
    c.eventStore = Read(confFile, "EventLog", "Store", c.programDataDir + "eventlog.db");
    // front() is safe here because Read never returns an empty value: the fallback is not empty. A
    // relative file path is taken from executableDir, like the directories, but gets no slash.
    if (c.eventStore.front() != '/')
        c.eventStore = base + c.eventStore;
    c.elevateCommand = Read(confFile, "Commands", "Elevate", "pkexec");
    c.editorCommand = Read(confFile, "Commands", "Editor", "xdg-open");
    c.openerCommand = Read(confFile, "Commands", "Opener", "xdg-open");
    c.systemctlCommand = Read(confFile, "Commands", "Systemctl", "systemctl");
    // Read directly because its default is empty; with no file the prefix stays empty.
    if (!confFile.empty())
        c.sharedMemoryPrefix =
            ReadProfileString(confFile, "SharedMemory", "Prefix", "", kSharedMemoryPrefixCapacity);
    c.comPorts = ReadPairs(confFile, "ComPorts");
    c.modems = ReadPairs(confFile, "Modems");
    return c;
}

PlatformConfig PlatformConfigForRoot(const std::string& root) {
    // An empty file name skips every read, so every value is a default laid out below root.
    return LoadPlatformConfig(root, "");
}

const PlatformConfig& GetPlatformConfig() {
    std::lock_guard<std::mutex> lock(configMutex);
    // Loaded on the first call only; later calls return the same object until SetPlatformConfig
    // replaces it.
    if (!current) {
        std::string dir = ExecutableDirectory();
        std::string conf;
        // The file beside the executable wins over the system-wide one. With neither, conf stays
        // empty and the defaults apply.
        if (IsRegularFile(dir + kConfFileName))
            conf = dir + kConfFileName;
        else if (IsRegularFile(kSystemConfFile))
            conf = kSystemConfFile;
        current = std::make_unique<PlatformConfig>(LoadPlatformConfig(dir, conf));
    }
    return *current;
}

void SetPlatformConfig(const PlatformConfig& config) {
    std::lock_guard<std::mutex> lock(configMutex);
    // The old object moves to retired instead of being destroyed, so references returned earlier
    // stay valid. Each replacement keeps one more copy for the life of the process.
    if (current)
        retired.push_back(std::move(current));
    current = std::make_unique<PlatformConfig>(config);
}

bool ServiceGroupId(gid_t& gid) {
    // The name is copied at once; nothing else from the returned reference is used.
    const std::string name = GetPlatformConfig().serviceGroup;
    if (name.empty())
        return false;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // A group name is tried first, and found stays null when there is no such group. Any failure
    // of the lookup falls through to the numeric reading below.
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        gid = found->gr_gid;
        return true;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str(), &end, 10);
    // Only an all-digit name counts as an id, such as "1001". The digit check rejects forms
    // strtoul would accept, such as " 12", "+5" or "-1".
    if (end && *end == '\0' && name.find_first_not_of("0123456789") == std::string::npos) {
        gid = static_cast<gid_t>(number);
        return true;
    }
    return false;
}

} // namespace tarv
