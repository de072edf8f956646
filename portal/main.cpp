#include "ArgumentosZededa.h"
#include "Dialogos.h"
#include "Exception.h"
#include "InstallationSettings.h"
#include "Rest.Conexao.Tarvelin.h"
#include "Tarefas.h"
#include "uprincipal.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zededa"));
    DialogosQt dialogos;
    if (!TfrmPrincipal::aplicarEstilo(app))
        dialogos.mensagem(nullptr, TipoMensagem::Erro,
                          QStringLiteral("Não foi possível aplicar o estilo Onyx Blue."));

    ArgumentosZededa argumentos;
    try {
        argumentos = ArgumentosZededa::ler(QApplication::arguments().mid(1));
    } catch (const std::exception& e) {
        const QString mensagem = mensagemDe(e);
        std::cerr << "Zededa: " << mensagem.toStdString() << "\n";
        // Without a screen nobody could answer the box, and the caller would wait for ever.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            dialogos.mensagem(nullptr, TipoMensagem::Erro, mensagem);
        return 1;
    }
    // The installation file is read here, once.
    const InstallationSettings instalacao;
    int resultado = 0;
    {
        TfrmPrincipal principal(argumentos, TRestServerConfig::fromSettings(instalacao), dialogos);
        principal.showMaximized();
        principal.setConsulta(instalacao);
        QApplication::exec();
        resultado = principal.codigoSaida();
        if (tarefasEmAndamento() > 0) {
            // "Sair" during a recording: the recording is cut off where it stands, and the
            // duplicate-request row stays for the next hand-off; waiting for the server would hang.
            std::_Exit(resultado);
        }
    }
    aguardarTarefas();
    return resultado;
}
