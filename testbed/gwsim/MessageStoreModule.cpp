// Queued, held and received messages of the simulator.
#include "testbed/gwsim/MessageStoreModule.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "testbed/gwsim/MonitorModules.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

constexpr std::size_t kValueCapacity = 4096;
constexpr const char kCommandSection[] = "Command";

// A tiny picture (a 1x1 GIF), so that the received MMS has a part of its own kind.
constexpr unsigned char kPicture[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

void MakeDirectories(const std::string& dir) {
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
        ::mkdir(dir.substr(0, slash).c_str(), 0775);
}

// Writes a file whole under a hidden name, then renames it into place: the console never lists
// half a message.
bool WriteWhole(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string Escaped(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// A subdirectory name that holds no path of its own.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

class MessageStoreModule : public Module {
  public:
    const char* Name() const override { return "message stores"; }

    bool Start(Context& context) override {
        role_ = context.role;
        directory_ = StoreControlDirectory(role_);
        MakeDirectories(directory_);
        return true;
    }

    void Tick(Context&) override {
        std::vector<std::string> commands;
        if (DIR* dir = ::opendir(directory_.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cmd") == 0)
                    commands.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(commands.begin(), commands.end());
        for (const std::string& name : commands) {
            const std::string path = directory_ + name;
            Carry(path);
            ::unlink(path.c_str());
        }
    }

    void Stop(Context&) override {
        for (auto& [path, fd] : held_)
            ::close(fd);
        held_.clear();
    }

  private:
    static std::string Value(const std::string& file, const char* key, const char* fallback = "") {
        return ReadProfileString(file, kCommandSection, key, fallback, kValueCapacity);
    }

    std::string QueueRoot() const { return role_ == Role::Sms ? QueueDirectory() : VaspQueueDirectory(); }
    std::string ReceivedRoot() const {
        const std::string root = role_ == Role::Sms ? SmsInDirectory() : MmsInDirectory();
        MakeDirectories(root);
        return root;
    }

    // "<folder>/" or "" for the store's root, and the base name of the new message.
    bool Place(const std::string& file, std::string& folder, std::string& base) {
        folder = Value(file, "Folder");
        if (!folder.empty() && !PlainName(folder))
            return false;
        if (!folder.empty())
            folder += "/";
        base = Value(file, "Name");
        if (base.empty()) {
            static std::atomic<unsigned> sequence{0};
            char name[32];
            std::snprintf(name, sizeof name, "%08lX%04X", static_cast<unsigned long>(std::time(nullptr)),
                          sequence++ & 0xFFFFu);
            base = name;
        }
        return PlainName(base);
    }

    void Carry(const std::string& file) {
        const std::string action = Value(file, "Action");
        std::string folder, base;
        if (strcasecmp(action.c_str(), "Hold") == 0 || strcasecmp(action.c_str(), "Release") == 0) {
            const std::string relative = Value(file, "File");
            if (relative.empty() || relative.find("..") != std::string::npos)
                return;
            const std::string path = QueueRoot() + relative;
            if (strcasecmp(action.c_str(), "Hold") == 0)
                Hold(path);
            else
                Release(path);
            return;
        }
        if (!Place(file, folder, base))
            return;
        if (strcasecmp(action.c_str(), "Queue") == 0) {
            const std::string root = QueueRoot() + folder;
            MakeDirectories(root);
            if (role_ == Role::Sms)
                QueueSms(file, root + base);
            else
                QueueMms(file, root + base);
        } else if (strcasecmp(action.c_str(), "Receive") == 0) {
            const std::string root = ReceivedRoot();
            MakeDirectories(root + folder);
            if (role_ == Role::Sms)
                ReceiveSms(file, root + folder + base);
            else
                ReceiveMms(file, root, folder, base);
        }
    }

    static std::string RetryDetails(const std::string& file) {
        const unsigned long retries = ParseDecimal(Value(file, "Retries", "0"));
        if (retries == 0)
            return {};
        std::string details = "[ErrorDetail]\r\nRetryCount=" + std::to_string(retries) + "\r\n";
        const std::string error = Value(file, "Error");
        if (!error.empty())
            details += "LastErrorInfo=" + error + "\r\n";
        return details;
    }

    static void QueueSms(const std::string& file, const std::string& path) {
        WriteWhole(path + ".REQ", "[SMS]\r\nPhoneNumber=" + Value(file, "Number") +
                                      "\r\nData=" + Escaped(Value(file, "Text")) +
                                      "\r\nSubmitUser=" + Value(file, "User") + "\r\n" + RetryDetails(file));
    }

    static void QueueMms(const std::string& file, const std::string& path) {
        const std::string retries = std::to_string(ParseDecimal(Value(file, "Retries", "0")));
        const std::string error = Value(file, "Error");
        WriteWhole(path + ".MMS", "simulated MMS message body\r\n");
        WriteWhole(path + ".INI", "[Routing]\r\nSenderAddress=" + Value(file, "From") +
                                      "\r\nRetryCount=" + retries + "\r\n" +
                                      (error.empty() ? "" : "LastErrorInfo=" + error + "\r\n") +
                                      "[Recipients]\r\nRecip1=" + Value(file, "Number") + "/TYPE=PLMN\r\n");
    }

    static void ReceiveSms(const std::string& file, const std::string& path) {
        WriteWhole(path + ".SMS", "[SMS-IN]\r\nSender=" + Value(file, "From") +
                                      "\r\nPhoneNumber=" + Value(file, "To") +
                                      "\r\nData=" + Escaped(Value(file, "Text")) + "\r\n");
    }

    // The content folder first, then the header that names it: a listed header always has its parts.
    static void ReceiveMms(const std::string& file, const std::string& root, const std::string& folder,
                           const std::string& base) {
        const std::string contents = root + folder + base + "/";
        MakeDirectories(contents);
        // Locations are relative to the received MMS directory, "\" separated as the gateway writes them.
        std::string location = folder + base;
        std::replace(location.begin(), location.end(), '/', '\\');
        const std::string text = Value(file, "Text", "Hello from the simulated gateway");
        WriteWhole(contents + "text.txt", text);
        WriteWhole(contents + "image.gif",
                   std::string_view(reinterpret_cast<const char*>(kPicture), sizeof kPicture));
        WriteWhole(contents + "pres.smil", "<smil><body><par><img src=\"image.gif\"/><text src=\"text.txt\"/>"
                                           "</par></body></smil>\r\n");
        WriteWhole(root + folder + base + ".HDR",
                   "From: " + Value(file, "From") + "/TYPE=PLMN\r\nTo: " + Value(file, "To") +
                       "/TYPE=PLMN\r\nSubject: " + Value(file, "Subject") +
                       "\r\nX-TarvMMS-Content-Location: " + location +
                       "\\text.txt;text/plain;charset=utf-8\r\nX-TarvMMS-Content-Location: " + location +
                       "\\image.gif;image/gif\r\nX-TarvMMS-Content-Location: " + location +
                       "\\pres.smil;application/smil\r\n");
    }

    void Hold(const std::string& path) {
        if (held_.count(path))
            return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return;
        }
        held_[path] = fd;
    }

    void Release(const std::string& path) {
        auto held = held_.find(path);
        if (held == held_.end())
            return;
        ::close(held->second);
        held_.erase(held);
    }

    Role role_ = Role::Sms;
    std::string directory_;
    std::map<std::string, int> held_;
};

} // namespace

std::string StoreControlDirectory(Role role) {
    return ControlDirectory(role) + "stores/";
}

bool SendStoreCommand(Role role, const std::string& body) {
    static std::atomic<unsigned> sequence{0};
    const std::string dir = StoreControlDirectory(role);
    MakeDirectories(dir);
    char name[96];
    std::snprintf(name, sizeof name, "%010lld-%06d-%06u", static_cast<long long>(std::time(nullptr)),
                  static_cast<int>(::getpid()), sequence++);
    return WriteWhole(dir + name + ".cmd", std::string("[") + kCommandSection + "]\n" + body + "\n");
}

std::unique_ptr<Module> MakeMessageStoreModule() {
    return std::make_unique<MessageStoreModule>();
}

} // namespace tarv::gwsim
