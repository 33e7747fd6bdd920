#pragma once
// The one message-box function of the console. Logic calls ShowMessageBox; the user interface
// installs the handler that shows a real box, and tests install a scripted answerer. Without a
// handler (a command-line action before any window exists) the box is written to standard error
// and answered with its default button.

#include <functional>
#include <string>

namespace tarv {

// The caption of the main sheet and of every message box.
inline constexpr const char kProgramTitle[] = "Tarv SMS/MMS Gateway Lite Edition (v2014.06.15)";

enum class MessageIcon { None, Error, Question, Information };
enum class MessageButtons { Ok, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel, Retry };

enum MessageFlags : unsigned {
    kMessageNoFlags = 0,
    kMessageForeground = 1u << 0, // bring the box to the foreground
    kMessageTaskModal = 1u << 1,  // the box blocks every window of the program
};

struct MessageBoxRequest {
    std::string caption = kProgramTitle;
    std::string text; // CR LF or LF separate lines
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    int defaultButton = 0; // 0 = first button, 1 = second, 2 = third
    void* owner = nullptr; // the owning window (a QWidget*), or none
    unsigned flags = kMessageNoFlags;
};

using MessageBoxHandler = std::function<MessageAnswer(const MessageBoxRequest&)>;

// Installs the handler; returns the one it replaces. An empty handler restores the fallback.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

MessageAnswer ShowMessageBox(const MessageBoxRequest& request);

// Sees every box before it is shown (a modem test's transcript records its verdicts); returns
// the observer it replaces. An empty observer removes it.
using MessageBoxObserver = std::function<void(const MessageBoxRequest&)>;
MessageBoxObserver SetMessageBoxObserver(MessageBoxObserver observer);

// The common form: program title as caption, no owner.
MessageAnswer ShowMessageBox(const std::string& text, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok, unsigned flags = kMessageNoFlags,
                             int defaultButton = 0);

// An error box with OK, owned by owner (a QWidget*), the program title as caption.
void ShowErrorBox(void* owner, const std::string& text);

// The answer a box gives when its default button is taken.
MessageAnswer DefaultAnswer(MessageButtons buttons, int defaultButton);

} // namespace tarv
