/*
 * Routes every message box through one process-wide handler and an optional observer, both swapped
 * under one mutex. ShowMessageBox copies both while holding the lock and calls them only after
 * releasing it, so a handler that shows another box or installs a new handler does not deadlock.
 * The observer sees the request first. The handler then answers it; without a handler, the caption
 * and text go to standard error and DefaultAnswer supplies the answer.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace tarv {
namespace {

std::mutex handlerMutex;
MessageBoxHandler installed;
MessageBoxObserver installedObserver;

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    // Moving the old handler out hands it back to the caller, who can install it again later.
    MessageBoxHandler previous = std::move(installed);
    installed = std::move(handler);
    return previous;
}

MessageAnswer DefaultAnswer(MessageButtons buttons, int defaultButton) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
        // Only 1 selects the second button; 0, 2 or any other value gives Yes.
        return defaultButton == 1 ? MessageAnswer::No : MessageAnswer::Yes;
    case MessageButtons::YesNoCancel:
        // For example, defaultButton 2 gives Cancel, 1 gives No, and 0 or any out-of-range value
        // gives Yes.
        return defaultButton == 2 ? MessageAnswer::Cancel
                                  : (defaultButton == 1 ? MessageAnswer::No : MessageAnswer::Yes);
    case MessageButtons::RetryCancel:
        return defaultButton == 1 ? MessageAnswer::Cancel : MessageAnswer::Retry;
    }
    // Reached only for a buttons value outside the four enumerators.
    return MessageAnswer::Cancel;
}

MessageBoxObserver SetMessageBoxObserver(MessageBoxObserver observer) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    MessageBoxObserver previous = std::move(installedObserver);
    installedObserver = std::move(observer);
    return previous;
}

MessageAnswer ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxHandler handler;
    MessageBoxObserver observer;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        // Copied, so this call keeps its handler alive even if another thread replaces it
        // meanwhile.
        handler = installed;
        observer = installedObserver;
    }
    if (observer)
        observer(request);
    if (handler)
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultAnswer(request.buttons, request.defaultButton);
}

MessageAnswer ShowMessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                             unsigned flags, int defaultButton) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.flags = flags;
    request.defaultButton = defaultButton;
    return ShowMessageBox(request);
}

void ShowErrorBox(void* owner, const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = MessageIcon::Error;
    request.owner = owner;
    // The answer is dropped; with the default Ok buttons there is only one.
    ShowMessageBox(request);
}

} // namespace tarv
