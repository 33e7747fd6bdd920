/*
 * Implements the sheet dialog and the default page behaviour. Each page is a slot holding its
 * title, factory, container widget, page object and changed flag. AddPage puts only the container
 * into the tabs (Main) or the stack (Wizard), and EnsureCreated builds the page object the first
 * time ShowPage reaches it. Buttons, Escape and the window close all pass through ClickButton or
 * DoCancel, which run the hooks of the shown page and end the dialog through Finish. started_ and
 * finished_ decide whether buttons act; switching_ hides index changes the code makes itself from
 * OnTabChanged.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/SheetState.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarv::ui {

SheetPage::SheetPage(QWidget* parent) : QWidget(parent) {}

void SheetPage::OnHelp() {
    OpenManual();
}

// By default a page does not answer, so QuerySiblings moves on to the next page.
long SheetPage::OnQuerySiblings(long, long) {
    return 0;
}

// Only a Yes answer gives true; No and Cancel both give false, so callers cannot tell those two
// apart.
bool SheetPage::AskYesNoCancel(const std::string& text, const std::string& caption, int defaultButton) {
    MessageBoxRequest request;
    if (!caption.empty())
        request.caption = caption;
    request.text = text;
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNoCancel;
    request.defaultButton = defaultButton;
    request.owner = this;
    return ShowMessageBox(request) == MessageAnswer::Yes;
}

// The query is sent with lParam 0; a non-zero answer from any created page counts as unsaved
// changes.
bool SheetPage::SiblingsHoldUnsavedChanges() const {
    return sheet_ != nullptr && sheet_->QuerySiblings(kQueryUnsavedChanges, 0) != 0;
}

bool SheetPage::OfferToSaveChanges(bool unsaved) {
    // Declining the save still returns true, so the action goes on with the saved settings. false
    // comes only from a failed Apply or from a page that has no sheet.
    if (!unsaved || !AskYesNoCancel("Save configuration changes?"))
        return true;
    return sheet_ != nullptr && sheet_->Apply();
}

bool SheetPage::ConfirmCancelWithoutSaving(bool unsaved) {
    return !unsaved || AskYesNoCancel("Exit without saving configuration changes?");
}

namespace {

QFrame* HorizontalLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Auto-default is off, so moving focus onto a button does not make it the default; the default
// stays the one the constructor or ApplyWizardButtons sets.
QPushButton* AddButton(QHBoxLayout* row, QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

} // namespace

// Only the widgets of the chosen kind are created: ok_, apply_ and tabs_ on the main sheet;
// header_, stack_, back_, next_ and finish_ in the wizard. The others stay null, and the
// connections below test for that.
PropertySheet::PropertySheet(SheetKind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setObjectName(kind == SheetKind::Main ? QStringLiteral("mainSheet") : QStringLiteral("wizardSheet"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;

    if (kind_ == SheetKind::Main) {
        setWindowTitle(QString::fromUtf8(kProgramTitle));
        setWindowFlag(Qt::WindowMinimizeButtonHint, true);
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(QStringLiteral("pageTabs"));
        // The sheet is as wide as its tab row: no tab hides behind scroll arrows, whatever the
        // platform's font and style make of the titles.
        tabs_->setUsesScrollButtons(false);
        layout->addWidget(tabs_);
        connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::OnTabChanged);
        buttons->addStretch(1);
        ok_ = AddButton(buttons, this, tr("OK"), "okButton");
        cancel_ = AddButton(buttons, this, tr("Cancel"), "cancelButton");
        apply_ = AddButton(buttons, this, tr("&Apply"), "applyButton");
        help_ = AddButton(buttons, this, tr("Help"), "helpButton");
        ok_->setDefault(true);
        // Apply stays disabled until a page reports changes through Changed.
        apply_->setEnabled(false);
    } else {
        header_ = new QLabel(this);
        header_->setObjectName(QStringLiteral("wizardTitle"));
        QFont bold = header_->font();
        bold.setBold(true);
        header_->setFont(bold);
        header_->setContentsMargins(4, 2, 4, 2);
        layout->addWidget(header_);
        layout->addWidget(HorizontalLine(this));
        stack_ = new QStackedWidget(this);
        stack_->setObjectName(QStringLiteral("pageStack"));
        layout->addWidget(stack_, 1);
        layout->addWidget(HorizontalLine(this));
        buttons->addStretch(1);
        back_ = AddButton(buttons, this, tr("< &Back"), "backButton");
        next_ = AddButton(buttons, this, tr("&Next >"), "nextButton");
        finish_ = AddButton(buttons, this, tr("Finish"), "finishButton");
        buttons->addSpacing(8);
        cancel_ = AddButton(buttons, this, tr("Cancel"), "cancelButton");
        help_ = AddButton(buttons, this, tr("Help"), "helpButton");
        next_->setDefault(true);
        finish_->hide();
    }
    layout->addLayout(buttons);
    help_->setVisible(HelpAvailable);

    // Every click goes through ClickButton, so clicks made before the sheet starts or after it
    // finishes do nothing.
    if (ok_)
        connect(ok_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Ok); });
    connect(cancel_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Cancel); });
    if (apply_)
        connect(apply_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Apply); });
    connect(help_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Help); });
    if (back_) {
        connect(back_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Back); });
        connect(next_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Next); });
        connect(finish_, &QPushButton::clicked, this, [this] { ClickButton(SheetButton::Finish); });
    }
}

PropertySheet::~PropertySheet() = default;

// index is read before push_back, so it equals the new slot's position.
int PropertySheet::AddPage(const QString& title, PageFactory factory) {
    PageSlot slot;
    slot.title = title;
    slot.factory = std::move(factory);
    slot.container = new QWidget;
    auto* layout = new QVBoxLayout(slot.container);
    layout->setContentsMargins(kind_ == SheetKind::Main ? 9 : 4, 9, 9, 9);
    const int index = PageCount();
    if (tabs_) {
        // Adding the first tab makes QTabWidget emit currentChanged(0); switching_ keeps
        // OnTabChanged from taking that as a tab click.
        switching_ = true;
        tabs_->addTab(slot.container, title);
        switching_ = false;
    } else {
        stack_->addWidget(slot.container);
    }
    pages_.push_back(std::move(slot));
    return index;
}

QString PropertySheet::PageTitle(int index) const {
    if (index < 0 || index >= PageCount())
        return {};
    return pages_[index].title;
}

SheetPage* PropertySheet::Page(int index) const {
    if (index < 0 || index >= PageCount())
        return nullptr;
    return pages_[index].page;
}

int PropertySheet::Run() {
    Start();
    if (finished_)
        return result();
    return exec();
}

// Does nothing on a second call or when there are no pages. started_ is set before ShowPage, so
// page 0's OnInitDialog or OnSetActive can already press buttons.
void PropertySheet::Start() {
    if (started_ || pages_.empty())
        return;
    started_ = true;
    finished_ = false;
    setResult(0);
    ShowPage(0);
}

// The factory's result is used without a null test, so a factory must return a page. sheet_ is set
// before OnInitDialog, so the hook can already use Sheet(). addWidget makes the container the
// page's Qt parent.
SheetPage* PropertySheet::EnsureCreated(int index) {
    PageSlot& slot = pages_[index];
    if (slot.page)
        return slot.page;
    SheetPage* page = slot.factory();
    page->sheet_ = this;
    slot.container->layout()->addWidget(page);
    slot.page = page;
    page->OnInitDialog();
    return page;
}

// current_ changes before the widget switch, whose currentChanged signal switching_ suppresses.
// OnSetActive runs last, after the page is shown and, in a wizard, titled.
void PropertySheet::ShowPage(int index) {
    SheetPage* page = EnsureCreated(index);
    current_ = index;
    switching_ = true;
    if (tabs_)
        tabs_->setCurrentIndex(index);
    else
        stack_->setCurrentIndex(index);
    switching_ = false;
    if (header_) {
        header_->setText(pages_[index].title);
        setWindowTitle(pages_[index].title);
    }
    page->OnSetActive();
}

// Only tab clicks arrive here unguarded. If the shown page refuses to be left, the tab bar is set
// back to current_, again under switching_ so that the change does not re-enter this method.
void PropertySheet::OnTabChanged(int index) {
    if (switching_ || !started_ || index == current_)
        return;
    if (!SetCurrentPage(index)) {
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
    }
}

// Choosing the page already shown succeeds without calling any hook.
bool PropertySheet::SetCurrentPage(int index) {
    if (index < 0 || index >= PageCount())
        return false;
    if (index == current_)
        return true;
    if (current_ >= 0 && pages_[current_].page && !pages_[current_].page->OnKillActive())
        return false;
    ShowPage(index);
    return true;
}

// Sets started_ so that a sheet can be driven without Start, and skips OnKillActive on the page
// being left.
void PropertySheet::ShowPageUnasked(int index) {
    if (index < 0 || index >= PageCount() || index == current_)
        return;
    started_ = true;
    ShowPage(index);
}

// A page that is not in the sheet marks no slot, but the Apply button's state is still recomputed.
void PropertySheet::Changed(SheetPage* page) {
    for (PageSlot& slot : pages_) {
        if (slot.page == page)
            slot.changed = true;
    }
    UpdateApplyButton();
}

void PropertySheet::Unchanged(SheetPage* page) {
    for (PageSlot& slot : pages_) {
        if (slot.page == page)
            slot.changed = false;
    }
    UpdateApplyButton();
}

bool PropertySheet::HasChangedPages() const {
    for (const PageSlot& slot : pages_) {
        if (slot.changed)
            return true;
    }
    return false;
}

void PropertySheet::UpdateApplyButton() {
    if (apply_)
        apply_->setEnabled(HasChangedPages());
}

// Pages are asked in index order and never-created pages are skipped: if page 0 answers 0 and page
// 2 answers 1, the result is 1 and page 3 is not asked.
long PropertySheet::QuerySiblings(long wParam, long lParam) {
    for (const PageSlot& slot : pages_) {
        if (!slot.page)
            continue;
        if (long answer = slot.page->OnQuerySiblings(wParam, lParam))
            return answer;
    }
    return 0;
}

// The first OnApply that fails stops the loop: later pages are not applied, and every changed flag
// stays set, so Apply stays enabled.
bool PropertySheet::Apply() {
    if (current_ >= 0 && pages_[current_].page && !pages_[current_].page->OnKillActive())
        return false;
    // A page's apply may open boxes and run further sheet requests; the list of pages does not
    // change meanwhile (pages are only ever added before the sheet starts).
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        SheetPage* page = pages_[i].page;
        if (page && !page->OnApply())
            return false;
    }
    for (PageSlot& slot : pages_)
        slot.changed = false;
    UpdateApplyButton();
    return true;
}

// A zero-timeout single shot runs the click after the current hook returns; because the timer is
// tied to the sheet, the click is dropped if the sheet is destroyed first.
void PropertySheet::PressButton(SheetButton button) {
    QTimer::singleShot(0, this, [this, button] { ClickButton(button); });
}

// WizardButtonState reports the new bits only once the posted call has run.
void PropertySheet::SetWizardButtons(unsigned buttons) {
    QTimer::singleShot(0, this, [this, buttons] { ApplyWizardButtons(buttons); });
}

// The bits are recorded on a main sheet too, which then has no buttons to update. Next and Finish
// share one place: 9 (kWizardBack|kWizardDisabledFinish) enables Back, hides Next and shows Finish
// disabled. Whichever of the two is visible becomes the default.
void PropertySheet::ApplyWizardButtons(unsigned buttons) {
    wizardButtons_ = buttons;
    if (!back_)
        return;
    back_->setEnabled((buttons & kWizardBack) != 0);
    const bool finishShown = (buttons & (kWizardFinish | kWizardDisabledFinish)) != 0;
    next_->setVisible(!finishShown);
    next_->setEnabled((buttons & kWizardNext) != 0);
    finish_->setVisible(finishShown);
    finish_->setEnabled((buttons & kWizardFinish) != 0);
    (finishShown ? finish_ : next_)->setDefault(true);
}

// A press that was posted but arrives after the sheet finished is ignored here.
void PropertySheet::ClickButton(SheetButton button) {
    if (!started_ || finished_)
        return;
    switch (button) {
    case SheetButton::Ok:
        DoOk();
        break;
    case SheetButton::Cancel:
        DoCancel();
        break;
    case SheetButton::Apply:
        DoApplyButton();
        break;
    case SheetButton::Help:
        if (current_ >= 0 && pages_[current_].page)
            pages_[current_].page->OnHelp();
        break;
    case SheetButton::Back:
    case SheetButton::Next:
    case SheetButton::Finish:
        DoWizardMove(button);
        break;
    }
}

// Returns nullptr for the buttons this kind of sheet lacks.
QPushButton* PropertySheet::Button(SheetButton button) const {
    switch (button) {
    case SheetButton::Ok:
        return ok_;
    case SheetButton::Cancel:
        return cancel_;
    case SheetButton::Apply:
        return apply_;
    case SheetButton::Help:
        return help_;
    case SheetButton::Back:
        return back_;
    case SheetButton::Next:
        return next_;
    case SheetButton::Finish:
        return finish_;
    }
    return nullptr;
}

// OK applies first; if a page refuses, the sheet stays open.
void PropertySheet::DoOk() {
    if (Apply())
        Finish(1);
}

void PropertySheet::DoApplyButton() {
    Apply();
}

// Only the shown page is asked whether it may cancel; once it agrees, every created page gets
// OnReset before the sheet closes with 0.
void PropertySheet::DoCancel() {
    if (current_ >= 0 && pages_[current_].page && !pages_[current_].page->OnQueryCancel())
        return;
    for (PageSlot& slot : pages_) {
        if (slot.page)
            slot.page->OnReset();
    }
    Finish(0);
}

// Finish closes with 1 unless the page refuses; a GoTo answer to Finish counts as Allow. For Back
// and Next, GoTo replaces the neighbour page as the target. A target out of range or equal to the
// current page is ignored: Next answered with GoTo(5) in a four-page wizard does nothing.
// SetCurrentPage still asks OnKillActive.
void PropertySheet::DoWizardMove(SheetButton button) {
    if (current_ < 0)
        return;
    SheetPage* page = pages_[current_].page;
    if (button == SheetButton::Finish) {
        if (page->OnWizardFinish().kind == WizardMove::Kind::Refuse)
            return;
        Finish(1);
        return;
    }
    const WizardMove move = button == SheetButton::Back ? page->OnWizardBack() : page->OnWizardNext();
    if (move.kind == WizardMove::Kind::Refuse)
        return;
    int target = button == SheetButton::Back ? current_ - 1 : current_ + 1;
    if (move.kind == WizardMove::Kind::GoTo)
        target = move.page;
    if (target < 0 || target >= PageCount() || target == current_)
        return;
    SetCurrentPage(target);
}

// finished_ is set before done so that ClickButton and closeEvent already see the sheet as closed.
void PropertySheet::Finish(int result) {
    finished_ = true;
    done(result);
}

// Closing the window acts as Cancel: the event is ignored and DoCancel decides, closing through
// Finish when the page agrees.
void PropertySheet::closeEvent(QCloseEvent* event) {
    if (finished_ || !started_) {
        event->accept();
        return;
    }
    event->ignore();
    DoCancel();
}

// Escape without modifiers goes to Cancel through ClickButton instead of QDialog's reject, so the
// shown page's OnQueryCancel is asked; every other key keeps QDialog's handling.
void PropertySheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ClickButton(SheetButton::Cancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tarv::ui
