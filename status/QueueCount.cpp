#include "status/QueueCount.h"

#include "config/Directories.h"
#include "config/Text.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace tarv {
namespace {

constexpr std::string_view kRequestExtension = ".REQ";
constexpr std::string_view kMmsExtension = ".MMS";
constexpr std::string_view kMmsControlExtension = ".INI";

struct Entry {
    std::string name;
    bool isDirectory;
};

// The entries of a directory; false when it cannot be listed.
bool ListDirectory(const std::string& directory, std::vector<Entry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            isDirectory = ::stat((directory + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{entry->d_name, isDirectory});
    }
    ::closedir(dir);
    return true;
}

// "*.EXT" matched as the gateway's file listing matches it: the extension without regard to case.
bool HasExtension(std::string_view name, std::string_view extension) {
    return EndsWithNoCase(name, extension);
}

unsigned CountRequests(const std::vector<Entry>& entries) {
    unsigned count = 0;
    for (const Entry& e : entries)
        if (!e.isDirectory && HasExtension(e.name, kRequestExtension))
            ++count;
    return count;
}

// An MMS message counts only when its control file (the name with the part after its last dot
// replaced by "INI") is present in the same directory; both are found without regard to case, as
// the gateway's file listing finds them ("m1.mms" with "M1.ini" counts).
unsigned CountCompleteMessages(const std::vector<Entry>& entries) {
    std::unordered_set<std::string> names;
    names.reserve(entries.size());
    for (const Entry& e : entries)
        names.insert(UpperAsciiText(e.name));
    unsigned count = 0;
    std::string companion;
    for (const Entry& e : entries) {
        if (e.isDirectory || !HasExtension(e.name, kMmsExtension))
            continue;
        companion = UpperAsciiText(std::string_view(e.name).substr(0, e.name.rfind('.')));
        companion += kMmsControlExtension;
        if (names.count(companion))
            ++count;
    }
    return count;
}

// Walks the queue directory ("." standing for itself) and each direct subdirectory, summing what
// countIn finds in each. Subdirectories are entered by the name the listing gave.
template <typename CountIn> unsigned WalkQueue(const std::string& queueDirectory, CountIn countIn) {
    std::vector<Entry> top;
    if (!ListDirectory(queueDirectory, top))
        return 0;
    unsigned total = 0;
    std::vector<Entry> inner;
    for (const Entry& e : top) {
        if (!e.isDirectory || e.name == "..")
            continue;
        if (e.name == ".") {
            total += countIn(top);
            continue;
        }
        if (ListDirectory(queueDirectory + e.name + "/", inner))
            total += countIn(inner);
    }
    return total;
}

} // namespace

unsigned CountSmsQueueIn(const std::string& queueDirectory) {
    return WalkQueue(queueDirectory, CountRequests);
}

unsigned CountMmsQueueIn(const std::string& vaspQueueDirectory) {
    return WalkQueue(vaspQueueDirectory, CountCompleteMessages);
}

unsigned CountSmsQueue() {
    return CountSmsQueueIn(QueueDirectory());
}

unsigned CountMmsQueue() {
    return CountMmsQueueIn(VaspQueueDirectory());
}

} // namespace tarv
