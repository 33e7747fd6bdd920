#pragma once
// Acting on a dialog that a page opens modally: the test's code runs once the dialog shows, from
// the dialog's own event loop.

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace tarv::testing {

// Runs trigger, which opens a Dialog modally, and act on the dialog once it shows; a dialog still
// open after act is cancelled, so that a failing test cannot hang.
template <typename Dialog>
void WithModalDialog(const std::function<void()>& trigger, const std::function<void(Dialog&)>& act) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    trigger();
    poll.stop();
    EXPECT_TRUE(seen) << "the dialog did not open";
}

} // namespace tarv::testing
