#include "app/mywindow.h"

#include "app/shell/offseteditor.h"
#include "clips/clipbuild.h"
#include "clips/ratecheck.h"
#include "clips/spanned.h"
#include "render/keptcheck.h"
#include "settings/keys.h"
#include "timecode/timecode.h"
#include "ui_mainwindow.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

std::vector<std::pair<QAction*, QString>> Mywindow::framerateActions() const {
    return {
        {ui->action23_976, "23.976"},
        {ui->action24, "24"},
        {ui->action25, "25"},
        {ui->action29_97_drop, "29.97d"},
        {ui->action29_97_non_drop, "29.97"},
        {ui->action30, "30"},
        {ui->action47_952, "47.952"},
        {ui->action48, "48"},
        {ui->action50, "50"},
        {ui->action59_94drop, "59.94d"},
        {ui->action59_94_non_drop, "59.94"},
        {ui->action60, "60"},
        {ui->actionSame_as_Video, "0"},
    };
}

void Mywindow::setFramerate(const QString& code) {
    prefs.set(keys::colorsystem, code);
    // The loaded clips count at the new rate, so Same as Video chosen after loading gives
    // each clip its own rate. A running render keeps the rates it started with.
    if (!isRendering() && !isLoading() && !todolist.empty()) {
        applyProjectRate(todolist, code);
        // After a stopped render the joins that were written stand: a clip joined anew to a
        // finished output would be skipped unwritten.
        if (std::none_of(todolist.begin(), todolist.end(),
                         [](const Clipclass& clip) { return clip.render_done; }))
            checkspanned(todolist);
        // Counted as the question before a render counts them.
        const QString hint =
            rateHint(writtenRateMismatches(todolist, Settings::fromPrefs(prefs)), code);
        info(hint.isEmpty() ? "Frame rate " + (code == "0" ? QString("Same as Video") : code)
                            : hint);
    }
    cleanFPSmenu();
    for (const auto& [action, actionCode] : framerateActions()) {
        if (actionCode == code)
            action->setChecked(true);
    }
}

void Mywindow::set_23976() {
    setFramerate("23.976");
}
void Mywindow::set_24() {
    setFramerate("24");
}
void Mywindow::set_25() {
    setFramerate("25");
}
void Mywindow::set_2997df() {
    setFramerate("29.97d");
}
void Mywindow::set_2997ndf() {
    setFramerate("29.97");
}
void Mywindow::set_30() {
    setFramerate("30");
}
void Mywindow::set_47952() {
    setFramerate("47.952");
}
void Mywindow::set_48() {
    setFramerate("48");
}
void Mywindow::set_50() {
    setFramerate("50");
}
void Mywindow::set_5994df() {
    setFramerate("59.94d");
}
void Mywindow::set_5994ndf() {
    setFramerate("59.94");
}
void Mywindow::set_60() {
    setFramerate("60");
}
void Mywindow::set_autoswitch() {
    setFramerate("0");
}

void Mywindow::cleanFPSmenu() {
    for (const auto& entry : framerateActions())
        entry.first->setChecked(false);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::setcolorsys() {
    cleanFPSmenu();
    const QString code = prefs.str(keys::colorsystem);
    for (const auto& [action, actionCode] : framerateActions()) {
        if (actionCode == code)
            action->setChecked(true);
    }
}

void Mywindow::setOffset() {
    QString offset = prefs.str(keys::TCoffset);
    if (!isOffsetText(offset)) {
        // A hand-edited or damaged settings file: start from no offset rather than
        // carry text every timecode computation would fail on.
        info("TC offset \"" + offset + "\" is not a timecode; it was set to 00:00:00:00");
        offset = "00:00:00:00";
        prefs.set(keys::TCoffset, offset);
    }
    ui->lineEdit_TCoffset->setText(offset);
    switch (prefs.integer(keys::TCoffsetDirection)) {
    case -1:
        ui->radioButton_subtract->setChecked(true);
        break;
    case 0:
        ui->radioButton_nochange->setChecked(true);
        break;
    case 1:
        ui->radioButton_add->setChecked(true);
        break;
    default:
        break;
    }
}

void Mywindow::offsetAdd() {
    prefs.set(keys::TCoffsetDirection, 1);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::offsetSubtract() {
    prefs.set(keys::TCoffsetDirection, -1);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::offsetNochange() {
    prefs.set(keys::TCoffsetDirection, 0);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::TCoffsetArrow(QKeyEvent* event) {
    const QString keyName = QKeySequence(event->key()).toString();
    // Modifier presses, Tab and the like: nothing to edit, so nothing to warn about.
    if (!isOffsetKey(keyName))
        return;
    QString rate = prefs.str(keys::colorsystem);
    if (rate == "0") {
        if (todolist.empty()) {
            warnuser("Pick a framerate first, or pick clips!", "Frame rate");
            return;
        }
        rate = todolist.front().fps;
    }

    QLineEdit* field = ui->lineEdit_TCoffset;
    // Focus by Tab selects the whole field: typing then starts at its first digit.
    const int cursor = field->hasSelectedText() && keyName.at(0).isDigit()
                           ? field->selectionStart()
                           : field->cursorPosition();
    std::optional<OffsetEdit> edit;
    try {
        edit = editOffset(field->text(), rate, cursor, keyName);
    } catch (const TimecodeError& error) {
        info(QString("TC offset not changed: ") + error.what());
        return;
    }
    if (!edit)
        return;

    field->setText(edit->text);
    field->setCursorPosition(edit->cursor);
    prefs.set(keys::TCoffset, edit->text);
    ui->tableWidget->setRowCount(0);
    displayClips();
}

void Mywindow::offsetEdited(const QString& text) {
    if (!isOffsetText(text)) {
        // Not a timecode: the field goes back to the offset in force.
        ui->lineEdit_TCoffset->setText(prefs.str(keys::TCoffset));
        return;
    }
    prefs.set(keys::TCoffset, text);
    ui->tableWidget->setRowCount(0);
    displayClips();
}
