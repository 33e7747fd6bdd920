/*
 * Shows one queue's QueueTable in a table view through a model that holds no texts and asks the
 * table for each cell it draws. The dialog fills the table under a wait cursor, then refreshes it
 * on a timer, sorts it on header clicks, and opens or deletes selected rows from Enter, a double
 * click or Delete. Every change to the table's rows is placed between the model's BeginReset and
 * EndReset, or inside RemoveRow, so the view never reads rows while they change. The delete-retry
 * launcher and the MMS details runner are shared by every viewer in the process.
 */
#include "queues/pages/QueueViewer.h"

#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"
#include "platform/ui/ProgramIcon.h"
#include "queues/DeleteRetry.h"
#include "queues/pages/MmsDetailsDialog.h"
#include "ui_DIALOG_SMSQ.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tarv {
namespace {

// Set only through QueueViewer's static setters; an empty member means the default behaviour is
// used.
struct ViewerHooks {
    DeleteRetryLauncher launcher;
    QueueViewer::MmsDetailsRunner mmsRunner;
};

// A function-local static, so there is one set of hooks for all viewers, created on first use.
ViewerHooks& Hooks() {
    static ViewerHooks hooks;
    return hooks;
}

// Truncates to kMaxCellCharacters before replacing line breaks, so a 600-character, two-line text
// is shown as 499 characters on one line.
QString CellText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (shown.size() > kMaxCellCharacters)
        shown.truncate(kMaxCellCharacters);
    // A received text may run over several lines; a row shows one.
    for (QChar& c : shown)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return shown;
}

// For example, a count of 3 gives "Delete 3 messages?"; 64 bytes hold the text for any unsigned
// count.
std::string DeleteQuestion(int count) {
    if (count == 1)
        return "Delete Message?";
    char text[64];
    std::snprintf(text, sizeof text, "Delete %u messages?", static_cast<unsigned>(count));
    return text;
}

} // namespace

QueueTableModel::QueueTableModel(QueueTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

// The table is flat: only the invisible root has rows, so asking for a row's children gives none.
int QueueTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.Count());
}

int QueueTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TraitsOf(table_.Kind()).columnCount;
}

// Only display texts are served; every other role gets an empty value, so the view's default
// styling applies.
QVariant QueueTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return CellText(table_.Cell(static_cast<std::size_t>(index.row()), index.column()));
}

// Section numbers outside the kind's column range fall through to the base class.
QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QueueViewTraits& traits = TraitsOf(table_.Kind());
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 &&
        section < traits.columnCount)
        return QString::fromLatin1(traits.columns[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The row is checked before beginRemoveRows so the view is never told about a row that does not
// exist.
bool QueueTableModel::RemoveRow(std::size_t row) {
    if (row >= table_.Count())
        return false;
    const int at = static_cast<int>(row);
    beginRemoveRows({}, at, at);
    const bool removed = table_.RemoveRow(row);
    endRemoveRows();
    return removed;
}

// Delegates to the other constructor with the store directory the configuration gives for this
// kind.
QueueViewer::QueueViewer(QueueKind kind, QWidget* parent)
    : QueueViewer(kind, QueueStoreDirectory(kind), parent) {}

QueueViewer::QueueViewer(QueueKind kind, std::string storeDirectory, QWidget* parent,
                         QueueTable::Scanner scanner)
    : QDialog(parent), kind_(kind), table_(kind, std::move(storeDirectory), std::move(scanner)),
      ui_(std::make_unique<Ui::DIALOG_SMSQ>()) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    setWindowTitle(QString::fromLatin1(TraitsOf(kind_).windowTitle));
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { done(0); });

    QTableView* list = ui_->queueList;
    // The model is parented to the dialog and reads table_, a member of this dialog, so the table
    // outlives every access the model makes.
    model_ = new QueueTableModel(table_, this);
    list->setModel(model_);
    // Every row has the same height, so the list never measures rows it does not draw.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 13 pixels high, each row is 19 pixels.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    QHeaderView* header = list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sectionClicked, this, &QueueViewer::SortByColumn);
    connect(list, &QTableView::doubleClicked, this, [this] { OpenSelected(); });
    list->installEventFilter(this);
    // The viewport is not yet at its final width here, so showEvent sizes the columns once more.
    SizeColumns();

    {
        ScopedWaitCursor wait;
        model_->BeginReset();
        table_.Open();
        model_->EndReset();
    }
    // After opening, the indicator shows the kind's default sort key.
    ShowSortIndicator(TraitsOf(kind_).defaultSortKey);
    list->clearSelection();
    list->scrollToTop();
    ShowStatusLine();

    // Parented to the dialog, so the timer goes when the dialog does; each timeout runs Refresh.
    timer_ = new QTimer(this);
    timer_->setInterval(kQueueRefreshMs);
    connect(timer_, &QTimer::timeout, this, &QueueViewer::Refresh);
    timer_->start();
}

