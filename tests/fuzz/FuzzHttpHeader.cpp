// A network modem's HTTP response as it might arrive: the first byte picks a header name from the
// rest (or one of the client's own names). A value is never longer than its capacity, holds no
// control character, and is found only where the header block says a line starts.
#include "modem/NetModemClient.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const char* const kNames[] = {tarv::kDeviceNameHeader, tarv::kDeviceIdHeader, tarv::kMmsUrlHeader,
                                         tarv::kMmsProxyHeader};
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string name;
    std::string_view response = rest;
    if (data[0] < 4) {
        name = kNames[data[0]];
    } else {
        const std::size_t length = std::min<std::size_t>(data[0] % 24, rest.size());
        name = std::string(rest.substr(0, length));
        response = rest.substr(length);
    }
    const std::size_t capacity = 1 + data[0] % 200;
    const std::string value = tarv::GetHeaderValue(response, name, capacity);
    if (value.size() >= capacity)
        __builtin_trap();
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            __builtin_trap();
    }
    if (!value.empty() && response.find("\n\n") == std::string_view::npos &&
        response.find("\n\r\n") == std::string_view::npos)
        __builtin_trap(); // a value without a header block
    return 0;
}
