#pragma once
// The console's side of the services' status blocks: which of the two blocks, by which names it
// is found, the flags the console reads from it and the stop request it writes. The services
// create the blocks and write everything else.

#include "platform/SharedMemory.h"

#include <cstddef>

namespace tarv {

inline constexpr const char kSmsStatusBlockName[] = "TARV_SMSGW_ShMem";
inline constexpr const char kSmsGlobalStatusBlockName[] = "Global\\TARV_SMSGW_ShMem";
inline constexpr const char kMmscStatusBlockName[] = "TARV_MMSC_ShMem";
inline constexpr const char kMmscGlobalStatusBlockName[] = "Global\\TARV_MMSC_ShMem";

// Byte offsets of the flags the console uses; every other byte belongs to the service.
inline constexpr std::size_t kStopRequestOffset = 0;     // SMS block only, written by the console
inline constexpr std::size_t kFirstPortInUseOffset = 2;  // web port (SMS) / MM7 port (MMSC)
inline constexpr std::size_t kSecondPortInUseOffset = 4; // SMPP server port (SMS) / SMPP port (MMSC)

enum class StatusBlockAccess { ReadOnly, ReadWrite };

// Opens the block by its session-local name, else by its global name; a closed block when
// neither opens or the view cannot be mapped. Reading is the default: the blocks belong to the
// services, and a console without an administrator's rights may only read them.
SharedMemoryBlock OpenSmsStatusBlock(StatusBlockAccess access = StatusBlockAccess::ReadOnly);
SharedMemoryBlock OpenMmscStatusBlock(StatusBlockAccess access = StatusBlockAccess::ReadOnly);

// Unmaps and closes whatever of the block is open.
void CloseStatusBlock(SharedMemoryBlock& block);

// The two port flags of a block; a block too small to hold a flag reads it as clear.
struct PortConflicts {
    bool firstPortInUse = false;
    bool secondPortInUse = false;
};
PortConflicts ReadPortConflicts(const SharedMemoryBlock& block);

} // namespace tarv
