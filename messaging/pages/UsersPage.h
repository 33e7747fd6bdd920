#pragma once
// The users page: the gateway's user accounts and the web-login switch. The list never holds the
// records: its model asks the user file for the rows the view shows, through a one-record cache
// that serves both columns of a row with one library call.

#include "libs/acct/UserFile.h"
#include "platform/ui/PropertySheet.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTableView>

#include <functional>
#include <memory>

namespace Ui {
class DIALOG_SMSUSERS;
}

namespace tarv {

// The account list: a table view whose typing finds an account through the user file (the
// default search would walk every row of the model).
class UserListView : public QTableView {
    Q_OBJECT

  public:
    explicit UserListView(QWidget* parent = nullptr);

    // Finds the first row matching the typed text, or -1.
    void SetFinder(std::function<int(const QString&)> finder) { finder_ = std::move(finder); }
    void keyboardSearch(const QString& search) override;

  private:
    std::function<int(const QString&)> finder_;
    QString typed_;
    QElapsedTimer sinceLastKey_;
};

// Rows are the user file's indexes; the columns the user name and the full name.
class UserListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using Fetch = std::function<const UserRecord*(int row)>;
    explicit UserListModel(Fetch fetch, QObject* parent = nullptr)
        : QAbstractTableModel(parent), fetch_(std::move(fetch)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;

    // Sets the number of rows as a virtual list's item count does: rows are added or removed at
    // the end, so selected rows keep their places; every shown row is asked for again.
    void SetCount(int count);
    // Removes one row (the rows after it move up, as the accounts of the file do).
    void RemoveRow(int row);

  private:
    Fetch fetch_;
    int count_ = 0;
};

class UsersPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit UsersPage(QWidget* parent = nullptr);
    ~UsersPage() override;

    // The controls of template DIALOG_SMSUSERS.
    Ui::DIALOG_SMSUSERS& Form() { return *ui_; }
    UserListModel* Model() const { return model_; }

    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    long OnQuerySiblings(long wParam, long lParam) override;

    // The buttons (and their keys).
    void EditSelected();
    void AddUser();
    void DeleteSelected();
    // Reads the number of accounts again and redraws the shown rows.
    void Refresh();

    // The record of a row, from the cache or the user file (which refills the cache); nullptr
    // when the row no longer exists.
    const UserRecord* RecordAt(int row);
    // The number of library fetches so far (the cache's use shows in it).
    long FetchCount() const { return fetches_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int FirstSelectedRow() const;
    void ClearCache() { cachedIndex_ = -1; }

    std::unique_ptr<Ui::DIALOG_SMSUSERS> ui_;
    UserListModel* model_ = nullptr;
    UserFileHandle handle_ = nullptr;
    long cachedIndex_ = -1;
    UserRecord cache_{};
    bool loading_ = false;
    long fetches_ = 0;
};

} // namespace tarv
