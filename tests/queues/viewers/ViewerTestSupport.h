#pragma once
// What the queue-window tests share: stores of each kind with a few messages, a scan whose times
// are set by the test (files written in one second would all show the same time), a recorder of
// started programs, and driving the list as a person would.

#include "platform/Clock.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "queues/DeleteRetry.h"
#include "queues/QueueTable.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TempTree.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarv::testing {

// A store with messages of one kind. Time(id) is the time its scan shows for a file name.
class KindStore {
  public:
    explicit KindStore(QueueKind kind) : kind_(kind) {}

    const std::string& Root() const { return tree_.Root(); }
    TempTree& Tree() { return tree_; }

    // Adds a message; returns its relative path (the row's key).
    std::string Add(const std::string& relative, const std::string& who, const std::string& number,
                    const std::string& time, const std::string& extra = "") {
        times_[relative] = time;
        switch (kind_) {
        case QueueKind::OutboundSms:
            tree_.Write(relative,
                        "[SMS]\r\nPhoneNumber=" + number + "\r\nSubmitUser=" + who + "\r\n" + extra);
            break;
        case QueueKind::ReceivedSms:
            tree_.Write(relative, "[SMS-IN]\r\nPhoneNumber=" + number + "\r\nSender=" + who +
                                      "\r\nData=" + extra + "\r\n");
            break;
        case QueueKind::OutboundMms: {
            tree_.Write(relative, "mms body");
            const std::string control = relative.substr(0, relative.rfind('.')) + ".INI";
            tree_.Write(control, "[Routing]\r\nSenderAddress=" + who + "\r\n" + extra +
                                     "[Recipients]\r\nRecip1=" + number + "/TYPE=PLMN\r\n");
            break;
        }
        case QueueKind::ReceivedMms: {
            const std::string folder = relative.substr(0, relative.rfind('.'));
            const std::string folderName = folder.substr(folder.rfind('/') + 1);
            tree_.Write(relative,
                        "From: " + who + "/TYPE=PLMN\r\nTo: " + number + "/TYPE=PLMN\r\nSubject: " + extra +
                            "\r\nX-TarvMMS-Content-Location: " + folderName + "\\text.txt;text/plain\r\n");
            tree_.Write(folder + "/text.txt", "hello");
            break;
        }
        }
        return relative;
    }

    // The kind's scan of this store, with the times the test gave.
    QueueTable::Scanner Scanner() const {
        return [this](QueueKind kind, const std::string& store) {
            QueueScan scan = ScanQueue(kind, store);
            for (QueueEntry& row : scan.rows) {
                auto time = times_.find(std::string(row.Text(0)));
                if (time != times_.end() && row.texts.size() > 4)
                    row.texts[4] = time->second;
            }
            return scan;
        };
    }

  private:
    QueueKind kind_;
    TempTree tree_;
    std::map<std::string, std::string> times_;
};

// Records every detached start (editor, opener) instead of starting anything.
class StartRecorder {
  public:
    StartRecorder() {
        SetProcessStartHook([this](const std::vector<std::string>& argv, const std::string& dir) {
            std::lock_guard<std::mutex> lock(mutex_);
            starts_.push_back({argv, dir});
            return true;
        });
    }
    ~StartRecorder() { SetProcessStartHook({}); }
    struct Start {
        std::vector<std::string> argv;
        std::string workingDir;
    };
    std::vector<Start> Starts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
};

// A clock for retry workers in window tests: a retry takes 20 ms instead of 5 s, and the two
// minutes' limit lasts about 50 s of real time, so that a loaded machine never ends a worker
// before the test lets go of its file. (The limit itself is tested on a fake clock.)
class QuickClock : public Clock {
  public:
    std::uint64_t NowMs() override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now_ += ms / 100;
    }

  private:
    std::atomic<std::uint64_t> now_{0};
};

// Retry workers a test started, joined when the test ends, pass or fail.
class TestWorkers {
  public:
    ~TestWorkers() {
        for (std::thread& worker : threads_)
            worker.join();
    }
    // Starts DeleteRetryWorker on the clock, as the window's launcher.
    DeleteRetryLauncher Launcher(Clock& clock) {
        return [this, &clock](const std::string& path) {
            threads_.emplace_back([&clock, path] { DeleteRetryWorker(path, clock); });
        };
    }
    std::size_t Started() const { return threads_.size(); }

  private:
    std::vector<std::thread> threads_;
};

// A site whose editor and opener commands are recognisable.
inline void UseTestCommands() {
    PlatformConfig config = GetPlatformConfig();
    config.editorCommand = "test-editor --new-window";
    config.openerCommand = "test-opener";
    SetPlatformConfig(config);
}

inline std::vector<std::string> ColumnTexts(QTableView* list, int column) {
    std::vector<std::string> texts;
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.push_back(model->data(model->index(row, column)).toString().toStdString());
    return texts;
}

inline std::vector<int> SelectedRows(QTableView* list) {
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Clicks a row (with Ctrl held: adds it to the selection), scrolling it into view first.
inline void ClickRow(QTableView* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
}

inline void ClickHeader(QTableView* list, int column) {
    QHeaderView* header = list->horizontalHeader();
    list->scrollTo(list->model()->index(0, column));
    // The last column is as wide as the list: aim at the part of it that is in view.
    const int position = header->sectionViewportPosition(column);
    const int visible = std::min(header->sectionSize(column), header->viewport()->width() - position);
    const int x = position + std::max(visible, 2) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

} // namespace tarv::testing
