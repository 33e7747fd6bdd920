/*
 * Offers the wizard's modem choices in one list. The list holds the modems found in the by-id
 * directory, then the network modems the discovery thread reports; these are appended by a
 * one-second timer and again whenever the window is activated. Picking an entry copies it to the
 * address edit, and Next hands that text, with every listed entry, to SelectModemNext. The static
 * hooks, discovery environment and directory are read while the page is built, so they must be set
 * before construction.
 */
#include "modem/pages/SelectModemPage.h"

#include "config/AddressCache.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/DiscoveryThread.h"
#include "modem/ModemList.h"
#include "platform/ui/SheetState.h"
#include "ui_DIALOG_WIZADDMODEM.h"

#include <QEvent>
#include <QTimer>

namespace tarv {

namespace {

// The period of the timer that adds the network modems found.
constexpr int kNetworkModemTimerMs = 1000;

} // namespace

SelectModemHooks& SelectModemPage::Hooks() {
    static SelectModemHooks hooks;
    return hooks;
}

std::unique_ptr<NetModemEnvironment>& SelectModemPage::DiscoveryEnvironment() {
    static std::unique_ptr<NetModemEnvironment> environment;
    return environment;
}

std::string& SelectModemPage::ByIdDirectory() {
    static std::string directory = kSerialByIdDirectory;
    return directory;
}

SelectModemPage::SelectModemPage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_WIZADDMODEM>()) {
    ui_->setupUi(this);
    // A page rendered for a picture sends nothing on the network.
    if (!RenderingOnly) {
        // A configured environment is used when one is set, otherwise a default-built
        // NetModemEnvironment.
        discovery_ = std::make_unique<DiscoveryThread>(DiscoveryEnvironment() ? *DiscoveryEnvironment()
                                                                              : NetModemEnvironment());
        discovery_->Start();
    }
    ui_->testAndAddButton->hide();
    ui_->cancelButton->hide();
    // Empty text, as clearing the list may report, leaves the edit as it is.
    connect(ui_->modemList, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            ui_->addressEdit->setText(text);
    });
    FillListedModems();
    // The stored first modem is preselected only when it is already among the listed modems;
    // Select ignores it otherwise.
    const QString modem = QString::fromStdString(ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", 250));
    if (!modem.isEmpty())
        Select(modem);
    // Network modems known already are shown at once rather than after the first timer tick.
    AddNetworkModems();
    timer_ = new QTimer(this);
    timer_->setInterval(kNetworkModemTimerMs);
    connect(timer_, &QTimer::timeout, this, &SelectModemPage::AddNetworkModems);
    timer_->start();
}

SelectModemPage::~SelectModemPage() {
    // The timer is stopped first so that no tick adds modems while the page is torn down.
    timer_->stop();
    // The run in progress is ended at once rather than waited out, so that closing the wizard (or
    // the console) never waits up to two minutes for it.
    if (discovery_)
        discovery_->Stop();
}

void SelectModemPage::FillListedModems() {
    ui_->modemList->clear();
    for (const std::string& name : SortedModemNames(ListTapiModems(ByIdDirectory())))
        ui_->modemList->addItem(QString::fromStdString(name));
}

std::vector<std::string> SelectModemPage::Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < ui_->modemList->count(); ++i)
        entries.push_back(ui_->modemList->item(i)->text().toStdString());
    return entries;
}

void SelectModemPage::AddNetworkModems() {
    // When a test environment holds a cache, its names are read instead of the site's network
    // modem addresses.
    const std::vector<std::string> names = DiscoveryEnvironment() && DiscoveryEnvironment()->cache
                                               ? DiscoveryEnvironment()->cache->Names()
                                               : NetworkModemAddresses().Names();
    std::vector<std::string> entries = Entries();
    const std::size_t before = entries.size();
    AppendNetworkModems(entries, names);
    // Only the entries AppendNetworkModems put after the old count are added to the widget, so
    // rows already shown are neither repeated nor reordered.
    for (std::size_t i = before; i < entries.size(); ++i)
        ui_->modemList->addItem(QString::fromStdString(entries[i]));
}

void SelectModemPage::Select(const QString& text) {
    const QList<QListWidgetItem*> items = ui_->modemList->findItems(text, Qt::MatchExactly);
    if (items.isEmpty())
        return;
    ui_->modemList->setCurrentItem(items.front());
    ui_->addressEdit->setText(text);
}

void SelectModemPage::Rebuild() {
    const QListWidgetItem* current = ui_->modemList->currentItem();
    const QString remembered = current ? current->text() : QString();
    // Signals are blocked so that clearing and refilling the list do not rewrite the edit. Select
    // puts the remembered entry back, and if that entry is gone the edit keeps what it held.
    const QSignalBlocker block(ui_->modemList);
    FillListedModems();
    AddNetworkModems();
    if (!remembered.isEmpty())
        Select(remembered);
}

void SelectModemPage::changeEvent(QEvent* event) {
    ui::SheetPage::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Rebuild();
}

void SelectModemPage::OnSetActive() {
    if (Sheet())
        Sheet()->SetWizardButtons(ui::kWizardNext);
}

ui::WizardMove SelectModemPage::OnWizardNext() {
    // A copy, so that setting the owner never changes the shared hooks.
    SelectModemHooks hooks = Hooks();
    hooks.owner = this;
    return SelectModemNext(ui_->addressEdit->text().toStdString(), Entries(), hooks)
               ? ui::WizardMove::Allow()
               : ui::WizardMove::Refuse();
}

} // namespace tarv
