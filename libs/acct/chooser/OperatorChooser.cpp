/*
 * Builds and runs a modal dialog that lets the user pick one MMS access point from the provider
 * database, then copies its five values into the caller's buffers. ChooseOperatorSettings loads
 * the database from the path kept by SetOperatorDatabasePath, or the default path, and moves it
 * into the dialog. The dialog lists the providers that pass the country combo and search text.
 * Each row stores a provider index and an access point index; the status label, accept and the
 * final copy all read these back. Refill rebuilds the list on every filter change, which drops the
 * current row.
 */
#include "libs/acct/chooser/OperatorChooser.h"

#include "platform/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <cstring>
#include <map>

namespace tarv {

namespace {

// A function-local static holds the path for the rest of the process. Empty means that
// OperatorDatabasePath falls back to kServiceProvidersPath.
std::string& DatabasePathSetting() {
    static std::string path;
    return path;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Rows carry the provider's index and the access point's (-1: the provider has none).
constexpr int kProviderRole = Qt::UserRole;
constexpr int kApnRole = Qt::UserRole + 1;

void ShowError(const std::string& text, QWidget* owner) {
    MessageBoxRequest box;
    box.text = text;
    box.icon = MessageIcon::Error;
    box.owner = owner;
    ShowMessageBox(box);
}

// Copies at most kOperatorFieldSize - 1 bytes and zero-fills the rest, so the buffer always ends
// in NUL. For example, a 200-byte URL keeps its first 103 bytes and byte 103 becomes 0. The
// caller's buffer must hold kOperatorFieldSize bytes.
void CopyField(char* buffer, const std::string& value) {
    const std::size_t n = std::min(value.size(), kOperatorFieldSize - 1);
    std::memcpy(buffer, value.data(), n);
    std::memset(buffer + n, 0, kOperatorFieldSize - n);
}

} // namespace

void SetOperatorDatabasePath(const std::string& path) {
    DatabasePathSetting() = path;
}

std::string OperatorDatabasePath() {
    return DatabasePathSetting().empty() ? std::string(kServiceProvidersPath) : DatabasePathSetting();
}

OperatorChooserDialog::OperatorChooserDialog(OperatorDatabase database, QWidget* parent)
    : QDialog(parent), database_(std::move(database)) {
    setWindowTitle(QStringLiteral("Operator Settings"));
    setObjectName(QStringLiteral("OperatorChooser"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    country_ = new QComboBox(this);
    country_->addItem(QStringLiteral("All Countries"), QString());
    // The map sorts countries by display name, and emplace keeps the first code seen for a
    // repeated name. The "All Countries" entry carries an empty code, which FilterOperators treats
    // as no country filter.
    std::map<std::string, std::string> countries; // name -> code, sorted by name
    for (const OperatorProvider& p : database_.providers)
        countries.emplace(p.countryName, p.countryCode);
    for (const auto& [name, code] : countries)
        country_->addItem(Q(name), Q(code));
    form->addRow(QStringLiteral("&Country:"), country_);
    search_ = new QLineEdit(this);
    form->addRow(QStringLiteral("&Operator:"), search_);
    layout->addLayout(form);
    list_ = new QListWidget(this);
    list_->setMinimumSize(420, 240);
    layout->addWidget(list_);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &OperatorChooserDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(country_, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { Refill(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // Shows the details of the selected row. The row is -1 while the list is cleared or empty, and
    // there is then nothing to show.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        const QListWidgetItem* item = list_->item(row);
        const int apnIndex = item->data(kApnRole).toInt();
        if (apnIndex < 0) {
            status_->setText(item->text());
            return;
        }
        const OperatorMmsApn& apn =
            database_.providers[item->data(kProviderRole).toULongLong()].mmsApns[apnIndex];
        status_->setText(QStringLiteral("APN: %1   MMS Proxy: %2\nMMS Server URL: %3")
                             .arg(Q(apn.apn), Q(apn.proxy), Q(apn.url)));
    });
    // Fills the list once before the dialog is shown, because the signals above fire only on later
    // changes.
    Refill();
}

void OperatorChooserDialog::Refill() {
    list_->clear();
    const std::string code = country_->currentData().toString().toStdString();
    const std::string text = search_->text().trimmed().toStdString();
    // The result holds indexes into database_.providers in database order, not positions in the
    // list.
    const std::vector<std::size_t> found = FilterOperators(database_, code, text);
    for (std::size_t index : found) {
        const OperatorProvider& p = database_.providers[index];
        const QString head = Q(p.name) + QStringLiteral(" (") + Q(p.countryName) + QStringLiteral(")");
        // A provider without any MMS access point still gets one row, marked with access point -1.
        // The user can then see it, and accept can explain why it cannot be chosen.
        if (p.mmsApns.empty()) {
            auto* item =
                new QListWidgetItem(head + QStringLiteral(": no MMS settings in the operator database"));
            item->setData(kProviderRole, QVariant::fromValue<qulonglong>(index));
            item->setData(kApnRole, -1);
            list_->addItem(item);
            continue;
        }
        for (std::size_t a = 0; a < p.mmsApns.size(); ++a) {
            const OperatorMmsApn& apn = p.mmsApns[a];
            auto* item =
                new QListWidgetItem(head + QStringLiteral(" - ") + Q(apn.name.empty() ? apn.apn : apn.name) +
                                    QStringLiteral(" [") + Q(apn.apn) + QStringLiteral("]"));
            item->setData(kProviderRole, QVariant::fromValue<qulonglong>(index));
            item->setData(kApnRole, static_cast<int>(a));
            list_->addItem(item);
        }
    }
    // With no search text, an empty result means the chosen country has no providers. Otherwise
    // the typed text matched nothing.
    if (found.empty())
        status_->setText(text.empty()
                             ? QStringLiteral("The operator database lists no operator for this country.")
                             : QStringLiteral("No operator matches \"%1\".").arg(Q(text)));
    else
        status_->clear();
}

void OperatorChooserDialog::accept() {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) {
        // When the list is empty, the status label already explains why, so its text is reused as
        // the error message.
        ShowError(list_->count() == 0 ? status_->text().toStdString() : "Please choose an operator.", this);
        return;
    }
    const OperatorProvider& p = database_.providers[item->data(kProviderRole).toULongLong()];
    const int apnIndex = item->data(kApnRole).toInt();
    if (apnIndex < 0) {
        ShowError("The operator database holds no MMS settings for " + p.name + " (" + p.countryName + ").",
                  this);
        return;
    }
    // The entry is copied into chosen_ because the caller reads Chosen() after exec returns.
    chosen_ = p.mmsApns[static_cast<std::size_t>(apnIndex)];
    QDialog::accept();
}

// Returns 0 when the database cannot be loaded or the dialog is cancelled. The buffers are written
// only on success.
int ChooseOperatorSettings(void* owner, char* apn, char* login, char* password, char* proxy, char* url) {
    auto* parent = static_cast<QWidget*>(owner);
    OperatorDatabase database = LoadOperatorDatabase(OperatorDatabasePath());
    if (!database.loaded) {
        ShowError(database.error +
                      "\r\nInstall the package mobile-broadband-provider-info to look up operator settings.",
                  parent);
        return 0;
    }
    // The database is moved into the dialog, which owns it for the dialog's lifetime.
    OperatorChooserDialog dialog(std::move(database), parent);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    const OperatorMmsApn& chosen = dialog.Chosen();
    CopyField(apn, chosen.apn);
    CopyField(login, chosen.login);
    CopyField(password, chosen.password);
    CopyField(proxy, chosen.proxy);
    CopyField(url, chosen.url);
    return 1;
}

} // namespace tarv
