// phonesim: a phone running the gateway's modem app, as far as the console sees it. It answers
// the discovery request on UDP (default port 8990) with "name:port" for each of its names, from
// its own address, and serves "GET /init" on its TCP port with the X-TarvSMS headers. Its first
// line of output is "phonesim udp <port> http <port>" once both are bound. It ends on SIGTERM,
// SIGINT or SIGHUP, and when the process that started it ends (unless --no-parent-watch).
//
// With --address A it binds its unicast socket and the HTTP server to A and also listens on the
// wildcard address, so that subnet broadcasts reach it; --unicast-only leaves the wildcard out.
// Options (see PhoneProfile.h): --name NAME (repeatable), --address A, --udp-port N,
// --http-port N, --report-port N, --unicast-only, --lower-case, --leading-blanks,
// --device-id ID, --no-id, --mms-url URL, --mms-proxy PROXY, --header LINE, --bare-lf,
// --no-content-length, --content-length N, --body-size N, --trickle MS, --stall, --endless,
// --keep-open, --log FILE, --no-parent-watch.

#include "testbed/phonesim/PhoneProfile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarv::phonesim::PhoneProfile;

constexpr int kPollMs = 200;
constexpr char kRequest[] = "DISCOVER_ZIDEVERIZEDO_REQUEST";
constexpr std::size_t kDatagramCapacity = 2048;
constexpr std::size_t kChunk = 65536;
constexpr int kRequestWaitMs = 2000;

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

std::mutex logMutex;

void Log(const PhoneProfile& profile, const std::string& line) {
    if (profile.logFile.empty())
        return;
    std::lock_guard<std::mutex> lock(logMutex);
    if (FILE* file = std::fopen(profile.logFile.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

int BoundSocket(int type, const in_addr& address, std::uint16_t port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (type == SOCK_DGRAM)
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr = address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The name of the interface that holds address; empty when none does.
std::string InterfaceOf(const in_addr& address) {
    std::string name;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return name;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr) {
            name = entry->ifa_name;
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

// Sends all of data; false when the client went away.
bool SendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size() && !stopRequested) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // the send time-out lets a stop request through
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return !stopRequested;
}

bool SendTrickled(int fd, const std::string& data, unsigned pauseMs) {
    for (char c : data) {
        if (!SendAll(fd, std::string(1, c)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

// Waits until the client closes (or the simulator is told to end).
void WaitForClose(int fd) {
    char buffer[512];
    while (!stopRequested) {
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

void ServeConnection(const PhoneProfile& profile, int fd) {
    // The request: up to its blank line, or what came within the wait.
    std::string request;
    char buffer[1024];
    while (request.find("\n\n") == std::string::npos && request.find("\r\n\r\n") == std::string::npos) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kRequestWaitMs) <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    Log(profile, "http " + request.substr(0, request.find_first_of("\r\n")));

    std::string head = tarv::phonesim::ResponseHead(profile);
    bool sent = profile.trickleMs > 0 ? SendTrickled(fd, head, profile.trickleMs) : SendAll(fd, head);
    if (sent && profile.stall) {
        WaitForClose(fd);
        sent = false;
    }
    std::uint64_t offset = 0;
    while (sent) {
        std::size_t chunk = profile.trickleMs > 0 ? 1 : kChunk;
        std::string body = tarv::phonesim::BodyBytes(profile, offset, chunk);
        if (body.empty())
            break;
        offset += body.size();
        sent = profile.trickleMs > 0 ? SendTrickled(fd, body, profile.trickleMs) : SendAll(fd, body);
    }
    if (sent && profile.keepOpen)
        WaitForClose(fd);
    ::close(fd);
}

// Answers one discovery datagram waiting on fd; replies go out from the unicast socket.
void AnswerDiscovery(const PhoneProfile& profile, int fd, int replyFd, std::uint16_t httpPort) {
    char buffer[kDatagramCapacity];
    char control[CMSG_SPACE(sizeof(in_pktinfo))];
    sockaddr_in sender{};
    iovec data{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (size < 0)
        return;
    std::string destination = "?";
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(header), sizeof info);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
            destination = text;
        }
    }
    if (std::string(buffer, static_cast<std::size_t>(size)) != kRequest)
        return;
    Log(profile, "probe " + destination);
    for (const std::string& answer : tarv::phonesim::DiscoveryAnswers(profile, httpPort))
        ::sendto(replyFd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
                 sizeof sender);
}

} // namespace

int main(int argc, char** argv) {
    PhoneProfile profile;
    std::string error;
    if (!tarv::phonesim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), profile, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 2;
    }
    if (profile.parentWatch) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    in_addr address{};
    if (inet_pton(AF_INET, profile.address.c_str(), &address) != 1) {
        std::fprintf(stderr, "phonesim: not an IPv4 address: %s\n", profile.address.c_str());
        return 2;
    }
    int unicast = BoundSocket(SOCK_DGRAM, address, profile.udpPort);
    int server = BoundSocket(SOCK_STREAM, address, profile.httpPort);
    if (unicast < 0 || server < 0 || ::listen(server, 16) != 0) {
        std::fprintf(stderr, "phonesim: cannot bind %s: %s\n", profile.address.c_str(), std::strerror(errno));
        return 1;
    }
    std::uint16_t udpPort = LocalPort(unicast);
    std::uint16_t httpPort = LocalPort(server);
    int wildcard = -1;
    if (address.s_addr != htonl(INADDR_ANY) && !profile.unicastOnly) {
        // Only the broadcasts of the phone's own interface: phones on other links of the same
        // namespace do not hear each other's subnets.
        wildcard = BoundSocket(SOCK_DGRAM, in_addr{htonl(INADDR_ANY)}, udpPort);
        std::string device = InterfaceOf(address);
        if (wildcard >= 0 && !device.empty())
            setsockopt(wildcard, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                       static_cast<socklen_t>(device.size()));
        if (wildcard < 0) {
            std::fprintf(stderr, "phonesim: cannot listen for broadcasts: %s\n", std::strerror(errno));
            return 1;
        }
    }
    std::printf("phonesim udp %u http %u\n", static_cast<unsigned>(udpPort), static_cast<unsigned>(httpPort));
    std::fflush(stdout);

    std::vector<std::thread> connections;
    while (!stopRequested) {
        pollfd entries[3] = {{unicast, POLLIN, 0}, {server, POLLIN, 0}, {wildcard, POLLIN, 0}};
        int ready = ::poll(entries, wildcard >= 0 ? 3 : 2, kPollMs);
        if (ready <= 0)
            continue;
        if (entries[0].revents & POLLIN)
            AnswerDiscovery(profile, unicast, unicast, httpPort);
        if (wildcard >= 0 && (entries[2].revents & POLLIN))
            AnswerDiscovery(profile, wildcard, unicast, httpPort);
        if (entries[1].revents & POLLIN) {
            int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            timeval sendWait{0, kPollMs * 1000};
            if (client >= 0)
                setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
            if (client >= 0)
                connections.emplace_back([&profile, client] { ServeConnection(profile, client); });
        }
    }
    for (std::thread& connection : connections)
        connection.join();
    return 0;
}
