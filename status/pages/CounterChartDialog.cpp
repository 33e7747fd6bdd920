/*
 * Shows one statistics row's daily counts as a bar chart inside a dialog. The dialog sums the days
 * for its bold heading, then hands the vector to CounterChart::SetDays, which stores it and
 * schedules a repaint. paintEvent scales every bar and every grid value against AxisMaximum, so
 * the axis and the bars always come from the same days_. The last entry of days_ is treated as
 * today and is drawn in the highlight colour with a bold "Today" under it.
 */
#include "status/pages/CounterChartDialog.h"

#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tarv {
namespace {

// The left margin holds the grid values, which are right-aligned in a box kLeftMargin - 6 wide.
// The bottom margin holds two text rows: the day labels and the "Today" line.
constexpr int kLeftMargin = 56;
constexpr int kRightMargin = 16;
constexpr int kTopMargin = 16;
constexpr int kBottomMargin = 44;
// This is the number of intervals on the value axis, so paintEvent draws kGridLines + 1 horizontal
// lines, from the baseline up to the top.
constexpr int kGridLines = 4;

// These names are picked by month number minus one when a label starts a new month.
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// The caption is read as Latin-1, and only one trailing colon is removed, so "SMS Sent::" gives
// "SMS Sent:".
QString ChartTitle(const StatisticsRow& row) {
    QString title = QString::fromLatin1(row.caption);
    if (title.endsWith(QLatin1Char(':')))
        title.chop(1);
    return title;
}

CounterChart::CounterChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 240);
}

void CounterChart::SetDays(std::vector<DayCount> days) {
    days_ = std::move(days);
    update();
}

// Because largest starts at 1, an empty or all-zero history still gets an axis top of 4. For a
// largest count of 130, step 1 tries 4, 8 and 20, then step 10 tries 40, 80 and 200, so the result
// is 200 and the grid reads 0, 50, 100, 150, 200.
std::uint64_t CounterChart::AxisMaximum() const {
    std::uint64_t largest = 1;
    for (const DayCount& day : days_)
        largest = std::max(largest, day.count);
    // 1, 2 or 5 times a power of ten, so the grid lines fall on readable values.
    std::uint64_t step = 1;
    for (;;) {
        for (std::uint64_t factor : {1u, 2u, 5u})
            if (step * factor * kGridLines >= largest)
                return step * factor * kGridLines;
        step *= 10;
    }
}

QSize CounterChart::sizeHint() const {
    return {640, 300};
}

void CounterChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (days_.empty())
        return;
    const QRect plot(kLeftMargin, kTopMargin, width() - kLeftMargin - kRightMargin,
                     height() - kTopMargin - kBottomMargin);
    const std::uint64_t top = AxisMaximum();
    const QColor grid = palette().mid().color();
    const QFontMetrics metrics = painter.fontMetrics();

    // Grid lines with their values.
    for (int line = 0; line <= kGridLines; ++line) {
        // Lines are counted up from the plot's bottom edge. With a plot height of 180 they fall 0,
        // 45, 90, 135 and 180 pixels above it.
        int y = plot.bottom() - plot.height() * line / kGridLines;
        // The baseline is drawn in the text colour and the other grid lines in the palette's mid
        // colour.
        painter.setPen(line == 0 ? palette().text().color() : grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(palette().text().color());
        // The result of AxisMaximum is always a multiple of kGridLines, so this integer division
        // gives exact values.
        QString value = QString::number(top * static_cast<std::uint64_t>(line) / kGridLines);
        painter.drawText(QRect(0, y - metrics.height() / 2, kLeftMargin - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, value);
    }

    // One bar a day; today, the last, in the highlight colour.
    const int slot = plot.width() / static_cast<int>(days_.size());
    // Each bar takes two thirds of its slot but is never narrower than 2 pixels. For example, a
    // 568-pixel plot with 30 days gives slot 18 and bar 12, centred with a 3-pixel offset.
    const int barWidth = std::max(2, slot * 2 / 3);
    int labelledMonth = 0;
    for (std::size_t i = 0; i < days_.size(); ++i) {
        const DayCount& day = days_[i];
        const bool today = i + 1 == days_.size();
        int x = plot.left() + static_cast<int>(i) * slot + (slot - barWidth) / 2;
        // The product is computed in double so that height times count cannot overflow an int. A
        // count never exceeds top, so a bar never exceeds the plot height, and truncation can
        // leave small counts at zero height, which are skipped.
        int barHeight = static_cast<int>(static_cast<double>(plot.height()) * static_cast<double>(day.count) /
                                         static_cast<double>(top));
        QColor fill = today ? palette().highlight().color() : QColor(0x4a, 0x7e, 0xbb);
        if (barHeight > 0)
            painter.fillRect(QRect(x, plot.bottom() - barHeight, barWidth, barHeight), fill);
        // The day of the month under every fifth day counted back from today; the first label of a
        // month carries the month's name.
        bool labelled = i == 0 || (days_.size() - 1 - i) % 5 == 0;
        if (labelled) {
            painter.setPen(palette().text().color());
            // labelledMonth starts at 0, so the first label drawn carries its month name. Later
            // labels get a name only when their month differs from the previous label's month.
            QString label = QString::number(day.date.day);
            if (day.date.month != labelledMonth)
                label += QLatin1Char(' ') + QLatin1String(kMonthNames[(day.date.month - 1) % 12]);
            labelledMonth = day.date.month;
            // The label box spans four slots centred on the bar, so a text wider than the bar is
            // not clipped.
            painter.drawText(
                QRect(x + barWidth / 2 - slot * 2, plot.bottom() + 4, slot * 4, metrics.height()),
                Qt::AlignHCenter | Qt::AlignTop, label);
        }
        if (today) {
            QFont bold = painter.font();
            bold.setBold(true);
            // save and restore keep the bold font confined to the "Today" text.
            painter.save();
            painter.setFont(bold);
            painter.drawText(QRect(x + barWidth / 2 - slot * 3, plot.bottom() + 4 + metrics.height(),
                                   slot * 6, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Today"));
            painter.restore();
        }
    }
}

CounterChartDialog::CounterChartDialog(const StatisticsRow& row, std::vector<DayCount> days, QWidget* parent)
    : QDialog(parent), chart_(new CounterChart(this)) {
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowIcon(ui::ProgramIcon());
    // The total and days.size() must be read before days is moved into the chart, because after
    // the move the vector is no longer valid for the heading.
    std::uint64_t total = 0;
    for (const DayCount& day : days)
        total += day.count;
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("%1 per day, last %2 days (total %3)")
                                   .arg(ChartTitle(row))
                                   .arg(days.size())
                                   .arg(total),
                               this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    chart_->SetDays(std::move(days));
    // The stretch factor 1 gives the chart all the extra height when the dialog grows.
    layout->addWidget(chart_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace tarv
