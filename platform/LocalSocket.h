#pragma once
// Addresses of the local (AF_UNIX) sockets the console and the services talk over.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarv {

// Fills address for path and gives its length: a file path, or "@" and a name in the abstract
// namespace. A path longer than the address holds is cut to fit (callers choose the abstract form
// for paths that do not fit).
inline socklen_t LocalSocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (!path.empty() && path[0] == '@') {
        const std::size_t length = std::min(path.size() - 1, sizeof address.sun_path - 1);
        std::memcpy(address.sun_path + 1, path.data() + 1, length);
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    }
    const std::size_t length = std::min(path.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, path.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
}

} // namespace tarv
