// The GSM 7-bit decoder of the account library over arbitrary header and data texts; the first
// input byte splits the rest into the two. Its result is never longer than the data text.
#include "libs/acct/AcctLib.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] < rest.size() ? data[0] : rest.size();
    const std::string_view udh = rest.substr(0, split);
    const std::string_view hex = rest.substr(split);
    const std::string text = tarv::GSM7ToUTF8String(udh, hex);
    if (text.size() > hex.size()) {
        __builtin_trap();
    }
    return 0;
}
