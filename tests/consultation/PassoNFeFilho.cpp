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

    ConsultaDeTeste t(AppServerProcess::configDe(valor("--porta").toInt(), valor("--ca-servidor")),
                      valor("--dados"), pastaDoBuild(), [&](TConsultaDFe::Ambiente& a) {
                          a.arquivoCA = valor("--ca-sefaz");
                          a.arquivoServicos = valor("--servicos");
                      });
    t.relogio.momento = QDateTime::currentDateTime();
    TConsultaDFe& consulta = *t.consulta;
    consulta.adotar(loginDe(1));
    consulta.pausaReenvioMs = 0;
    if (!consulta.configurarNFe(consulta.NFeConsulta())) {
        std::cout << consulta.LogConsulta().toStdString();
        return 1;
    }
    try {
        consulta.getConsultaNFe();
    } catch (const EAbortConsulta&) {
        // A pass the server or SEFAZ ends early says why in its log, which the test reads.
    }
    std::cout << consulta.LogConsulta().toStdString();
    return 0;
}
