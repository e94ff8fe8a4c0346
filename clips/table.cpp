// The clip table: Mywindow::displayClips and the rows added while clips load.
#include "app/mywindow.h"

#include "clips/cliprows.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QColor>
#include <QCoreApplication>
#include <QTableWidgetItem>

namespace {

RowSettings rowSettings(const Prefs& prefs) {
    RowSettings s;
    s.colorsystem = prefs.str(keys::colorsystem);
    s.tcOffset = prefs.str(keys::TCoffset);
    s.tcOffsetDirection = prefs.integer(keys::TCoffsetDirection);
    s.spanGoPro = prefs.on(keys::spanGoPro);
    s.retainSub = prefs.on(keys::retainSub);
    s.nameprefix = prefs.str(keys::nameprefix);
    s.namenumber = prefs.on(keys::namenumber);
    s.reelname = prefs.str(keys::reelname);
    s.plusoriginal = prefs.on(keys::plusoriginal);
    return s;
}

constexpr int fpsColumn = 4;

void fillRow(QTableWidget* table, int row, const ClipRow& texts) {
    const QString cells[] = {texts.filename, texts.tc,  texts.creationTime,
                             texts.duration, texts.fps, texts.newname};
    for (int column = 0; column < 6; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(texts.tooltip);
        if (column == fpsColumn && texts.rateMismatch)
            item->setForeground(QColor(0xE0, 0x8A, 0x00)); // amber reads on light and dark
        table->setItem(row, column, item);
    }
}

// "25 ≠ 29.97" needs more room than the column's usual width; it grows to fit, never shrinks.
void fitFpsColumn(QTableWidget* table) {
    const int before = table->columnWidth(fpsColumn);
    table->resizeColumnToContents(fpsColumn);
    if (table->columnWidth(fpsColumn) < before)
        table->setColumnWidth(fpsColumn, before);
}

} // namespace

void Mywindow::displayClips(bool forceUpdate) {
    if (todolist.empty())
        return;
    QTableWidget* table = ui->tableWidget;
    m_rows = std::make_shared<RowBuilder>(rowSettings(prefs));
    m_rows->expectRows(shownPaths(todolist, m_rows->settings()) + pathsStillToLoad());
    std::vector<ClipRow> rows;
    for (std::size_t i = 0; i < todolist.size(); ++i) {
        if (auto row = m_rows->next(todolist, i)) {
            todolist[i].newname = row->newname;
            rows.push_back(std::move(*row));
        }
    }
    table->setUpdatesEnabled(false);
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        fillRow(table, static_cast<int>(r), rows[r]);
    fitFpsColumn(table);
    table->setUpdatesEnabled(true);
    // Only once the table is whole, so no handler can run against a half-built table.
    if (forceUpdate)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Mywindow::appendClipRow(std::size_t index) {
    if (!m_rows) {
        m_rows = std::make_shared<RowBuilder>(rowSettings(prefs));
        // Every clip of a load is listed while it loads; joining hides rows only at its end.
        m_rows->expectRows(shownPaths(todolist, m_rows->settings()) + pathsStillToLoad());
    }
    auto row = m_rows->next(todolist, index);
    if (!row)
        return;
    todolist[index].newname = row->newname;
    QTableWidget* table = ui->tableWidget;
    const int at = table->rowCount();
    table->insertRow(at);
    fillRow(table, at, *row);
    if (row->rateMismatch)
        fitFpsColumn(table);
}
