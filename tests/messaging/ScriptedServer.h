#pragma once
// A loopback server that plays one scripted dialogue with the first client that connects: it
// sends canned text, records every line the client sends, and can close in the middle of a
// reply. Tests compare the recorded lines with the exact transcript expected.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarv::testing {

struct ScriptStep {
    enum class Kind { Send, Receive, Close, Drip } kind;
    std::string text;
    int intervalMs = 0;
    int forMs = 0;
};

inline ScriptStep Send(std::string text) {
    return {ScriptStep::Kind::Send, std::move(text)};
}
// Waits for one line from the client and records it (without its line end).
inline ScriptStep Receive() {
    return {ScriptStep::Kind::Receive, ""};
}
// Sends text again and again, intervalMs apart, for forMs or until the client closes: a peer
// that never stops talking, or one that trickles a reply a byte at a time.
inline ScriptStep Drip(std::string text, int intervalMs, int forMs) {
    return {ScriptStep::Kind::Drip, std::move(text), intervalMs, forMs};
}
// Closes the connection at once.
inline ScriptStep Close() {
    return {ScriptStep::Kind::Close, ""};
}

class ScriptedServer {
  public:
    // Listens on 127.0.0.1 at the given port, or a free one for 0. After the script the server
    // keeps recording lines until the client closes.
    explicit ScriptedServer(std::vector<ScriptStep> script, std::uint16_t port = 0);
    bool Listening() const { return listener_ != -1; }
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>", the server text a test passes.
    std::string ServerText() const;
    // Waits until the dialogue has ended and returns every line the client sent.
    std::vector<std::string> Received();

  private:
    void Run();
    // Takes the first complete line of pending_ (without its CR LF); false when there is none.
    bool TakeLine(std::string& line);
    bool ReadLine(int client, std::string& line);
    bool DripFor(int client, const ScriptStep& step);

    std::vector<ScriptStep> script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::string pending_;
    std::thread thread_;
};

// A port on 127.0.0.1 with nothing listening on it (bound and released again).
std::uint16_t UnusedLoopbackPort();

} // namespace tarv::testing
