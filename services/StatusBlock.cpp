/*
 * Opens the services' shared-memory status blocks, trying the session-local name before the global
 * one, and reads one-byte port flags from them. A closed block, or one too small to hold a flag,
 * reads that flag as clear.
 */
#include "services/StatusBlock.h"

namespace tarv {
namespace {

// The global name is tried only when the local one fails; if both fail, the block returned is
// closed.
SharedMemoryBlock OpenByNames(const char* localName, const char* globalName, StatusBlockAccess access) {
    bool writable = access == StatusBlockAccess::ReadWrite;
    SharedMemoryBlock block = OpenSharedMemory(localName, writable);
    if (!block.IsOpen())
        block = OpenSharedMemory(globalName, writable);
    return block;
}

bool FlagSet(const SharedMemoryBlock& block, std::size_t offset) {
    // Each flag is one byte the service writes whole; a volatile read takes it fresh every time.
    return block.IsOpen() && offset < block.Size() &&
           *static_cast<volatile const std::uint8_t*>(block.Data() + offset) != 0;
}

} // namespace

SharedMemoryBlock OpenSmsStatusBlock(StatusBlockAccess access) {
    return OpenByNames(kSmsStatusBlockName, kSmsGlobalStatusBlockName, access);
}

SharedMemoryBlock OpenMmscStatusBlock(StatusBlockAccess access) {
    return OpenByNames(kMmscStatusBlockName, kMmscGlobalStatusBlockName, access);
}

void CloseStatusBlock(SharedMemoryBlock& block) {
    block.Close();
}

PortConflicts ReadPortConflicts(const SharedMemoryBlock& block) {
    PortConflicts conflicts;
    conflicts.firstPortInUse = FlagSet(block, kFirstPortInUseOffset);
    conflicts.secondPortInUse = FlagSet(block, kSecondPortInUseOffset);
    return conflicts;
}

} // namespace tarv
