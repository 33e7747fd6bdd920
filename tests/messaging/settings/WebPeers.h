#pragma once
// Real web servers on loopback for the MM7/PHP reach test: an HTTPS server (openssl s_server with
// a certificate made for the run) and a plain HTTP server (Python's http.server), each on a free
// port of 127.0.0.1. Both are stopped, by process id, when the object goes.

#include "TempTree.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace tarv::testing {

class WebPeers {
  public:
    WebPeers() = default;
    ~WebPeers();
    WebPeers(const WebPeers&) = delete;
    WebPeers& operator=(const WebPeers&) = delete;

    // Starts both servers; false with Error() telling why.
    bool Start();
    const std::string& Error() const { return error_; }

    unsigned HttpsPort() const { return httpsPort_; }
    unsigned HttpPort() const { return httpPort_; }

  private:
    bool Fail(const std::string& why);
    void Stop(pid_t& pid);

    std::unique_ptr<TempTree> tree_;
    std::string root_; // the tree, without the closing "/"
    std::string error_;
    pid_t https_ = -1;
    pid_t http_ = -1;
    unsigned httpsPort_ = 0;
    unsigned httpPort_ = 0;
};

} // namespace tarv::testing
