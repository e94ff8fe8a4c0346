// The yardstick of the start-up bench: the least a Qt Widgets program does to show a main
// window. With REELVANE_QUIT_AFTER_FIRST_PAINT set it ends after its first paint, as the
// program does.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};
} // namespace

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
