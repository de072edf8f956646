#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// Test programs whose tests open windows: one QApplication (offscreen, by the test environment) and
// the locale of the program's users, as in the other test programs.
int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
