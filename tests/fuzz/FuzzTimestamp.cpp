// Compact timestamps: either fourteen digits read as they stand or the fixed default.
#include "queues/SmsMessageRecord.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tarv::CalendarTime time = tarv::ParseCompactTimestamp(text);
    if (time.dayOfWeek != 0 || time.milliseconds != 0 || time.year > 9999 || time.month > 99) {
        __builtin_trap();
    }
    return 0;
}
