// The clip table: Mywindow::displayClips and the rows added while clips load.
#include "app/mywindow.h"

#include "clips/cliprows.h"
#include "clips/leftout.h"
#include "plan/cardplan.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QColor>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidgetItem>

#include <algorithm>

namespace {

// Where a row keeps the index of its record in the clip list, and of its output in the plan.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kOutputRole = Qt::UserRole + 1;
constexpr int tcColumn = 1;
constexpr int creationColumn = 2;
constexpr int fpsColumn = 4;
constexpr int newNameColumn = 5;

const char* const kUnreadable = "(FFmpeg cannot read it)";
const char* const kUnreadableWhy =
    "FFmpeg found nothing it can read in this file when it was loaded: the file is damaged, "
    "incomplete or not a video. It is left out; tick it to try it anyway.";

const char* const kFailedMark = "FAILED: ";

// Not by colour alone: an icon by the tick and a word before the new name, with why in the
// row's tooltip. It stays until the next render starts.
void markFailed(QTableWidget* table, int row, const QString& why) {
    const QString said = "Failed in the last render: " + why + "\nRender tries it again.";
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* item = table->item(row, column);
        if (!item)
            continue;
        const QSignalBlocker quiet(table);
        if (column == 0)
            item->setIcon(table->style()->standardIcon(QStyle::SP_MessageBoxCritical));
        if (column == newNameColumn && !item->text().startsWith(kFailedMark))
            item->setText(kFailedMark + item->text());
        if (!item->toolTip().startsWith("Failed in the last render"))
            item->setToolTip(said + "\n" + item->toolTip());
        item->setForeground(QColor(0xD0, 0x30, 0x30));
    }
}

void fillRow(QTableWidget* table, int row, const ClipRow& texts) {
    const QString leftOut = texts.unreadable ? QString(kUnreadable) : QStringLiteral("(left out)");
    QString tooltip = texts.tooltip;
    if (texts.unreadable) {
        tooltip = kUnreadableWhy;
        if (!texts.unreadableWhy.isEmpty())
            tooltip += QString(" (%1)").arg(texts.unreadableWhy);
    }
    const QString cells[] = {texts.filename, texts.tc,
                             texts.creationTime, texts.duration,
                             texts.fps,      texts.included ? texts.newname : leftOut,
                             texts.card};
    // The timecode the output gets reads plainly; the other one is dimmed, and says so.
    const int unusedColumn = texts.inUse == StartFrom::CreationTime ? tcColumn : creationColumn;
    const QBrush dimmed = table->palette().brush(QPalette::Disabled, QPalette::Text);
    // Read-only texts; only the tick in "Filename" can be changed.
    const QSignalBlocker quiet(table);
    for (int column = 0; column < 7; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setToolTip(tooltip);
        if (!texts.included) // dimmed, as a control that is off
            item->setForeground(dimmed);
        else if (column == fpsColumn && texts.rateMismatch)
            item->setForeground(QColor(0xE0, 0x8A, 0x00)); // amber reads on light and dark
        else if (column == unusedColumn)
            item->setForeground(dimmed);
        if (column == tcColumn || column == creationColumn) {
            const bool used = column != unusedColumn;
            QString said = used ? QString("Written as the output's start timecode")
                                : QString("Not written: the output starts at ") +
                                      (column == tcColumn ? texts.creationTime : texts.tc);
            if (column == tcColumn && !texts.tcTooltip.isEmpty())
                said += "\n" + texts.tcTooltip;
            item->setToolTip(said + "\n" + tooltip);
        }
        if (column == 0 && texts.partOf) {
            // Part of another row's recording: it follows that row's tick, and goes with
            // its output.
            item->setData(kRecordRole, static_cast<qulonglong>(texts.index));
            if (texts.output)
                item->setData(kOutputRole, static_cast<qulonglong>(*texts.output));
        } else if (column == 0) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(texts.included ? Qt::Checked : Qt::Unchecked);
            item->setData(kRecordRole, static_cast<qulonglong>(texts.index));
            if (texts.output)
                item->setData(kOutputRole, static_cast<qulonglong>(*texts.output));
        }
        table->setItem(row, column, item);
    }
    if (!texts.failure.isEmpty())
        markFailed(table, row, texts.failure);
    else if (texts.unreadable && table->item(row, 0))
        table->item(row, 0)->setIcon(table->style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

// "25 ≠ 29.97" needs more room than the column's usual width; it grows to fit, never shrinks.
// Only the marked cells are measured: measuring the whole column for every row that arrives
// made a long load slow down with each row.
void fitFpsColumn(QTableWidget* table, const std::vector<int>& markedRows) {
    int wanted = table->columnWidth(fpsColumn);
    const int grid = table->showGrid() ? 1 : 0;
    for (int row : markedRows)
        wanted = std::max(
            wanted, table->sizeHintForIndex(table->model()->index(row, fpsColumn)).width() + grid);
    if (wanted > table->columnWidth(fpsColumn))
        table->setColumnWidth(fpsColumn, wanted);
}

} // namespace

