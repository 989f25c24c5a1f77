// Test entry for window tests: a QApplication on the offscreen platform
// (unless QT_QPA_PLATFORM says otherwise) in a private home.
#include "TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::SetUpPrivateHome();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
