#include "queues/pages/MmsDetailsDialog.h"

#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"
#include "queues/MmsDetails.h"
#include "ui_DIALOG_MMSVIEW.h"

namespace tarv {
namespace {

// The whole item text (name, type, tab, location) rides along with each list item; the list
// shows only what stands before the tab.
constexpr int kItemTextRole = Qt::UserRole;

} // namespace

MmsDetailsDialog::MmsDetailsDialog(std::string headerPath, std::string storeDirectory, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_MMSVIEW>()), headerPath_(std::move(headerPath)),
      storeDirectory_(std::move(storeDirectory)) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { done(0); });
    connect(ui_->viewButton, &QPushButton::clicked, this, &MmsDetailsDialog::View);
    connect(ui_->contentList, &QListWidget::itemDoubleClicked, this, [this] { View(); });

    const MmsDetails details = ReadMmsDetails(headerPath_);
    if (details.opened) {
        // The header is shown as the service wrote it; invalid UTF-8 shows as replacement marks.
        ui_->headerText->setPlainText(
            QString::fromUtf8(details.headerText.data(), static_cast<qsizetype>(details.headerText.size())));
        ui_->headerText->moveCursor(QTextCursor::Start);
    }
    for (const std::string& item : details.items) {
        const QString text = QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
        auto* entry = new QListWidgetItem(text.section(QLatin1Char('\t'), 0, 0), ui_->contentList);
        entry->setData(kItemTextRole, text);
    }
    if (ui_->contentList->count() > 0)
        ui_->contentList->setCurrentRow(0);
}

MmsDetailsDialog::~MmsDetailsDialog() = default;

void MmsDetailsDialog::View() {
    const QListWidgetItem* item = ui_->contentList->currentItem();
    if (item == nullptr)
        return;
    const MmsViewPlan plan = PlanMmsView(storeDirectory_, item->data(kItemTextRole).toString().toStdString());
    if (plan.action == MmsViewAction::Refused) {
        MessageBoxRequest request;
        request.text = kContentOutsideStore;
        request.icon = MessageIcon::Error;
        request.owner = this;
        ShowMessageBox(request);
        return;
    }
    // A program that cannot be started is not reported.
    RunMmsView(plan);
}

} // namespace tarv
