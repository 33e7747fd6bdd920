// Queued, held and received messages of the simulator.
#include "testbed/gwsim/MessageStoreModule.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "queues/SmsMessageRecord.h"
#include "testbed/gwsim/MonitorModules.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <strings.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

// A tiny picture (a 1x1 GIF), so that the received MMS has a part of its own kind.
constexpr unsigned char kPicture[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

// Every file is written whole before it takes its name (ReplaceFileAtomically): the console never
// lists half a message.
constexpr mode_t kDirectoryMode = 0775;

// A text as a message file's value holds it: line breaks as "\r" and "\n".
std::string Escaped(std::string text) {
    // EscapeLineBreaks works in place on the parameter copy, so the caller's text is left
    // unchanged and the escaped copy is returned.
    EscapeLineBreaks(text);
    return text;
}

// A subdirectory name that holds no path of its own.
bool PlainName(const std::string& name) {
    // Rejects an empty name, "." and "..", and any name with a forward or back slash. A Folder= or
    // Name= value can thus only name an entry directly inside the store, never a deeper path or
    // one that climbs out.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// One instance serves the role given at Start. Each Tick carries out the command files of that
// role's store directory, and the files locked by Hold stay open in held_ across ticks until
// Release or Stop.
class MessageStoreModule : public Module {
  public:
    const char* Name() const override { return "message stores"; }

    // Creates the role's store command directory up front, so commands can be dropped before the
    // first Tick; Start reports success in every case.
    bool Start(Context& context) override {
        role_ = context.role;
        directory_ = StoreControlDirectory(role_);
        MakeDirectories(directory_, kDirectoryMode);
        return true;
    }

    void Tick(Context&) override {
        // Each command file found is handed to Carry as a path, and Carry reads its values itself.
        CarryCommandFiles(directory_, [this](const std::string& path) { Carry(path); });
    }

    // Closing each descriptor gives up the flock taken in Hold, so every held queue file is
    // unlocked when the simulator stops.
    void Stop(Context&) override {
        for (auto& [path, fd] : held_)
            ::close(fd);
        held_.clear();
    }

  private:
    // Queued messages go to the SMS queue in the Sms role and to the VASP queue in every other
    // role.
    std::string QueueRoot() const { return role_ == Role::Sms ? QueueDirectory() : VaspQueueDirectory(); }
    // The received store is created on each use, so a Receive works even when nothing has made the
    // directory beforehand.
    std::string ReceivedRoot() const {
        const std::string root = role_ == Role::Sms ? SmsInDirectory() : MmsInDirectory();
        MakeDirectories(root, kDirectoryMode);
        return root;
    }

    // "<folder>/" or "" for the store's root, and the base name of the new message.
    bool Place(const std::string& file, std::string& folder, std::string& base) {
        // Returns false, and the command is dropped, when Folder= or the final name is not a plain
        // name. Without Name=, a name is made from the current time as eight hex digits plus a
        // counter as four: time 1 and counter 2 give "000000010002". The counter wraps after 65536
        // names.
        folder = CommandValue(file, "Folder");
        if (!folder.empty() && !PlainName(folder))
            return false;
        if (!folder.empty())
            folder += "/";
        base = CommandValue(file, "Name");
        if (base.empty()) {
            // Static and atomic, so every call in the process shares one counter and consecutive
            // calls get consecutive values.
            static std::atomic<unsigned> sequence{0};
            char name[32];
            std::snprintf(name, sizeof name, "%08lX%04X", static_cast<unsigned long>(std::time(nullptr)),
                          sequence++ & 0xFFFFu);
            base = name;
        }
        return PlainName(base);
    }

    void Carry(const std::string& file) {
        // Hold and Release use only File= and ignore Folder= and Name=. Every other action first
        // needs a valid place, and an action that is none of the four does nothing.
        const std::string action = CommandValue(file, "Action");
        std::string folder, base;
        if (strcasecmp(action.c_str(), "Hold") == 0 || strcasecmp(action.c_str(), "Release") == 0) {
            const std::string relative = CommandValue(file, "File");
            // An empty File= does nothing, and a path holding ".." anywhere is refused outright,
            // so Hold and Release reach only below the role's queue.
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
            // Queued messages keep the role's queue as their root, with the folder added below it
            // and created if it is missing.
            const std::string root = QueueRoot() + folder;
            MakeDirectories(root, kDirectoryMode);
            if (role_ == Role::Sms)
                QueueSms(file, root + base);
            else
                QueueMms(file, root + base);
        } else if (strcasecmp(action.c_str(), "Receive") == 0) {
            const std::string root = ReceivedRoot();
            // Root and folder stay apart for ReceiveMms, because its header names the content by a
            // path relative to the received root.
            MakeDirectories(root + folder, kDirectoryMode);
            if (role_ == Role::Sms)
                ReceiveSms(file, root + folder + base);
            else
                ReceiveMms(file, root, folder, base);
        }
    }

    static std::string RetryDetails(const std::string& file) {
        // With Retries absent or 0, no [ErrorDetail] section is written at all. Retries=2 with
        // Error=timeout gives "[ErrorDetail]\r\nRetryCount=2\r\nLastErrorInfo=timeout\r\n",
        // appended after the [SMS] values.
        const unsigned long retries = ParseDecimal(CommandValue(file, "Retries", "0"));
        if (retries == 0)
            return {};
        std::string details = "[ErrorDetail]\r\nRetryCount=" + std::to_string(retries) + "\r\n";
        const std::string error = CommandValue(file, "Error");
        if (!error.empty())
            details += "LastErrorInfo=" + error + "\r\n";
        return details;
    }

    static void QueueSms(const std::string& file, const std::string& path) {
        ReplaceFileAtomically(path + ".REQ", "[SMS]\r\nPhoneNumber=" + CommandValue(file, "Number") +
                                                 "\r\nData=" + Escaped(CommandValue(file, "Text")) +
                                                 "\r\nSubmitUser=" + CommandValue(file, "User") + "\r\n" +
                                                 RetryDetails(file));
    }

    static void QueueMms(const std::string& file, const std::string& path) {
        // Unlike the SMS request, the MMS control file always carries RetryCount, written as 0
        // when Retries is absent. It carries LastErrorInfo only when Error= is given.
        const std::string retries = std::to_string(ParseDecimal(CommandValue(file, "Retries", "0")));
        const std::string error = CommandValue(file, "Error");
        // The message body is written before its control file, so the pair is complete once the
        // control file appears.
        ReplaceFileAtomically(path + ".MMS", "simulated MMS message body\r\n");
        ReplaceFileAtomically(path + ".INI", "[Routing]\r\nSenderAddress=" + CommandValue(file, "From") +
                                                 "\r\nRetryCount=" + retries + "\r\n" +
                                                 (error.empty() ? "" : "LastErrorInfo=" + error + "\r\n") +
                                                 "[Recipients]\r\nRecip1=" + CommandValue(file, "Number") +
                                                 "/TYPE=PLMN\r\n");
    }

    static void ReceiveSms(const std::string& file, const std::string& path) {
        // The text is escaped so that a multi-line text stays one Data= value; sender and number
        // go in unchanged.
        ReplaceFileAtomically(path + ".SMS", "[SMS-IN]\r\nSender=" + CommandValue(file, "From") +
                                                 "\r\nPhoneNumber=" + CommandValue(file, "To") +
                                                 "\r\nData=" + Escaped(CommandValue(file, "Text")) + "\r\n");
    }

    // The content folder first, then the header that names it: a listed header always has its parts.
    static void ReceiveMms(const std::string& file, const std::string& root, const std::string& folder,
                           const std::string& base) {
        const std::string contents = root + folder + base + "/";
        MakeDirectories(contents, kDirectoryMode);
        // Locations are relative to the received MMS directory, "\" separated as the gateway writes them.
        std::string location = folder + base;
        // Example: Folder=in and Name=A1 give the content folder "<root>in/A1/" and the location
        // "in\A1", so the header names "in\A1\text.txt".
        std::replace(location.begin(), location.end(), '/', '\\');
        // Without Text=, the text part still has content: the default greeting.
        const std::string text = CommandValue(file, "Text", "Hello from the simulated gateway");
        ReplaceFileAtomically(contents + "text.txt", text);
        ReplaceFileAtomically(contents + "image.gif",
                              std::string_view(reinterpret_cast<const char*>(kPicture), sizeof kPicture));
        ReplaceFileAtomically(contents + "pres.smil",
                              "<smil><body><par><img src=\"image.gif\"/><text src=\"text.txt\"/>"
                              "</par></body></smil>\r\n");
        ReplaceFileAtomically(
            root + folder + base + ".HDR",
            "From: " + CommandValue(file, "From") + "/TYPE=PLMN\r\nTo: " + CommandValue(file, "To") +
                "/TYPE=PLMN\r\nSubject: " + CommandValue(file, "Subject") +
                "\r\nX-TarvMMS-Content-Location: " + location +
                "\\text.txt;text/plain;charset=utf-8\r\nX-TarvMMS-Content-Location: " + location +
                "\\image.gif;image/gif\r\nX-TarvMMS-Content-Location: " + location +
                "\\pres.smil;application/smil\r\n");
    }

    void Hold(const std::string& path) {
        // Holding a path already held does nothing, so one path never owns two descriptors. A file
        // that cannot be opened, including a symbolic link under O_NOFOLLOW, is skipped without a
        // trace.
        if (held_.count(path))
            return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return;
        // LOCK_EX without LOCK_NB waits until any other lock holder lets go; if locking fails, the
        // descriptor is closed so nothing is kept.
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return;
        }
        held_[path] = fd;
    }

    void Release(const std::string& path) {
        // Releasing a path that is not held does nothing; otherwise closing its descriptor drops
        // the lock and the path is forgotten.
        auto held = held_.find(path);
        if (held == held_.end())
            return;
        ::close(held->second);
        held_.erase(held);
    }

    Role role_ = Role::Sms;
    std::string directory_;
    // Maps the full queue path of each held file to the open descriptor whose lock it keeps;
    // entries leave only through Release or Stop.
    std::map<std::string, int> held_;
};

} // namespace

std::string StoreControlDirectory(Role role) {
    // The store directory sits below the role's own control directory, so each role reads only its
    // own commands.
    return ControlDirectory(role) + "stores/";
}

bool SendStoreCommand(Role role, const std::string& body) {
    // This only drops the file; the command is carried out on a later Tick of the simulator
    // running that role.
    return DropCommandFile(StoreControlDirectory(role), body);
}

std::unique_ptr<Module> MakeMessageStoreModule() {
    return std::make_unique<MessageStoreModule>();
}

} // namespace tarv::gwsim