QueueViewer::~QueueViewer() = default;

void QueueViewer::SetDeleteRetryLauncher(DeleteRetryLauncher launcher) {
    Hooks().launcher = std::move(launcher);
}

void QueueViewer::SetMmsDetailsRunner(MmsDetailsRunner runner) {
    Hooks().mmsRunner = std::move(runner);
}

void QueueViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs only on the first show, so widths the operator has set survive a hide and a later show.
    if (!columnsSized_) {
        SizeColumns();
        columnsSized_ = true;
    }
}

void QueueViewer::SizeColumns() {
    // The last column is as wide as the list, the others a sixth of it.
    QTableView* list = ui_->queueList;
    // At least 60 pixels: with a 600-pixel viewport and 4 columns, three columns get 100 and the
    // last gets 600.
    const int width = std::max(list->viewport()->width(), 60);
    const int columns = TraitsOf(kind_).columnCount;
    for (int c = 0; c < columns; ++c)
        list->setColumnWidth(c, c + 1 < columns ? width / 6 : width);
}

// The key's sign gives the direction and its size is the column plus one; for example, -3 means
// column 2 descending, and 0 removes the indicator.
void QueueViewer::ShowSortIndicator(int key) {
    QHeaderView* header = ui_->queueList->horizontalHeader();
    if (key == 0) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(std::abs(key) - 1, key > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void QueueViewer::ShowStatusLine() {
    ui_->statusLine->setText(QString::fromStdString(QueueStatusLine(kind_, table_.Total())));
}

// selectedRows comes in no set order, so the smallest row is taken.
int QueueViewer::FirstSelectedRow() const {
    const QModelIndexList rows = ui_->queueList->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

std::string QueueViewer::SelectedKey() const {
    const int first = FirstSelectedRow();
    return first >= 0 ? table_.KeyOf(static_cast<std::size_t>(first)) : std::string();
}

int QueueViewer::SelectedCount() const {
    return static_cast<int>(ui_->queueList->selectionModel()->selectedRows().size());
}

// ClearAndSelect with Rows makes the found row the whole, single selection and the current index.
void QueueViewer::RestoreSelection(const std::string& key) {
    QTableView* list = ui_->queueList;
    list->clearSelection();
    const std::optional<std::size_t> row = table_.FindKey(key);
    if (!row) {
        list->scrollToTop();
        return;
    }
    const QModelIndex index = model_->index(static_cast<int>(*row), 0);
    list->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

// The key is read before the reset, since the reset drops the selection.
void QueueViewer::SortByColumn(int column) {
    const std::string key = SelectedKey();
    model_->BeginReset();
    const bool sorted = table_.SortByColumn(column);
    model_->EndReset();
    if (sorted)
        ShowSortIndicator(QueueSortKey(kind_));
    RestoreSelection(key);
}

// The scan runs before the model reset, so the list keeps drawing the old rows while the store is
// read; the selection count is checked again before anything is replaced.
void QueueViewer::Refresh() {
    // With several rows selected the operator is choosing what to delete: leave the list alone.
    if (SelectedCount() >= 2)
        return;
    QueueScan scan;
    {
        ScopedWaitCursor wait;
        scan = table_.ScanSorted();
    }
    if (SelectedCount() >= 2)
        return;
    QTableView* list = ui_->queueList;
    const std::string key = SelectedKey();
    // Both scroll positions are read before the reset and set back after it.
    const int vertical = list->verticalScrollBar()->value();
    const int horizontal = list->horizontalScrollBar()->value();
    model_->BeginReset();
    table_.Replace(std::move(scan));
    model_->EndReset();
    ShowSortIndicator(QueueSortKey(kind_));
    list->horizontalScrollBar()->setValue(horizontal);
    if (key.empty()) {
        // Nothing was selected: the operator's place in the list stays.
        list->verticalScrollBar()->setValue(vertical);
    } else if (table_.FindKey(key)) {
        // The row stays where the operator saw it when it can, and is brought into view otherwise.
        list->verticalScrollBar()->setValue(vertical);
        // The scroll position has just been restored, so scrollTo moves the list only when the row
        // is now out of view.
        RestoreSelection(key);
    } else {
        RestoreSelection(key); // gone: nothing selected, the top shown
    }
    ShowStatusLine();
}

void QueueViewer::OpenSelected() {
    ui_->queueList->setFocus();
    const int row = FirstSelectedRow();
    if (row < 0)
        return;
    const std::string path = table_.FullPath(static_cast<std::size_t>(row));
    if (path.empty())
        return;
    // A received MMS opens its details window over the store directory; every other kind opens the
    // message in the configured editor.
    if (kind_ == QueueKind::ReceivedMms) {
        MmsDetailsDialog dialog(path, table_.StoreDirectory(), this);
        if (Hooks().mmsRunner)
            Hooks().mmsRunner(dialog);
        else
            dialog.exec();
        return;
    }
    // An editor that cannot be started is not reported.
    OpenWithCommand(GetPlatformConfig().editorCommand, QueueEditorPath(kind_, path));
}

void QueueViewer::DeleteSelected() {
    QTableView* list = ui_->queueList;
    list->setFocus();
    const int count = SelectedCount();
    if (count == 0)
        return;
    // The question waits for the operator; no refresh may change the rows meanwhile.
    timer_->stop();
    MessageBoxRequest question;
    question.text = DeleteQuestion(count);
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    question.owner = this;
    const bool yes = ShowMessageBox(question) == MessageAnswer::Yes;
    if (yes) {
        ScopedWaitCursor wait;
        // The launcher is chosen once, before any file is deleted.
        const DeleteRetryLauncher launcher = Hooks().launcher ? Hooks().launcher : StartDeleteRetryWorker;
        // Each pass deletes the lowest selected row and removes it from the model. The selection
        // model follows the removal, so the next lowest selected row is read afresh. An empty path
        // ends the loop.
        for (int row = FirstSelectedRow(); row >= 0; row = FirstSelectedRow()) {
            const std::string path = table_.FullPath(static_cast<std::size_t>(row));
            if (path.empty())
                break;
            DeleteQueueMessage(kind_, path, launcher);
            model_->RemoveRow(static_cast<std::size_t>(row));
        }
    }
    // The status line keeps its number until the next refresh.
    timer_->start();
}

// Only key presses in the list are handled: Return and Enter open, Delete deletes, and both are
// consumed.
bool QueueViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->queueList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelected();
            return true;
        case Qt::Key_Delete:
            DeleteSelected();
            return true;
        default:
            break;
        }
        // Typing letters does not look for a row.
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Printable keys typed without Control, Alt or Meta are swallowed, so the view's jump to a
        // matching row never runs.
        if (!command && !key->text().isEmpty() && key->text().front().isPrint())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Modal: returns the dialog's result, which is 1 for OK and 0 for Cancel.
int OpenQueueViewer(QueueKind kind, QWidget* owner) {
    QueueViewer viewer(kind, owner);
    return viewer.exec();
}

} // namespace tarv
