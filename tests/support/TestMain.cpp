#include "PausaDeTarefas.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

// Every test program runs with the locale of the program's users, so dates and decimals in the
// expectations never drift with the machine's settings.
int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    aplicarPausaDeTarefas();
    return RUN_ALL_TESTS();
}
