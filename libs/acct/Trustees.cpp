// Access for the gateway's service accounts to the directories the console creates.

#include "libs/acct/AcctLib.h"

#include "platform/PlatformConfig.h"

#include <ftw.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr int kOpenDescriptors = 16;

// nftw gives its callback no context of its own; the walk runs under this lock.
std::mutex walkMutex;
gid_t walkGroup;

int GrantGroup(const char* path, const struct stat* st, int type, FTW*) {
    // Symbolic links are neither followed nor changed: the tree's own entries only.
    if (type == FTW_SL || type == FTW_SLN || type == FTW_NS)
        return 0;
    (void)::lchown(path, static_cast<uid_t>(-1), walkGroup);
    mode_t mode = st->st_mode & 07777;
    mode |= S_IRGRP | S_IWGRP;
    // Directories pass their group on to the files the services and the console create later.
    if (S_ISDIR(st->st_mode))
        mode |= S_IXGRP | S_ISGID;
    (void)::chmod(path, mode);
    return 0;
}

} // namespace

void SetTarvSMSTrustees(const std::string& directory) {
    gid_t gid;
    if (directory.empty() || !ServiceGroupId(gid))
        return;
    std::lock_guard<std::mutex> lock(walkMutex);
    walkGroup = gid;
    ::nftw(directory.c_str(), GrantGroup, kOpenDescriptors, FTW_PHYS);
}

} // namespace tarv
