// The yardstick of the start-up bench: the least a Qt Widgets program does to show a main
// window. With REELVANE_QUIT_AFTER_FIRST_PAINT set it ends after its first paint, as the
// program does.
#include "app/shell/quitafterfirstpaint.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    QuitAfterFirstPaint firstPaint;
    if (qEnvironmentVariableIsSet("REELVANE_QUIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&firstPaint);
    window.setWindowTitle("Bare window");
    window.resize(1013, 700);
    window.show();
    return app.exec();
}
