#include <QCoreApplication>

#include <gtest/gtest.h>

// Test entry for the core: an event loop for child processes and timers, no windows.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Reelvane");
    QCoreApplication::setOrganizationName("Orlo");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