void Mywindow::displayClips(bool forceUpdate) {
    if (todolist.empty())
        return;
    QTableWidget* table = ui->tableWidget;
    auto planner = newPlanner();
    planner->expectRows(shownPaths(todolist, planner->plan().settings) + pathsStillToLoad());
    for (std::size_t i = 0; i < todolist.size(); ++i)
        planner->next(todolist, i);
    m_planner = planner;
    // Outputs an earlier render of this list wrote have no row: the table lists what is left.
    const CardPlan& plan = planner->plan();
    std::vector<const ClipRow*> rows;
    for (const ClipRow& row : plan.rows)
        if (!(row.output && plan.outputs[*row.output].done))
            rows.push_back(&row);
    // The rows are made anew: the current cell and the scrolled place stay where they were,
    // so the keyboard carries on from the row it was on.
    const int currentRow = table->currentRow();
    const int currentColumn = table->currentColumn();
    const int scrolled = table->verticalScrollBar()->value();
    table->setUpdatesEnabled(false);
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(rows.size()));
    std::vector<int> marked;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        fillRow(table, static_cast<int>(r), *rows[r]);
        if (rows[r]->rateMismatch)
            marked.push_back(static_cast<int>(r));
    }
    fitFpsColumn(table, marked);
    if (currentRow >= 0 && currentColumn >= 0)
        table->setCurrentCell(std::min(currentRow, table->rowCount() - 1), currentColumn);
    table->verticalScrollBar()->setValue(scrolled);
    table->setUpdatesEnabled(true);
    // Only once the table is whole, so no handler can run against a half-built table.
    if (forceUpdate)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Mywindow::setClips(Cliplist clips) {
    todolist = std::move(clips);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::appendClipRow(std::size_t index) {
    if (!m_planner) {
        m_planner = newPlanner();
        // Every clip of a load is listed while it loads; joining hides rows only at its end.
        m_planner->expectRows(shownPaths(todolist, m_planner->plan().settings) +
                              pathsStillToLoad());
    }
    const ClipRow* row = m_planner->next(todolist, index);
    if (!row)
        return;
    QTableWidget* table = ui->tableWidget;
    const int at = table->rowCount();
    table->insertRow(at);
    fillRow(table, at, *row);
    if (row->rateMismatch)
        fitFpsColumn(table, {at});
}

int Mywindow::rowOfOutput(std::size_t output) const {
    const QTableWidget* table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item && item->data(kOutputRole).isValid() &&
            item->data(kOutputRole).toULongLong() == output)
            return row;
    }
    return -1;
}

const CardPlan& Mywindow::plan() const {
    static const CardPlan none;
    return m_planner ? m_planner->plan() : none;
}

void Mywindow::clipTicked(QTableWidgetItem* item) {
    if (item->column() != 0 || !item->data(kRecordRole).isValid() ||
        !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const std::size_t index = item->data(kRecordRole).toULongLong();
    const bool ticked = item->checkState() == Qt::Checked;
    if (index >= todolist.size() || todolist[index].included == ticked)
        return;
    if (isRendering() || isLoading()) {
        // The list a render or a load works through does not change under it.
        const QSignalBlocker quiet(ui->tableWidget);
        item->setCheckState(ticked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    setIncluded(todolist, index, ticked, prefs.on(keys::spanGoPro));
    // Not from inside the item's own signal: the redraw replaces the item.
    QMetaObject::invokeMethod(
        this, [this] { displayClips(); }, Qt::QueuedConnection);
}

bool Mywindow::toggleCurrentRow() {
    // Space ticks or unticks the clip of the current row from whichever cell is current.
    QTableWidget* table = ui->tableWidget;
    QTableWidgetItem* tick =
        table->currentRow() >= 0 ? table->item(table->currentRow(), 0) : nullptr;
    if (!tick || !(tick->flags() & Qt::ItemIsUserCheckable))
        return false;
    tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return true;
}

void Mywindow::markFailedRow(int row, const QString& why) {
    markFailed(ui->tableWidget, row, why);
}
