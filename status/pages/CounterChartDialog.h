#pragma once
// The chart of one statistics row of the status page over the last 30 days: a bar a day from the
// services' counter files, today's bar marked, days without a file at zero. Opened by a click on
// the row's caption.

#include "status/CounterHistory.h"

#include <QDialog>
#include <QWidget>

#include <vector>

namespace tarv {

// The bars themselves, painted with QPainter.
class CounterChart : public QWidget {
    Q_OBJECT

  public:
    explicit CounterChart(QWidget* parent = nullptr);
    void SetDays(std::vector<DayCount> days);
    const std::vector<DayCount>& Days() const { return days_; }
    // The top of the value axis: the largest count rounded up to a round number (at least 1).
    std::uint64_t AxisMaximum() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<DayCount> days_;
};

class CounterChartDialog : public QDialog {
    Q_OBJECT

  public:
    CounterChartDialog(const StatisticsRow& row, std::vector<DayCount> days, QWidget* parent = nullptr);
    const CounterChart& Chart() const { return *chart_; }

  private:
    CounterChart* chart_;
};

// The caption without its colon: "SMS Sent:" gives "SMS Sent".
QString ChartTitle(const StatisticsRow& row);

} // namespace tarv
