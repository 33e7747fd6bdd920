#pragma once
// The property sheet and the wizard the console's pages live in. A page is a SheetPage with hooks
// the sheet calls (set-active, kill-active, apply, query-cancel, help, wizard back/next/finish,
// the sibling query); a page talks to its sheet through the requests below (changed, apply,
// press-button, wizard buttons, sibling query).
//
// Pages are created when they are first shown, as a Windows property sheet does: a page that was
// never shown has no object, gets no hook and takes no part in apply or the sibling query. The
// order of hooks is in docs/ui.md.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace tarv::ui {

class PropertySheet;

enum class SheetKind { Main, Wizard };

enum class SheetButton { Ok, Cancel, Apply, Help, Back, Next, Finish };

// Wizard button states a page sets (PSWIZB_*): any combination.
enum WizardButtons : unsigned {
    kWizardBack = 1u << 0,
    kWizardNext = 1u << 1,
    kWizardFinish = 1u << 2,         // Finish shown in place of Next, enabled
    kWizardDisabledFinish = 1u << 3, // Finish shown in place of Next, disabled
};

// The answer of a wizard back/next/finish hook: allow the move, refuse it (stay), or go to
// another page instead.
struct WizardMove {
    enum class Kind { Allow, Refuse, GoTo };
    Kind kind = Kind::Allow;
    int page = -1; // for GoTo: the index of the page to show

    static WizardMove Allow() { return {}; }
    static WizardMove Refuse() { return {Kind::Refuse, -1}; }
    static WizardMove GoTo(int index) { return {Kind::GoTo, index}; }
};

// The sibling query that asks whether any page holds unsaved changes.
inline constexpr long kQueryUnsavedChanges = 2038;

class SheetPage : public QWidget {
    Q_OBJECT

  public:
    explicit SheetPage(QWidget* parent = nullptr);

    // The sheet the page lives in; set before OnInitDialog and valid for the page's life.
    PropertySheet* Sheet() const { return sheet_; }

    // Once, after the page was created and placed in the sheet, before its first OnSetActive.
    virtual void OnInitDialog() {}
    // The page becomes the shown page.
    virtual void OnSetActive() {}
    // The page is about to be left (another tab, wizard back/next, OK, Apply); false keeps it.
    virtual bool OnKillActive() { return true; }
    // Save; false refuses, which keeps the sheet open on the page it showed.
    virtual bool OnApply() { return true; }
    // The operator cancels the sheet while this page is shown; false keeps the sheet open.
    virtual bool OnQueryCancel() { return true; }
    // The sheet was cancelled; every created page hears it.
    virtual void OnReset() {}
    // The Help button; by default the manual opens.
    virtual void OnHelp();
    virtual WizardMove OnWizardBack() { return WizardMove::Allow(); }
    virtual WizardMove OnWizardNext() { return WizardMove::Allow(); }
    virtual WizardMove OnWizardFinish() { return WizardMove::Allow(); }
    // The sibling query: a page that answers returns a non-zero result, which ends the query.
    virtual long OnQuerySiblings(long wParam, long lParam);

  protected:
    // The questions the pages that hold settings ask, owned by the page.
    // Yes, No and Cancel; true only for Yes. An empty caption is the program's title.
    bool AskYesNoCancel(const std::string& text, const std::string& caption = "", int defaultButton = 0);
    // True when a page of the sheet answers the unsaved-changes query; false without a sheet.
    bool SiblingsHoldUnsavedChanges() const;
    // Before an action that works on the saved settings: with unsaved changes, offers to save them
    // first. True when the action may go on (nothing unsaved, the operator declined, or the sheet
    // applied every page); false when a page refused to apply.
    bool OfferToSaveChanges(bool unsaved);
    // Before the sheet is cancelled: with unsaved changes, asks whether to leave without saving.
    // True when the sheet may close.
    bool ConfirmCancelWithoutSaving(bool unsaved);

  private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
};

class PropertySheet : public QDialog {
    Q_OBJECT

  public:
    using PageFactory = std::function<SheetPage*()>;

    // The main sheet carries the program title as caption, an Apply button and a minimize box;
    // the wizard shows each page's title as caption and header and has no Apply button. Both get
    // the program icon, and a Help button when the manual is available.
    explicit PropertySheet(SheetKind kind, QWidget* parent = nullptr);
    ~PropertySheet() override;

    SheetKind Kind() const { return kind_; }

    // Appends a page; the factory runs when the page is first shown. Returns the page's index.
    int AddPage(const QString& title, PageFactory factory);

    // Shows the sheet modally on its first page: 1 for OK or Finish, 0 when cancelled.
    int Run();
    // Shows the first page without entering a modal loop (tests and screenshots).
    void Start();
    // True once OK, Finish or Cancel closed the sheet; Result() tells which (1 or 0).
    bool Finished() const { return finished_; }
    int Result() const { return result(); }

    int PageCount() const { return static_cast<int>(pages_.size()); }
    int CurrentIndex() const { return current_; }
    QString PageTitle(int index) const;
    // The page object, or nullptr while the page has not been created.
    SheetPage* Page(int index) const;

    // Changes the shown page as a click on its tab would: the current page may refuse.
    bool SetCurrentPage(int index);
    // Shows a page without asking the shown page first (creating it when needed); for rendering
    // every page of a sheet whatever the pages would allow.
    void ShowPageUnasked(int index);

    // Requests from pages.
    void Changed(SheetPage* page);   // the page holds changes: Apply is enabled
    void Unchanged(SheetPage* page); // the page has none any more
    bool HasChangedPages() const;
    // Asks every created page in order; the first non-zero answer is the result, else 0.
    long QuerySiblings(long wParam, long lParam);
    // Applies as the Apply button does: kill-active on the shown page, then apply on every
    // created page. False when a page refused.
    bool Apply();
    // Presses a button after the current event has been handled (posted).
    void PressButton(SheetButton button);
    // Sets the wizard buttons after the current event has been handled (posted).
    void SetWizardButtons(unsigned buttons);

    // Presses a button now, as a click does.
    void ClickButton(SheetButton button);
    QPushButton* Button(SheetButton button) const;
    unsigned WizardButtonState() const { return wizardButtons_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct PageSlot {
        QString title;
        PageFactory factory;
        QWidget* container = nullptr;
        SheetPage* page = nullptr;
        bool changed = false;
    };

    SheetPage* EnsureCreated(int index);
    void ShowPage(int index);
    void OnTabChanged(int index);
    void DoOk();
    void DoCancel();
    void DoApplyButton();
    void DoWizardMove(SheetButton button);
    void Finish(int result);
    void ApplyWizardButtons(unsigned buttons);
    void UpdateApplyButton();

    SheetKind kind_;
    std::vector<PageSlot> pages_;
    int current_ = -1;
    bool started_ = false;
    bool finished_ = false;
    bool switching_ = false;
    unsigned wizardButtons_ = kWizardBack | kWizardNext;

    QTabWidget* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* header_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
};

} // namespace tarv::ui
