#pragma once
// Named status blocks shared between a gateway service and the console (POSIX shared memory).
// A block is opened by its name as the gateway knows it ("TARV_SMSGW_ShMem"); the session-local
// name and the "Global\" name map to two distinct shared-memory objects (see docs/).

#include "platform/OsError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// One mapping of a whole named block; unmapped and closed when destroyed.
class SharedMemoryBlock {
  public:
    SharedMemoryBlock() = default;
    ~SharedMemoryBlock();
    SharedMemoryBlock(SharedMemoryBlock&& other) noexcept;
    SharedMemoryBlock& operator=(SharedMemoryBlock&& other) noexcept;
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    bool IsOpen() const { return data_ != nullptr; }
    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // The failed open or map ("shm_open", "ftruncate", "fstat" or "mmap" and its errno).
    const OsError& Error() const { return error_; }
    void Close();

  private:
    friend SharedMemoryBlock OpenSharedMemory(std::string_view, bool);
    friend SharedMemoryBlock CreateSharedMemory(std::string_view, std::size_t);
    friend void RemoveSharedMemory(std::string_view);
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    OsError error_;
};

// The shared-memory object name behind a gateway block name ("Global\" prefix included).
std::string SharedMemoryObjectName(std::string_view blockName);

// Opens an existing block and maps all of it, read-write or read-only.
SharedMemoryBlock OpenSharedMemory(std::string_view blockName, bool writable);

// Creates (or opens) the block with the given size, zero-filled when new (the service side).
SharedMemoryBlock CreateSharedMemory(std::string_view blockName, std::size_t size);

// Removes the block's name (the service side, at exit).
void RemoveSharedMemory(std::string_view blockName);

} // namespace tarv
