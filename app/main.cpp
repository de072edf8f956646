/*
 * Starts the application, runs the login and then the main window's event loop, and waits for
 * background tasks before the process ends.
 */
#include "Dialogos.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "Tarefas.h"
#include "uPrincipal.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    const InstallationSettings instalacao;
    DialogosQt dialogos;
    LancadorSistema lancador;
    int resultado = 0;
    {
        // The inner scope destroys the window before the final wait, while the dialogs and
        // launcher it points to still exist.
        TfrmPrincipal principal({&dialogos, &lancador, instalacao.dataRoot(), instalacao.cipherKey()});
        if (!principal.FormCreate())
            return 0; // nobody logged in
        principal.show();
        resultado = QApplication::exec();
    }
    aguardarTarefas();
    return resultado;
}
