// The yardstick of the start-up bench: the least a Qt Widgets program does to show a main
// window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Bare window");
    window.resize(1013, 700);
    window.show();
    return app.exec();
}
