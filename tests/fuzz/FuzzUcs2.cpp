// UCS-2 hex text to UTF-8 in place: the output never outgrows its input.
#include "queues/SmsMessageRecord.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const std::size_t inputLength = std::strlen(text.data());
    const std::size_t length = tarv::Ucs2HexToUtf8(text.data(), text.data());
    if (length > inputLength || text[length] != '\0') {
        __builtin_trap();
    }
    return 0;
}
