/*
 * Shows progress text in a form dialog, and runs pending events after each change so the window
 * repaints during a blocking download.
 */
#include "app/downloadinfo.h"

#include "ui_downloadinfo.h"

#include <QCoreApplication>

DownloadInfo::DownloadInfo(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui_Dialog>()) {
    m_ui->setupUi(this);
}

// Defined here, where Ui_Dialog is a complete type, as the unique_ptr needs it to delete the form.
DownloadInfo::~DownloadInfo() = default;

void DownloadInfo::showpercentage(const QString& text) {
    m_ui->label_info->setText(text);
    QCoreApplication::processEvents();
}

QString DownloadInfo::text() const {
    return m_ui->label_info->text();
}
