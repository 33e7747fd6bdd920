#pragma once
// Handing the modem over between the SMS service and the console, for a data-connection test.
//
// The service that holds a modem listens on a Unix stream socket at
// WakeSocketPath(kHandOverInterface, <modem name>) (in the wake directory). The console connects
// and sends the request line; the service closes its port and answers the grant line, or answers
// the refusal line when it will not let the modem go. The console gives the modem back with the
// release line; the service reopens its port and answers the retaken line. The service also
// reopens its port by itself when the console's connection ends without a release (the console
// crashed or was killed) and when the console holds the modem longer than the service's lease.
// No socket, or one nobody listens on, means no service holds the modem.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::waplink {

inline constexpr char kHandOverInterface[] = "ModemHandOver";
inline constexpr char kAllocateLine[] = "ALLOCATE\n";
inline constexpr char kGrantedLine[] = "GRANTED\n";
inline constexpr char kRefusedLine[] = "REFUSED\n";
inline constexpr char kReleaseLine[] = "RELEASE\n";
inline constexpr char kRetakenLine[] = "RETAKEN\n";

// How long ModemRelease waits for the service to say it holds the modem again.
inline constexpr unsigned kRetakeWaitMs = 5000;

// The socket path for a modem (the text begins with "@" for an abstract socket).
std::string HandOverSocketPath(std::string_view modem);

enum class HandOverOutcome { Free, HandedOver, Refused, NoAnswer };

// The console's side of one hand-over.
class HandOverClient {
  public:
    HandOverClient() = default;
    ~HandOverClient();
    HandOverClient(const HandOverClient&) = delete;
    HandOverClient& operator=(const HandOverClient&) = delete;

    // Asks the service for the modem and waits at most waitMs for its answer. Free and HandedOver
    // mean the caller has the modem; Refused and NoAnswer mean it stays with the service.
    HandOverOutcome Allocate(std::string_view modem, unsigned waitMs);
    // True when the service ended the hand-over (took the modem back) while the caller holds it.
    bool Retaken();
    // Gives the modem back and waits at most waitMs for the service to say it holds it again.
    void Release(unsigned waitMs = kRetakeWaitMs);

  private:
    int fd_ = -1;
};

} // namespace tarv::waplink
