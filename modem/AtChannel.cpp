#include "modem/AtChannel.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarv {
namespace {

// A byte that the port has not taken for this long fails the command.
constexpr std::uint32_t kWriteStallMs = 11000;
// A read waits for the port at least this long, even with a limit of 0 seconds.
constexpr std::uint32_t kMinimumReadWaitMs = 50;
constexpr std::uint32_t kReadPauseMs = 1;
constexpr std::size_t kMessageMax = 499;
constexpr std::size_t kProfileValueCapacity = 16;
constexpr unsigned kWakeSeconds = 1;
constexpr unsigned kPinSeconds = 5;
constexpr unsigned kEchoOffSeconds = 5;

constexpr const char kOldTimeoutsKey[] = "OldModemTimeouts";

} // namespace

std::string PinCommand(std::string_view pin) {
    std::string command = "AT+CPIN=\"";
    for (char c : pin) {
        unsigned char code = static_cast<unsigned char>(c);
        if (code >= 32 && code != 127 && c != '"')
            command += c;
    }
    command += "\"\r";
    return command;
}

CommTimeouts TimeoutProfileValues(TimeoutProfile profile) {
    switch (profile) {
    case TimeoutProfile::Open:
        return CommTimeouts{200, 0, 1000, 0, 2000};
    case TimeoutProfile::Test:
        return CommTimeouts{200, 0, 1000, 0, 15000};
    }
    return kNonBlockingTimeouts;
}

bool HasOk(std::string_view text) {
    return text.find("\nOK") != std::string_view::npos || text.find("\rOK") != std::string_view::npos;
}

bool HasFinalResult(std::string_view text) {
    return HasOk(text) || text.find("ERROR") != std::string_view::npos;
}

std::string NormalisePortName(std::string_view name) {
    std::string normalised(name.substr(0, kPortNameMax));
    bool isCom = FindNoCase(normalised.substr(0, 3), "COM") == 0;
    if (isCom && normalised.back() != ':' && normalised.size() < kPortNameMax)
        normalised += ':';
    return normalised;
}

std::string PortOpenErrorText(std::string_view portName, int errorCode) {
    char head[160];
    std::snprintf(head, sizeof head, "Unable to access modem at %.*s -- Error %X -- ",
                  static_cast<int>(std::min<std::size_t>(portName.size(), kPortNameMax)), portName.data(),
                  static_cast<unsigned>(errorCode));
    std::string text = head;
    text += std::strerror(errorCode);
    if (IsPortBusyError(errorCode))
        text += "\r\nAnother application is already using this device.";
    if (text.size() > kMessageMax)
        text.resize(kMessageMax);
    return text;
}

void ShowPortOpenError(std::string_view portName, int errorCode) {
    ShowMessageBox(PortOpenErrorText(portName, errorCode), MessageIcon::Error, MessageButtons::Ok,
                   kMessageForeground);
}

AtChannel::AtChannel(SerialPortOpener& opener, Clock& clock) : opener_(opener), clock_(clock) {}

PortOpenResult AtChannel::OpenPort(std::string_view name) {
    Close();
    portName_ = NormalisePortName(name);
    // The port map gives every COM number its device node, so the name reaches ports above 9
    // without a second, device-path form.
    SerialError error;
    port_ = opener_.Open(ComPortDevicePath(portName_), error);
    if (!port_) {
        ShowPortOpenError(portName_, error.code);
        return PortOpenResult::OpenFailed;
    }
    if (!port_->SetupQueues(kPortQueueBytes, kPortQueueBytes))
        return PortOpenResult::SetupFailed;
    LineSettings settings;
    if (!port_->GetLineSettings(settings))
        return PortOpenResult::GetStateFailed;
    SetTimeoutProfile(TimeoutProfile::Open);
    return PortOpenResult::Opened;
}

void AtChannel::TakeOver(std::unique_ptr<SerialPort> port, std::string_view name) {
    Close();
    port_ = std::move(port);
    portName_ = std::string(name.substr(0, kPortNameMax));
}

void AtChannel::SetTimeoutProfile(TimeoutProfile profile) {
    if (!port_)
        return;
    std::string value =
        ReadProfileString(SmsIniPath(), "SMSGW", kOldTimeoutsKey, "No", kProfileValueCapacity);
    port_->SetTimeouts(IsYes(value) ? TimeoutProfileValues(profile) : kNonBlockingTimeouts);
}

bool AtChannel::InitialiseAtSpeed(unsigned speed, std::string_view pin) {
    if (!port_)
        return false;
    LineSettings settings;
    port_->GetLineSettings(settings);
    char control[64];
    std::snprintf(control, sizeof control, "baud=%u parity=N data=8 stop=1", speed);
    if (!ParseLineSettings(control, settings) || !port_->AcceptsSpeed(speed))
        return false;
    port_->SetLineSettings(settings);

    char response[kResponseCapacity];
    SendCommand("\r");
    ReadResponse(response, sizeof response, kWakeSeconds);
    if (!pin.empty()) {
        SendCommand(PinCommand(pin));
        ReadResponse(response, sizeof response, kPinSeconds);
    }
    SendCommand("ATE0V1\r");
    std::size_t got = ReadResponse(response, sizeof response, kEchoOffSeconds);
    if (got == 0 || !HasOk(std::string_view(response, got)))
        return false;
    char message[64];
    std::snprintf(message, sizeof message, "Initialised modem at %u bps", speed);
    ShowMessageBox(message, MessageIcon::Information);
    return true;
}

bool AtChannel::SendCommand(std::string_view text) {
    if (!port_)
        return false;
    bool ok = true;
    std::size_t sent = 0;
    std::uint64_t mark = clock_.NowMs();
    while (ok && sent < text.size() && clock_.NowMs() - mark < kWriteStallMs) {
        long written = port_->Write(text.data() + sent, 1, kWriteStallMs);
        if (written < 0) {
            ok = false;
        } else if (written == 0) {
            port_->ClearErrors();
            ok = false;
        } else {
            mark = clock_.NowMs();
            ++sent;
        }
    }
    return ok && sent == text.size();
}

std::size_t AtChannel::ReadResponse(char* buffer, std::size_t capacity, unsigned seconds) {
    if (capacity == 0)
        return 0;
    std::memset(buffer, 0, capacity);
    if (!port_)
        return 0;
    std::size_t got = 0;
    std::uint32_t wait = std::max<std::uint32_t>(seconds * 1000u, kMinimumReadWaitMs);
    std::uint64_t start = clock_.NowMs() / 1000;
    while (clock_.NowMs() / 1000 - start <= seconds) {
        long n = port_->Read(buffer + got, capacity - 1 - got, wait);
        if (n < 0)
            return 0;
        if (n == 0) {
            clock_.SleepMs(kReadPauseMs);
            continue;
        }
        got += static_cast<std::size_t>(n);
        buffer[got] = '\0';
        if (HasFinalResult(std::string_view(buffer, got)))
            return got;
    }
    return got;
}

void AtChannel::Close() {
    port_.reset();
}

} // namespace tarv
