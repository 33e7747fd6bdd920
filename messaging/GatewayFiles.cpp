/*
 * Creates or narrows the permissions of a gateway file so that others get no access, then grants
 * access to the gateway's trustees.
 */
#include "messaging/GatewayFiles.h"

#include "libs/acct/AcctLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {

bool RestrictToGatewayGroup(const std::string& file) {
    // The file is created with mode 0660, which a umask can only reduce, so it is never open to
    // others.
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & S_IRWXO) != 0)
        ok = ::fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IRWXO)) == 0;
    ::close(fd);
    if (ok)
        SetTarvSMSTrustees(file);
    return ok;
}

} // namespace tarv
