/*
 * Shows a render's summary as read-only text above a row of buttons. The constructor builds the
 * widgets once; sizeHint() and text() later work from them and never need the summary again.
 */
#include "app/window/summarydialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

SummaryDialog::SummaryDialog(const RenderSummary& summary,
                             std::function<void(const QString&)> openFolder, QWidget* parent,
                             const QStringList& copyLines)
    : QDialog(parent) {
    setObjectName("renderSummary");
    // The first match wins: a stopped render with failures still says "Render stopped".
    setWindowTitle(summary.stopped               ? "Render stopped"
                   : !summary.failed.isEmpty()   ? "Render finished with failures"
                   : !summary.findings.isEmpty() ? "Render finished with findings"
                                                 : "Render finished");
    auto* layout = new QVBoxLayout(this);
    const QString copies = copyLines.isEmpty() ? QString() : copyLines.join('\n') + "\n\n";
    m_text = new QPlainTextEdit(copies + summaryText(summary), this);
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room for a few lines at least; it is larger where the screen allows (sizeHint).
    const QFontMetrics fm(m_text->font());
    // A character width of 8 gives 320; from 14 up the cap of 560 holds.
    m_text->setMinimumSize(std::min(560, 40 * fm.averageCharWidth()), 6 * fm.lineSpacing());
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // ActionRole neither accepts nor rejects, so the dialog stays open after a click.
    m_open = buttons->addButton("&Open output folder", QDialogButtonBox::ActionRole);
    m_open->setObjectName("openOutputFolder");
    m_open->setEnabled(!summary.outputFolder.isEmpty());
    // A copy, because the click can come after the caller's summary is gone.
    const QString folder = summary.outputFolder;
    connect(m_open, &QPushButton::clicked, this, [openFolder, folder] { openFolder(folder); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QSize SummaryDialog::sizeHint() const {
    // The text at its usual 560 x 260 with the buttons and margins around it.
    const QSize usual(560, 260);
    // Only the shortfall counts: a 256 x 192 hint adds 304 x 68, a larger one adds 0 and never
    // shrinks the dialog.
    const QSize grow = (usual - m_text->sizeHint()).expandedTo(QSize(0, 0));
    return QDialog::sizeHint() + grow;
}

QString SummaryDialog::text() const {
    return m_text->toPlainText();
}
