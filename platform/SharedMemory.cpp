#include "platform/SharedMemory.h"

#include "platform/PlatformConfig.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr std::string_view kGlobalNamespace = "Global\\";
// Owner and group may write (the service and an administrator's console); others may only read.
constexpr mode_t kBlockMode = 0664;

// 32-bit FNV-1a: a short, stable tag for a site's program-data directory.
std::uint32_t SiteTag(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Every site (a set of executables with its own tarvsms.conf) gets names of its own, so that two
// sites on one machine, or parallel tests, never see each other's blocks. An administrator may fix
// the prefix with [SharedMemory] Prefix in tarvsms.conf.
std::string SitePrefix() {
    const PlatformConfig& config = GetPlatformConfig();
    if (!config.sharedMemoryPrefix.empty())
        return config.sharedMemoryPrefix;
    char tag[32];
    std::snprintf(tag, sizeof tag, "tarvsms.%08x.", static_cast<unsigned>(SiteTag(config.programDataDir)));
    return tag;
}

void MapWhole(int fd, bool writable, std::uint8_t*& data, std::size_t& size, OsError& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = OsError::Now("fstat");
        return;
    }
    if (st.st_size <= 0) {
        error = {"mmap", EINVAL};
        return;
    }
    int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), protection, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        error = OsError::Now("mmap");
        return;
    }
    data = static_cast<std::uint8_t*>(view);
    size = static_cast<std::size_t>(st.st_size);
}

} // namespace

SharedMemoryBlock::~SharedMemoryBlock() {
    Close();
}

SharedMemoryBlock::SharedMemoryBlock(SharedMemoryBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), error_(other.error_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

SharedMemoryBlock& SharedMemoryBlock::operator=(SharedMemoryBlock&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = other.data_;
        size_ = other.size_;
        error_ = other.error_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void SharedMemoryBlock::Close() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

std::string SharedMemoryObjectName(std::string_view blockName) {
    std::string name = "/" + SitePrefix();
    std::string_view local = blockName;
    if (blockName.substr(0, kGlobalNamespace.size()) == kGlobalNamespace) {
        name += "Global.";
        local = blockName.substr(kGlobalNamespace.size());
    }
    // A shared-memory name holds no further slash; the gateway's names never do, but a name is
    // not trusted to be one of them.
    for (char c : local)
        name += (c == '/' || c == '\\') ? '.' : c;
    return name;
}

SharedMemoryBlock OpenSharedMemory(std::string_view blockName, bool writable) {
    SharedMemoryBlock block;
    std::string name = SharedMemoryObjectName(blockName);
    int fd = ::shm_open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) {
        block.error_ = OsError::Now("shm_open");
        return block;
    }
    MapWhole(fd, writable, block.data_, block.size_, block.error_);
    ::close(fd);
    return block;
}

SharedMemoryBlock CreateSharedMemory(std::string_view blockName, std::size_t size) {
    SharedMemoryBlock block;
    std::string name = SharedMemoryObjectName(blockName);
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kBlockMode);
    if (fd < 0) {
        block.error_ = OsError::Now("shm_open");
        return block;
    }
    // The creation mode is cut by the umask; the block's readers rely on the mode above.
    ::fchmod(fd, kBlockMode);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < size &&
        ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        block.error_ = OsError::Now("ftruncate");
        ::close(fd);
        return block;
    }
    MapWhole(fd, true, block.data_, block.size_, block.error_);
    ::close(fd);
    return block;
}

void RemoveSharedMemory(std::string_view blockName) {
    std::string name = SharedMemoryObjectName(blockName);
    ::shm_unlink(name.c_str());
}

} // namespace tarv
