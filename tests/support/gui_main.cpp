#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

// Test entry for widget tests. ctest also runs the binary to list its tests, without the
// test environment, so the offscreen platform is chosen here when nothing else is set.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reelvane");
    QApplication::setOrganizationName("Orlo");
    // The offscreen platform's own default font is larger than a desktop's standard one;
    // tests see the window at the standard text size unless they choose another.
    QFont standard = QApplication::font();
    standard.setPixelSize(12); // 9 pt at 96 dpi
    QApplication::setFont(standard);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
