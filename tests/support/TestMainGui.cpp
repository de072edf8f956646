#include "EstiloAplicacao.h"
#include "PausaDeTarefas.h"
#include "PinturaNaEspera.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// Test programs whose tests open windows: one QApplication (offscreen, by the test environment) and
// the locale of the program's users, as in the other test programs; the program's look, so that what
// the tests measure and picture is what users see.
int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    EstiloAplicacao::aplicar(app);
    // Stops' waits paint the windows, as in the program.
    PinturaNaEspera::instalar();
    ::testing::InitGoogleTest(&argc, argv);
    aplicarPausaDeTarefas();
    return RUN_ALL_TESTS();
}
