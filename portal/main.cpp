#include "ArgumentosZededa.h"
#include "DialogosQt.h"
#include "Exception.h"
#include "InstallationSettings.h"
#include "PinturaNaEspera.h"
#include "Registro.h"
#include "Rest.Conexao.Tarvelin.h"
#include "Tarefas.h"
#include "uprincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

// Without a screen nobody could answer a box, and the caller would wait for ever: the messages go to
// the standard error and every question is answered "no".
class DialogosSemTela final : public IDialogos {
public:
    Resposta mensagem(QWidget*, TipoMensagem tipo, const QString& texto) override {
        std::cerr << "Zededa: " << texto.toStdString() << "\n";
        return tipo == TipoMensagem::Confirmacao ? Resposta::Nao : Resposta::Ok;
    }
    std::optional<QString> entrada(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString abrirArquivo(QWidget*, const QString&, const QString&) override { return QString(); }
    QString escolherPasta(QWidget*, const QString&) override { return QString(); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zededa"));
    PinturaNaEspera::instalar();
    const bool semTela = QGuiApplication::platformName() == QLatin1String("offscreen");
    DialogosQt dialogosQt;
    DialogosSemTela dialogosSemTela;
    IDialogos& dialogos = semTela ? static_cast<IDialogos&>(dialogosSemTela) : dialogosQt;
    if (!TfrmPrincipal::aplicarEstilo(app))
        dialogos.mensagem(nullptr, TipoMensagem::Erro,
                          QStringLiteral("Não foi possível aplicar o estilo Onyx Blue."));

    ArgumentosZededa argumentos;
    try {
        argumentos = ArgumentosZededa::ler(QApplication::arguments().mid(1));
    } catch (const std::exception& e) {
        const QString mensagem = mensagemDe(e);
        // Also on the standard error: the caller's own log keeps it.
        if (!semTela)
            std::cerr << "Zededa: " << mensagem.toStdString() << "\n";
        dialogos.mensagem(nullptr, TipoMensagem::Erro, mensagem);
        return 1;
    }
    // The installation file is read here, once.
    const InstallationSettings instalacao;
    TRestServerConfig servidor = TRestServerConfig::fromSettings(instalacao);
    // Beside the main program's log: what Zededa could not do is found there after it ended.
    servidor.registro =
        std::make_shared<RegistroArquivo>(QDir(instalacao.dataRoot()).filePath(QStringLiteral("Zededa.log")));
    int resultado = 0;
    {
        TfrmPrincipal principal(argumentos, servidor, dialogos);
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
