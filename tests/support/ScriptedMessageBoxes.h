#pragma once
// Replaces the message-box function for one test: records every box and answers from a queue.
// A box with no answer queued fails the test (and is answered Cancel/Ok).

#include "platform/MessageBox.h"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace tarv::testing {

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

    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }
    std::size_t UnusedAnswers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }

  private:
    MessageAnswer Answer(const MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(request);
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
    std::vector<MessageBoxRequest> boxes_;
    MessageBoxHandler previous_;
};

} // namespace tarv::testing
