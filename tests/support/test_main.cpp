// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry point for every test binary: a QApplication lives for the
// whole run so that widget tests can create real windows on the offscreen
// platform; plain tests simply ignore it.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
