#include <QApplication>

#include <gtest/gtest.h>

// Test entry for widget tests. ctest also runs the binary to list its tests, without the
// test environment, so the offscreen platform is chosen here when nothing else is set.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reelvane");
    QApplication::setOrganizationName("Orlo");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
