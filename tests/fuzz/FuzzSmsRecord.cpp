// The SMS record reader over arbitrary file contents: it must never read or write out of
// bounds, must keep every text within its capacity, and must leave its buffer as it found it.
#include "queues/SmsMessageRecord.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

template <std::size_t N> void CheckTerminated(const char (&field)[N]) {
    if (strnlen(field, N) >= N) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto record = std::make_unique<tarv::SmsMessageRecord>();
    const bool read = tarv::ReadSmsMessageBytes(bytes, *record);
    if (read != (size <= tarv::kMaxSmsMessageFileBytes)) {
        __builtin_trap();
    }
    CheckTerminated(record->PhoneNumber);
    CheckTerminated(record->Sender);
    CheckTerminated(record->Data);
    CheckTerminated(record->udh);
    CheckTerminated(record->SubmitUser);
    CheckTerminated(record->LastErrorInfo);
    CheckTerminated(record->ReceiptMessageId);

    if (read) {
        std::string buffer(bytes);
        const std::string before = buffer;
        tarv::ParseSmsMessageBuffer(buffer.data(), *record);
        if (buffer != before) {
            __builtin_trap();
        }
    }
    return 0;
}
