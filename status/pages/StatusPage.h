#pragma once
// The status page: service state, port conflicts, modem errors, queue sizes and daily statistics,
// refreshed once a second; the service buttons, the viewers and the log files.

#include "platform/ui/PropertySheet.h"
#include "status/CounterHistory.h"

#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class DIALOG_STATUS;
}

namespace tarv {

class StatusSources;

inline constexpr int kStatusRefreshMs = 1000;

class StatusPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit StatusPage(QWidget* parent = nullptr);
    ~StatusPage() override;

    // The controls of template DIALOG_STATUS.
    Ui::DIALOG_STATUS& Form() { return *ui_; }

    void OnInitDialog() override;
    bool OnQueryCancel() override;
    long OnQuerySiblings(long wParam, long lParam) override;

    // One refresh, as each tick of the page's timer runs it.
    void Refresh();
    QTimer* RefreshTimer() const { return timer_; }

    // The four queue viewers the "View" buttons open.
    enum class QueueView { SmsQueue, SmsReceived, MmsQueue, MmsReceived };
    using QueueViewerOpener = std::function<void(QueueView, QWidget* owner)>;
    // Tests install their own; without one the buttons open the queue windows.
    static void SetQueueViewerOpener(QueueViewerOpener opener);

    // Asks for an existing log file (initial directory, filters "Name (pattern)"); empty for none.
    using LogFileChooser =
        std::function<QString(QWidget* owner, const QString& directory, const QStringList& filters)>;
    static void SetLogFileChooser(LogFileChooser chooser); // empty: the file dialog
    static QStringList LogFileFilters();

    // Where refreshes look (tests hand in their own; nullptr: the running site). The page's state
    // (queue-count time, alert flags) is the process's: ResetProcessState starts it afresh.
    static void SetSources(StatusSources* sources);

    // A click on a statistics row's caption opens the chart of that row (its index in
    // kStatisticsRows) over the last 30 days; tests install their own opener. Empty: the chart
    // dialog.
    using ChartOpener = std::function<void(std::size_t row, QWidget* owner)>;
    static void SetChartOpener(ChartOpener opener);
    // The history the chart of a row shows, from the page's sources.
    static std::vector<DayCount> ChartHistory(std::size_t row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  public:
    static void ResetProcessState();

  private:
    void OnRunAsServiceClicked(bool checked);
    void OnStartClicked();
    void OnStopClicked();
    void OnViewLogFiles();
    void OnEventLog();
    bool AskToSaveChanges();

    std::unique_ptr<Ui::DIALOG_STATUS> ui_;
    QTimer* timer_ = nullptr;
    std::vector<QLabel*> chartCaptions_; // in kStatisticsRows order
};

} // namespace tarv
