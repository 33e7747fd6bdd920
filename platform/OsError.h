#pragma once
// The one error type of the platform layer: the operating-system call that failed and the errno it
// failed with. errno is taken where the call fails, before anything that may set it again (close,
// unlink, removing a tree, another call's failure on the way out):
//
//   int fd = ::open(path, O_RDONLY);
//   if (fd < 0) { error = OsError::Now("open"); return false; }
//   if (::fstat(fd, &st) != 0) { error = OsError::Now("fstat"); ::close(fd); return false; }
//
// A function reports a failure by returning false, -1 or null and filling an OsError the caller
// handed it, or by keeping it for LastError(); the caller words the message.

#include <cerrno>
#include <cstring>
#include <string>

namespace tarv {

struct OsError {
    // The failed call's name, a string literal: every caller names its call in the source, so an
    // error can be copied and kept without owning text.
    const char* call = "";
    int code = 0; // errno of the failed call; 0 while nothing failed

    // The call that has just failed, with errno as it stands now.
    static OsError Now(const char* call) { return {call, errno}; }

    // "open: No such file or directory".
    std::string Text() const { return std::string(call) + ": " + std::strerror(code); }
};

} // namespace tarv
