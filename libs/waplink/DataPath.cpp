/*
 * Finds the modem's data interface, waits for it to come up, opens a TCP connection bound to it
 * and sends one HTTP GET through the WAP gateway, reading back only the status line. Each network
 * step turns its own waitMs into a steady-clock deadline on entry, so the timeout covers every
 * retry and partial read within that step. A dial chains them as FindDataInterface,
 * WaitForInterfaceUp, ConnectThroughInterface, then ProxyRequest on the returned descriptor, which
 * the caller then owns and closes.
 */
#include "libs/waplink/DataPath.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/ModemSettings.h"
#include "platform/PlatformConfig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarv::waplink {
namespace {

constexpr unsigned kPollPauseMs = 100;
// Bounds the bytes gathered while looking for the status line, and is also the size of each recv
// buffer.
constexpr std::size_t kStatusLineMax = 512;

using SteadyClock = std::chrono::steady_clock;

// Clamped to 0 once the deadline has passed, so poll never gets a negative (endless) timeout and a
// late call only checks readiness once.
int RemainingMs(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sorted so the scan in FindDataInterface picks the same interface on every run; empty when the
// directory cannot be opened.
std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string PlatformConfValue(std::string_view section, std::string_view key, std::string_view fallback) {
    const std::string& conf = GetPlatformConfig().confFile;
    if (conf.empty())
        return std::string(fallback);
    return ReadProfileString(conf, section, key, fallback, kValueCapacity);
}

bool SafeRequestUrl(std::string_view url) {
    return SafeQuotedArgument(url, kValueCapacity) && url.find(' ') == std::string_view::npos;
}

std::string FindDataInterface(std::string_view modem, const std::string& serialNode,
                              const std::string& sysfsRoot) {
    // A configured name is returned as it stands, without checking that such an interface exists.
    std::string named = PlatformConfValue("ModemDataInterfaces", modem, "");
    if (!named.empty())
        return named;
    // /sys/class/tty/ttyUSB2/device is the modem's USB interface (…/1-1:1.2); its network
    // interface, if the modem has one, hangs under a sibling interface (…/1-1:1.4/net/wwan0).
    char resolved[PATH_MAX];
    std::string device = sysfsRoot + "/class/tty/" + BaseName(serialNode) + "/device";
    // realpath follows the device symlink to the USB interface directory; an empty node or a
    // missing tty gives no interface.
    if (serialNode.empty() || ::realpath(device.c_str(), resolved) == nullptr)
        return {};
    std::string usbInterface = resolved;
    // Dropping the last component gives the USB device directory holding the sibling interfaces,
    // e.g. …/1-1/1-1:1.2 becomes …/1-1.
    std::string usbDevice = usbInterface.substr(0, usbInterface.rfind('/'));
    // The first sibling, in sorted order, whose net directory lists any entry wins; entries with
    // no net subdirectory list empty and are passed over.
    for (const std::string& sibling : Entries(usbDevice)) {
        std::vector<std::string> interfaces = Entries(usbDevice + "/" + sibling + "/net");
        if (!interfaces.empty())
            return interfaces.front();
    }
    return {};
}

bool WaitForInterfaceUp(const std::string& interfaceName, unsigned waitMs) {
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    // The interface is checked at least once, even with waitMs 0, before the deadline is looked
    // at.
    for (;;) {
        ifaddrs* list = nullptr;
        bool up = false;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                if (entry->ifa_name == nullptr || interfaceName != entry->ifa_name ||
                    entry->ifa_addr == nullptr)
                    continue;
                // Only an IPv4 address on an up interface counts; IPv6 or link-layer entries of
                // the same name do not end the wait.
                if (entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP) != 0)
                    up = true;
            }
            ::freeifaddrs(list);
        }
        if (up)
            return true;
        if (RemainingMs(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    }
}

int ConnectThroughInterface(const std::string& interfaceName, const GatewayAddress& gateway,
                            unsigned waitMs) {
    // The deadline starts before name resolution, so time spent resolving counts against the
    // connect wait.
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(gateway.host.c_str(), std::to_string(gateway.port).c_str(), &hints, &found) != 0)
        return -1;
    sockaddr_in target{};
    // Only the first result is used; the AF_INET hint makes it a sockaddr_in.
    std::memcpy(&target, found->ai_addr, sizeof target);
    ::freeaddrinfo(found);

    // Non-blocking, so connect returns at once with EINPROGRESS and poll does the waiting; the
    // returned descriptor stays non-blocking.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                     static_cast<socklen_t>(interfaceName.size())) != 0) {
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd entry{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Writable means the connect has finished; SO_ERROR then tells whether it succeeded, so a
    // refused connection is caught here.
    if (::poll(&entry, 1, RemainingMs(deadline)) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ProxyRequest(int fd, const std::string& url, unsigned waitMs, std::string& statusLine) {
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    std::string host = url;
    if (host.rfind("http://", 0) == 0)
        host = host.substr(7);
    host = host.substr(0, host.find('/'));
    std::string request =
        "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a closed peer into a send error instead of SIGPIPE; a partial send
        // resumes where it stopped.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN or EINTR waits for writability within the deadline; any other error gives 0.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return 0;
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, RemainingMs(deadline)) != 1)
            return 0;
    }
    std::string answer;
    // Stops at the first newline or once kStatusLineMax bytes are held; a peer that closes early
    // ends the loop with whatever has come.
    while (answer.find('\n') == std::string::npos && answer.size() < kStatusLineMax) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, RemainingMs(deadline)) != 1)
            return 0;
        char buffer[kStatusLineMax];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // With "HTTP/1.1 200 OK", position 8 is the blank and the three characters from 9 give 200.
    std::string line = answer.substr(0, answer.find_first_of("\r\n"));
    // "HTTP/1.x NNN reason"
    if (line.rfind("HTTP/", 0) != 0 || line.size() < 12 || line[8] != ' ')
        return 0;
    // atoi gives 0 for a non-numeric code, which the range check then refuses.
    int status = std::atoi(line.substr(9, 3).c_str());
    if (status < 100 || status > 999)
        return 0;
    // statusLine is written only when a status is returned.
    statusLine = line;
    return status;
}

std::string RequestUrlFor(std::string_view modem, const GatewayAddress& gateway) {
    // An MMSURL that a request line could not carry is cleared, so the gateway root is used
    // instead.
    std::string url = ReadProfileString(SmsIniPath(), ModemSectionName(modem), "MMSURL", "", kValueCapacity);
    if (!SafeRequestUrl(url))
        url.clear();
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)
        return url;
    if (!url.empty())
        return "http://" + url;
    // The fallback carries the gateway host only, without its port.
    return "http://" + gateway.host + "/";
}

} // namespace tarv::waplink
