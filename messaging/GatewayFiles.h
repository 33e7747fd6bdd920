#pragma once
// Files that hold passwords (MMSC.INI with the mailbox logins, the MM7 account's VASP.INI) are
// kept from other users of the machine: readable and writable by their owner and the gateway's
// service group only.

#include <string>

namespace tarv {

// Creates the file empty when it is missing (never readable by others, not even for a moment),
// takes the permission bits for others away from an existing one, and gives the gateway's group
// (the account library's trustees) read and write access. False when the file cannot be created
// or its mode cannot be set.
bool RestrictToGatewayGroup(const std::string& file);

} // namespace tarv
