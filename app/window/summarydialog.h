#pragma once

#include "render/summary.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// The end of a render in words, with a way to the output folder. Not modal: the window
// stays usable while it is open.
class SummaryDialog : public QDialog {
    Q_OBJECT

public:
    // `copyLines`: how the copies of the originals made before the render ended, said first.
    SummaryDialog(const RenderSummary& summary, std::function<void(const QString&)> openFolder,
                  QWidget* parent = nullptr, const QStringList& copyLines = {});

    QString text() const;
    QPushButton* openFolderButton() const { return m_open; }
    QSize sizeHint() const override;

private:
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_open = nullptr;
};
