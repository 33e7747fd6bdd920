/*
 * Lists the user file's accounts in a two-column table without copying them. UserListModel asks
 * UsersPage::RecordAt for each drawn row, and RecordAt keeps one record in cache_ keyed by
 * cachedIndex_, so both cells of a row cost one SMSGetUserRecord call. Row numbers are the file's
 * indexes, so each edit, addition, deletion or reopening clears that cache and resets or removes
 * model rows. Typing searches the file through the view's finder, which also leaves the found
 * record cached. The file is opened in OnInitDialog and closed in the destructor.
 */
#include "messaging/pages/UsersPage.h"

#include "messaging/UserAccounts.h"
#include "messaging/pages/UserEditor.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "platform/ui/SheetState.h"
#include "ui_DIALOG_SMSUSERS.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace tarv {

UserListView::UserListView(QWidget* parent) : QTableView(parent) {}

void UserListView::keyboardSearch(const QString& search) {
    if (search.isEmpty())
        return;
    // Keys typed in quick succession extend the text, as in any list.
    if (!sinceLastKey_.isValid() || sinceLastKey_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    sinceLastKey_.start();
    typed_ += search;
    if (!finder_)
        return;
    // The finder returns a file index, which is also the model row; a miss (-1) leaves the
    // selection as it was.
    int row = finder_(typed_);
    if (row < 0 || !model())
        return;
    QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

QVariant UserListModel::data(const QModelIndex& index, int role) const {
    // Only display text is served; rows at or past count_ give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    const UserRecord* record = fetch_(index.row());
    // An unreadable row shows as empty text. Column 0 is the user name; any other column is the
    // full name read from its fixed offset and slot.
    if (!record)
        return QString();
    std::string text =
        index.column() == 0 ? RecordUserName(*record) : RecordText(*record, kFullNameOffset, kFullNameSlot);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void UserListModel::SetCount(int count) {
    // Rows change only at the end, through begin/end insert or remove, so selected rows keep their
    // indexes: count_ 5 to 3 removes rows 3 and 4, 5 to 7 inserts rows 5 and 6.
    count = std::max(count, 0);
    if (count > count_) {
        beginInsertRows({}, count_, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < count_) {
        beginRemoveRows({}, count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
    // Emitted even when the count is unchanged, because a refresh after an edit keeps the count
    // while a record's text differs.
    if (count_ > 0)
        emit dataChanged(index(0, 0), index(count_ - 1, 1), {Qt::DisplayRole});
}

void UserListModel::RemoveRow(int row) {
    // Out-of-range rows are ignored; later rows shift up by one, as the file's indexes do after a
    // deletion.
    if (row < 0 || row >= count_)
        return;
    beginRemoveRows({}, row, row);
    --count_;
    endRemoveRows();
}

UsersPage::UsersPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_SMSUSERS>()) {
    ui_->setupUi(this);
    // Parented to the page, so Qt deletes the model; the fetch goes through RecordAt and its
    // cache.
    model_ = new UserListModel([this](int row) { return RecordAt(row); }, this);
    UserListView* list = ui_->userList;
    list->setModel(model_);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    // Two columns, each half the list's width.
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows of font height plus 4 pixels keep every row the same size.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->SetFinder([this](const QString& typed) {
        QByteArray text = typed.toUtf8();
        // The search goes straight to the file and fills cache_, so the view's first data call for
        // the found row needs no further fetch.
        long found = SMSFindFirstUserRecord(handle_, text.constData(), &cache_);
        cachedIndex_ = found; // -1 leaves no record cached
        return static_cast<int>(found);
    });
    // The filter gives Return/Enter, Insert and Delete the actions of the buttons.
    list->installEventFilter(this);
    connect(list, &QAbstractItemView::doubleClicked, this, [this] { EditSelected(); });
    connect(ui_->editButton, &QPushButton::clicked, this, &UsersPage::EditSelected);
    connect(ui_->addButton, &QPushButton::clicked, this, &UsersPage::AddUser);
    connect(ui_->deleteButton, &QPushButton::clicked, this, &UsersPage::DeleteSelected);
    connect(ui_->requireLoginCheck, &QCheckBox::clicked, this, [this] {
        // Changes are marked only after loading; ConfigChanged is what OnQueryCancel and
        // OnQuerySiblings report.
        if (loading_)
            return;
        ConfigChanged = 1;
        if (Sheet())
            Sheet()->Changed(this);
    });
}

UsersPage::~UsersPage() {
    SMSCloseUserFile(handle_);
}

void UsersPage::OnInitDialog() {
    // loading_ stays true until setup ends, so the require-login handler ignores this period.
    loading_ = true;
    ui_->requireLoginCheck->setChecked(ReadWebAuth());
    // No record from a previously opened file may be served from the cache.
    ClearCache();
    // A file that cannot be opened leaves an empty list; every later call fails harmlessly.
    SMSOpenUserFile(&handle_, kUserFileReadWrite);
    // Only the count is read now; records are fetched as rows are drawn.
    model_->SetCount(static_cast<int>(SMSGetRecordCount(handle_)));
    if (model_->rowCount() > 0) {
        ui_->userList->selectionModel()->setCurrentIndex(
            model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    ui_->userList->setFocus();
    loading_ = false;
}

void UsersPage::OnSetActive() {
    // Deferred to the event loop, so the count is read again after activation completes.
    QTimer::singleShot(0, this, &UsersPage::Refresh);
}

bool UsersPage::OnApply() {
    WriteWebAuth(ui_->requireLoginCheck->isChecked());
    return true;
}

bool UsersPage::OnQueryCancel() {
    // Confirmation is asked when this page or any sibling holds unsaved changes.
    return ConfirmCancelWithoutSaving(ConfigChanged || SiblingsHoldUnsavedChanges());
}

long UsersPage::OnQuerySiblings(long wParam, long) {
    // Siblings asking for unsaved changes get ConfigChanged; any other query gets 0.
    return wParam == ui::kQueryUnsavedChanges ? ConfigChanged : 0;
}

void UsersPage::Refresh() {
    ClearCache();
    model_->SetCount(static_cast<int>(SMSGetRecordCount(handle_)));
}

const UserRecord* UsersPage::RecordAt(int row) {
    // A hit returns without a fetch. Each miss overwrites cache_, so the pointer stays valid only
    // until the next RecordAt call.
    if (row == cachedIndex_)
        return &cache_;
    ++fetches_;
    if (SMSGetUserRecord(handle_, row, &cache_)) {
        cachedIndex_ = row;
        return &cache_;
    }
    // A failed read clears the cache, so no stale record is returned for that row.
    ClearCache();
    return nullptr;
}

int UsersPage::FirstSelectedRow() const {
    int first = -1;
    // selectedRows is not in row order, so the lowest row is searched for; -1 when nothing is
    // selected.
    for (const QModelIndex& index : ui_->userList->selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

void UsersPage::EditSelected() {
    int row = FirstSelectedRow();
    if (row < 0)
        return;
    const UserRecord* record = RecordAt(row);
    if (!record)
        return;
    // Copies are taken because the view keeps drawing rows while the editor runs, and each draw
    // can overwrite cache_.
    UserRecord before = *record;
    UserRecord edited = before;
    if (UserEditor(this, edited, handle_) != 1)
        return;
    StoreEditedUser(handle_, before, edited);
    Refresh();
}

void UsersPage::AddUser() {
    UserRecord record{};
    if (UserEditor(this, record, handle_) != 1)
        return;
    SMSAddUser(handle_, &record);
    Refresh();
}

void UsersPage::DeleteSelected() {
    auto selected = static_cast<unsigned>(ui_->userList->selectionModel()->selectedRows().size());
    if (selected == 0)
        return;
    MessageBoxRequest question;
    question.text = DeleteUsersQuestion(selected);
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    question.owner = this;
    if (ShowMessageBox(question) != MessageAnswer::Yes)
        return;
    ScopedWaitCursor wait;
    // The lowest selected row is deleted repeatedly: removing a model row shifts later rows and
    // their selection up, so with rows 2 and 5 selected, the old 5 is row 4 on the next pass.
    for (int row = FirstSelectedRow(); row >= 0; row = FirstSelectedRow()) {
        // The cache is cleared around each deletion because the file's indexes shift and cache_
        // would describe the wrong account.
        ClearCache();
        if (const UserRecord* record = RecordAt(row)) {
            UserRecord doomed = *record;
            DeleteUserAccount(handle_, doomed);
        }
        ClearCache();
        // The row is removed even when its record could not be read, so the selection shrinks on
        // every pass.
        model_->RemoveRow(row);
    }
}

bool UsersPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->userList && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EditSelected();
            // Returning true stops the view from also handling these keys; other keys and objects
            // go to the base filter.
            return true;
        case Qt::Key_Insert:
            AddUser();
            return true;
        case Qt::Key_Delete:
            DeleteSelected();
            return true;
        default:
            break;
        }
    }
    return ui::SheetPage::eventFilter(watched, event);
}

} // namespace tarv
