#pragma once
// The gateway's account and directory library: where the gateway keeps its data, which INI
// files it uses, the wake-up signal for the services and the GSM 7-bit text decoder.

#include <string>
#include <string_view>

namespace tarv {

// The three directories of this site, each ending in "/" and created on first use
// (program-data and private-data only).
std::string GetProgramDataDirectory();
std::string GetPrivateDataDirectory();
std::string GetRealProgramDirectory();

// The INI files later calls use; the one place the console holds their paths ("" until set).
void SMSIniSetFilename(const std::string& path);
void MMSCIniSetFilename(const std::string& path);
std::string SMSIniFilename();
std::string MMSCIniFilename();

// Gives the gateway's service group (platform configuration) group ownership and group write
// access on the directory tree; without a configured group nothing is done.
void SetTarvSMSTrustees(const std::string& directory);

// Wakes the service that serves one connection ("SMSOut" or "VASPOut", and the connection
// name) so that it looks at its queue at once. No listening service is no error.
//
// The signal is one datagram to a Unix datagram socket that the service binds for each
// connection it serves, at WakeSocketPath(interface, connection). A wake carries no data a
// receiver must read: any datagram means "look at the queue now", and several wakes before the
// receiver looks count as one.
void SetEventForInterface(std::string_view interfaceName, std::string_view connection);

// Where the wake socket of one connection lies: <program-data>wake/<interface>-<connection>,
// with ":", "/" and "\" in the names replaced by "-". When that path is too long for a socket
// address, the socket lives in the abstract namespace under a name derived from the path; the
// text returned then begins with "@".
std::string WakeSocketPath(std::string_view interfaceName, std::string_view connection);

// The receiving side of SetEventForInterface, for a service (or its simulator): binds the wake
// socket of one connection and waits for wakes.
class WakeListener {
  public:
    WakeListener() = default;
    ~WakeListener();
    WakeListener(const WakeListener&) = delete;
    WakeListener& operator=(const WakeListener&) = delete;

    // Binds the socket; false when it cannot be bound or another live listener holds it.
    bool Open(std::string_view interfaceName, std::string_view connection);
    // Waits up to timeoutMs milliseconds (negative: without limit) for a wake and consumes every
    // wake pending; true when woken.
    bool Wait(int timeoutMs);
    // The socket, for a caller that polls it together with other descriptors (-1 when closed).
    int Descriptor() const { return fd_; }
    // Unbinds the socket and removes its file.
    void Close();

  private:
    int fd_ = -1;
    std::string path_;
    unsigned long inode_ = 0;
};

// Decodes GSM 03.38 7-bit message data (hexadecimal text of packed septets) into UTF-8, taking
// the fill bits after a user data header (udhHex, hexadecimal, may be empty) into account. The
// result is never longer than dataHex.
std::string GSM7ToUTF8String(std::string_view udhHex, std::string_view dataHex);

} // namespace tarv
