// The window tests run off screen with one application object for all.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/command_runner.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Most tests read a command's results right after starting it; the
    // tests of the worker itself turn this off.
    CommandRunner::setWaitForEnd(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
