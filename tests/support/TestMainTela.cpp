#include "EstiloAplicacao.h"
#include "PausaDeTarefas.h"
#include "PinturaNaEspera.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QLocale>
#include <QTemporaryFile>

// Test programs that look at windows on the smallest screen the program is used on: a business
// laptop of 1366×768. The offscreen platform takes its screen from a file; the other test programs
// keep its default screen.
int main(int argc, char** argv) {
    QTemporaryFile tela;
    tela.setFileTemplate(QStringLiteral("/tmp/tarvelin-tela-XXXXXX.json"));
    if (!tela.open())
        return 2;
    tela.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    tela.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + tela.fileName().toLocal8Bit());
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    // The program's look: what the tests measure is what users see.
    EstiloAplicacao::aplicar(app);
    // Stops' waits paint the windows, as in the program.
    PinturaNaEspera::instalar();
    ::testing::InitGoogleTest(&argc, argv);
    aplicarPausaDeTarefas();
    return RUN_ALL_TESTS();
}
