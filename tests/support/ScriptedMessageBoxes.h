#pragma once
// The one message-box double of the tests: replaces the message-box function while it lives,
// records every box (with the wait cursor's depth when it came up) and answers from a queue.
// Boxes with only an OK button are answered OK; any other box with no answer queued fails the
// test (and is answered Cancel).

#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace tarv::testing {

// A box as it was shown.
struct ShownBox : MessageBoxRequest {
    int cursorDepth = 0; // wait-cursor brackets open while the box was up
};

class ScriptedMessageBoxes {
  public:
    ScriptedMessageBoxes() {
        previous_ =
            SetMessageBoxHandler([this](const MessageBoxRequest& request) { return Answer(request); });
    }
    ~ScriptedMessageBoxes() { SetMessageBoxHandler(previous_); }
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    // Queues the answer to the next box. Boxes with only an OK button need no answer queued.
    // With expectedText, the box that takes this answer must show exactly that text.
    void Expect(MessageAnswer answer, std::string expectedText = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back({answer, std::move(expectedText)});
    }

    // The boxes shown so far, and the same with the wait cursor's depth.
    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {boxes_.begin(), boxes_.end()};
    }
    std::vector<ShownBox> Shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }
    // Forgets the boxes seen so far (the queued answers stay).
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.clear();
    }
    std::size_t UnusedAnswers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }

  private:
    MessageAnswer Answer(const MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        ShownBox shown;
        static_cast<MessageBoxRequest&>(shown) = request;
        shown.cursorDepth = WaitCursorDepth();
        boxes_.push_back(std::move(shown));
        if (request.buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected message box: " << request.text;
            return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
        QueuedAnswer queued = answers_.front();
        answers_.pop_front();
        if (!queued.expectedText.empty()) {
            EXPECT_EQ(request.text, queued.expectedText) << "the box that took a queued answer";
        }
        return queued.answer;
    }

    struct QueuedAnswer {
        MessageAnswer answer;
        std::string expectedText;
    };

    mutable std::mutex mutex_;
    std::deque<QueuedAnswer> answers_;
    std::vector<ShownBox> boxes_;
    MessageBoxHandler previous_;
};

} // namespace tarv::testing
