// The service's listening ports: bound on the simulator's address as the INI file configures them,
// with the status block's port-in-use flags set when a bind fails. The INI file is watched, and
// the ports are bound again when it changes.
#include "testbed/gwsim/Simulator.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

constexpr unsigned kDefaultSmsWebPort = 8800;
constexpr unsigned kHighestPort = 65535;
constexpr const char kDefaultBindAddress[] = "127.0.0.1";
constexpr std::size_t kValueCapacity = 64;
constexpr int kListenBacklog = 16;

struct PortSettings {
    std::string bindAddress;
    unsigned firstPort = 0;  // web port (SMS) / MM7 port (MMSC); 0: none
    unsigned secondPort = 0; // SMPP port; 0: none

    bool operator==(const PortSettings&) const = default;
};

// Whether the file changed since the last look, told by its identity and modification time.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return identity;
}

unsigned PortValue(const std::string& ini, const char* section, const char* key, unsigned fallback) {
    unsigned long value = ParseDecimal(ReadProfileString(ini, section, key, "", kValueCapacity));
    return value == 0 || value > kHighestPort ? fallback : static_cast<unsigned>(value);
}

std::string IniFileOf(Role role) {
    return role == Role::Sms ? SmsIniPath() : MmscIniPath();
}

// The address comes from [Simulator] BindAddress in tarvsms.conf: the gateway's own INI files hold
// no such key, and tests must bind loopback only.
PortSettings ReadPortSettings(Role role) {
    PortSettings settings;
    settings.bindAddress = SimulatorSetting("BindAddress", kDefaultBindAddress);
    std::string ini = IniFileOf(role);
    if (role == Role::Sms) {
        settings.firstPort = PortValue(ini, "SMSGW", "WebPort", kDefaultSmsWebPort);
        settings.secondPort = PortValue(ini, "SMSGW", "SMPPPort", 0);
    } else {
        settings.firstPort = PortValue(ini, "MMSC", "WebPort", 0);
        settings.secondPort = PortValue(ini, "MMSC", "SMPPPort", 0);
    }
    return settings;
}

// A listening socket on address:port, or -1 when the port cannot be had.
int Listen(const std::string& address, unsigned port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Connections of an earlier run waiting out TIME_WAIT do not block a restart; a listener
    // does.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class PortModule : public Module {
  public:
    const char* Name() const override { return "ports"; }

    bool Start(Context& context) override {
        iniFile_ = IniFileOf(context.role);
        identity_ = IdentityOf(iniFile_);
        Bind(context, ReadPortSettings(context.role));
        return true;
    }

    void Tick(Context& context) override {
        FileIdentity now = IdentityOf(iniFile_);
        if (now == identity_)
            return;
        identity_ = now;
        PortSettings settings = ReadPortSettings(context.role);
        if (!(settings == settings_))
            Bind(context, settings);
    }

    void Stop(Context& context) override {
        context.webListenFd = -1;
        CloseAll();
    }

  private:
    void Bind(Context& context, const PortSettings& settings) {
        CloseAll();
        settings_ = settings;
        BindOne(context, settings.firstPort, firstFd_, kFirstPortInUseOffset);
        BindOne(context, settings.secondPort, secondFd_, kSecondPortInUseOffset);
        context.webListenFd = context.role == Role::Sms ? firstFd_ : -1;
    }

    void BindOne(Context& context, unsigned port, int& fd, std::size_t flagOffset) {
        if (port == 0) {
            context.SetFlag(flagOffset, false);
            return;
        }
        fd = Listen(settings_.bindAddress, port);
        context.SetFlag(flagOffset, fd < 0);
    }

    void CloseAll() {
        for (int* fd : {&firstFd_, &secondFd_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    std::string iniFile_;
    FileIdentity identity_;
    PortSettings settings_;
    int firstFd_ = -1;
    int secondFd_ = -1;
};

} // namespace

std::unique_ptr<Module> MakePortModule() {
    return std::make_unique<PortModule>();
}

} // namespace tarv::gwsim
