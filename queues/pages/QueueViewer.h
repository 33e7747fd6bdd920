#pragma once
// The queue windows: one of the four message stores as a sortable list, refreshed every minute
// without losing the operator's row, opening a message and deleting selected messages. The rows,
// sorting, refresh and deletion are QueueTable's; the window binds them to the list.

#include "queues/QueueTable.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace Ui {
class DIALOG_SMSQ;
}

namespace tarv {

class MmsDetailsDialog;

// The list's model: it holds no texts, only asks the table for the cells being drawn.
class QueueTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    QueueTableModel(QueueTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table's rows are about to be replaced or reordered, and have been.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // Removes one row from the table and from the list.
    bool RemoveRow(std::size_t row);

  private:
    QueueTable& table_;
};

// A cell shows at most this many characters, on one line.
inline constexpr int kMaxCellCharacters = 499;

class QueueViewer : public QDialog {
    Q_OBJECT

  public:
    // The store of the kind as the configuration resolves it.
    explicit QueueViewer(QueueKind kind, QWidget* parent = nullptr);
    // A store directory of the caller's (ending in "/"), and optionally a scanner of its own.
    QueueViewer(QueueKind kind, std::string storeDirectory, QWidget* parent = nullptr,
                QueueTable::Scanner scanner = {});
    ~QueueViewer() override;

    // The controls of template DIALOG_SMSQ.
    Ui::DIALOG_SMSQ& Form() { return *ui_; }
    QueueTable& Table() { return table_; }
    QTimer* RefreshTimer() const { return timer_; }

    // What the timer, a column click, Enter or a double click, and the Delete key run.
    void Refresh();
    void SortByColumn(int column);
    void OpenSelected();
    void DeleteSelected();

    // Where resisting files go (tests keep their workers); empty: StartDeleteRetryWorker.
    static void SetDeleteRetryLauncher(DeleteRetryLauncher launcher);
    // Runs the MMS details window of a received MMS (tests look at it instead); empty: modal.
    using MmsDetailsRunner = std::function<int(MmsDetailsDialog&)>;
    static void SetMmsDetailsRunner(MmsDetailsRunner runner);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The lowest selected row, or -1.
    int FirstSelectedRow() const;
    // The key of that row, or "" when nothing is selected.
    std::string SelectedKey() const;
    int SelectedCount() const;
    // Selects and shows the row with this key; without one, clears the selection and shows the top.
    void RestoreSelection(const std::string& key);
    void ShowStatusLine();
    void SizeColumns();
    void ShowSortIndicator(int key);

    QueueKind kind_;
    QueueTable table_;
    std::unique_ptr<Ui::DIALOG_SMSQ> ui_;
    QueueTableModel* model_ = nullptr;
    QTimer* timer_ = nullptr;
    bool columnsSized_ = false;
};

// Opens the window of a kind over its configured store, modally, owned by owner; 1 for OK, 0 for
// Cancel. What the status page's and the receive page's "View" buttons run.
int OpenQueueViewer(QueueKind kind, QWidget* owner);

} // namespace tarv
