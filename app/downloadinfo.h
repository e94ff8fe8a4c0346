#pragma once

#include <QDialog>

#include <memory>

class Ui_Dialog;

// The small window that shows how far a download has come.
class DownloadInfo : public QDialog {
    Q_OBJECT

public:
    explicit DownloadInfo(QWidget* parent = nullptr);
    ~DownloadInfo() override;

    // Shows `text` and lets the window redraw while the download holds the GUI thread.
    void showpercentage(const QString& text);
    QString text() const;

private:
    std::unique_ptr<Ui_Dialog> m_ui;
};
