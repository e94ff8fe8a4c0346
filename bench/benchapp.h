#pragma once

#include "app/mywindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <iostream>

// The process set-up both benchmark programs share: the offscreen platform, settings in a
// scratch folder instead of the user's, and a window whose dialogs never wait for anyone.
struct BenchEnvironment {
    BenchEnvironment() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
    }
    QTemporaryDir home;
};

class BenchApp : private BenchEnvironment, public QApplication {
public:
    BenchApp(int& argc, char** argv) : QApplication(argc, argv) {
        setApplicationName("Reelvane");
        setOrganizationName("Orlo");
    }
};

// Messages go to standard error; every question is answered No.
inline void answerDialogs(Mywindow& window) {
    window.dialogs().inform = [](QWidget*, const QString&, const QString& text) {
        std::cerr << "message: " << text.toStdString() << "\n";
    };
    window.dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return false; };
}
