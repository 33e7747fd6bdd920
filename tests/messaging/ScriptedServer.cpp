/*
 * Plays the scripted dialogue on a background thread. The constructor binds a loopback listener
 * and starts Run. Run waits for one client, walks the script steps in order, and then keeps
 * recording lines until the client closes or a stop is asked. Bytes read from the socket collect
 * in pending_, and TakeLine cuts them at each line feed. received_ is shared with the test thread
 * under mutex_. Received joins the thread before copying it, so it blocks until the dialogue is
 * over.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv::testing {

namespace {

// No dialogue in these tests lasts anywhere near this; it only keeps a broken test from hanging.
constexpr auto kLifetimeLimit = std::chrono::seconds(120);

int ListenOnLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    // For a request of 0, this is where the port the system chose becomes known to the caller.
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<ScriptStep> script, std::uint16_t port)
    : script_(std::move(script)), port_(port) {
    // The listener must exist before the thread starts, because Run checks listener_ at once and
    // returns when it is -1.
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    // Set before the join so the poll loops in Run, which check stop_ between polls, end instead
    // of waiting out the 120-second limit.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ != -1)
        ::close(listener_);
}

std::string ScriptedServer::ServerText() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ScriptedServer::Received() {
    // Joining first makes the copy hold the whole dialogue; a later destructor then finds the
    // thread no longer joinable.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedServer::TakeLine(std::string& line) {
    std::size_t end = pending_.find('\n');
    if (end == std::string::npos)
        return false;
    line = pending_.substr(0, end);
    // Only a CR directly before the LF is dropped, so a bare LF also ends a line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    pending_.erase(0, end + 1);
    return true;
}

// Returns false when the client closes or fails, when stop_ is set, or when no full line arrives
// within 120 s. A line already buffered is still returned after a stop.
bool ScriptedServer::ReadLine(int client, std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + kLifetimeLimit;
    while (true) {
        if (TakeLine(line))
            return true;
        if (stop_ || std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd entry{client, POLLIN, 0};
        // The 50 ms poll keeps stop_ and the deadline checked while the client is silent.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        char chunk[4096];
        ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        pending_.append(chunk, static_cast<std::size_t>(count));
    }
}

// Each round sends the whole text and then waits up to intervalMs for client input. For example,
// intervalMs 10 and forMs 100 give about ten copies, and more when input cuts a wait short.
// Returns false on a short send or a client close, and true when forMs runs out or stop_ is set.
bool ScriptedServer::DripFor(int client, const ScriptStep& step) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.forMs);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
        if (::send(client, step.text.data(), step.text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step.text.size()))
            return false;
        // Lines the client sends meanwhile are recorded; its close ends the drip.
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, step.intervalMs) > 0) {
            char chunk[4096];
            ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
            if (count <= 0)
                return false;
            pending_.append(chunk, static_cast<std::size_t>(count));
            std::string line;
            while (TakeLine(line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(line);
            }
        }
    }
    return true;
}

// A failed listener, or no client accepted within the limit, leaves received_ empty.
void ScriptedServer::Run() {
    if (listener_ == -1)
        return;
    auto deadline = std::chrono::steady_clock::now() + kLifetimeLimit;
    int client = -1;
    while (client == -1 && !stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0)
            client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client == -1)
        return;
    bool open = true;
    // Steps run only while the connection is open; a failed send or read, a Close step, or a drip
    // that saw the client close skips the rest.
    for (const ScriptStep& step : script_) {
        if (!open)
            break;
        switch (step.kind) {
        case ScriptStep::Kind::Send:
            open = ::send(client, step.text.data(), step.text.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(step.text.size());
            break;
        case ScriptStep::Kind::Receive: {
            std::string line;
            open = ReadLine(client, line);
            if (open) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(line);
            }
            break;
        }
        case ScriptStep::Kind::Close:
            open = false;
            break;
        case ScriptStep::Kind::Drip:
            open = DripFor(client, step);
            break;
        }
    }
    // Lines the client sends after the last scripted step are still recorded until it closes; a
    // Close step or a failure skips this.
    std::string line;
    while (open && ReadLine(client, line)) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
    }
    ::close(client);
}

// Returns the port the system chose for a listener that is closed again at once, or 0 when the
// bind failed.
std::uint16_t UnusedLoopbackPort() {
    std::uint16_t port = 0;
    int fd = ListenOnLoopback(port);
    if (fd != -1)
        ::close(fd);
    return port;
}

} // namespace tarv::testing
