// One NF-e distribution pass of company 1 in a process of its own, so that a test can kill the
// client in the middle of its work as a crash would. Writes its process id to --pid-file before any
// work, prints the pass's log and ends with 0.
//
//   passo_nfe_filho --porta N --ca-servidor FILE --ca-sefaz FILE --servicos FILE --dados DIR
//                   --pid-file FILE

#include "ConsultaFixture.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto valor = [&](const char* nome) {
        const qsizetype i = args.indexOf(QString::fromLatin1(nome));
        return i > 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const QString pidFile = valor("--pid-file");
    if (pidFile.isEmpty() || valor("--porta").isEmpty()) {
        std::cerr << "passo_nfe_filho: --porta, --ca-servidor, --ca-sefaz, --servicos, --dados and "
                     "--pid-file are required\n";
        return 2;
    }
    {
        QFile f(pidFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(QByteArray::number(QCoreApplication::applicationPid())) <= 0)
            return 1;
    }

    RelogioDeTeste relogio;
    relogio.momento = QDateTime::currentDateTime();
    PerguntasDeTeste perguntas;
    AcompanhamentoDeTeste acompanhamento;
    PassesDeTeste passes;
    std::atomic<bool> consultaNotas{false};
    TConsultaDFe::Ambiente a;
    a.servidor.host = QStringLiteral("127.0.0.1");
    a.servidor.port = valor("--porta").toInt();
    a.servidor.user = QStringLiteral("tarvelin");
    a.servidor.password = QStringLiteral("segredo-de-teste");
    a.servidor.timeoutSeconds = 30;
    a.servidor.caFile = valor("--ca-servidor");
    a.pastaDados = valor("--dados");
    a.pastaPrograma = pastaDoBuild();
    a.chaveSenhaCertificado = QStringLiteral("pEr#4731");
    a.arquivoCA = valor("--ca-sefaz");
    a.arquivoServicos = valor("--servicos");
    a.relogio = &relogio;
    a.perguntas = &perguntas;
    a.acompanhamento = &acompanhamento;
    a.passes = &passes;
    a.consultaNotas = &consultaNotas;
    TConsultaDFe consulta(std::move(a));
    consulta.adotar(loginDe(1));
    consulta.pausaReenvioMs = 0;
    if (!consulta.configurarNFe(consulta.NFeConsulta)) {
        std::cout << consulta.LogConsulta().toStdString();
        return 1;
    }
    try {
        consulta.getConsultaNFe();
    } catch (const EAbortConsulta&) {
    }
    std::cout << consulta.LogConsulta().toStdString();
    return 0;
}
