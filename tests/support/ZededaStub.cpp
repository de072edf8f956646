// A stand-in for the companion program Zededa, for the tests of the hand-off: started by the program
// as Zededa would be, it does what the test's environment asks.
//
//   ZEDEDA_STUB_SAIDA     file that receives one argument per line, then "pasta=" and the working
//                         folder (written first, so a test knows the program is running)
//   ZEDEDA_STUB_AGUARDAR  file whose appearance lets the program go on (waits until then)
//   ZEDEDA_STUB_EVENTO    TIPO_EVENTOS id of an event row to add for the note (the third argument)
//                         through the application server named by ZEDEDA_STUB_HOST, _PORTA,
//                         _USUARIO, _SENHA and _CA, dated ZEDEDA_STUB_DATA (yyyy-MM-ddTHH:mm:ss)
//   ZEDEDA_STUB_CODIGO    exit code (0)

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

QString env(const char* nome) {
    return qEnvironmentVariable(nome);
}

int adicionarEvento(int nfeId) {
    TRestServerConfig servidor;
    servidor.host = env("ZEDEDA_STUB_HOST");
    servidor.port = env("ZEDEDA_STUB_PORTA").toInt();
    servidor.user = env("ZEDEDA_STUB_USUARIO");
    servidor.password = env("ZEDEDA_STUB_SENHA");
    servidor.caFile = env("ZEDEDA_STUB_CA");
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_EVENTOS"), QStringLiteral("NFE_EVENTOS_ID"));
    TFDMemTable t;
    for (const auto& [nome, tipo] : {std::pair{"NFE_EVENTOS_ID", TFieldType::ftInteger},
                                     {"NFE_EVENTOS_FK_NFE", TFieldType::ftInteger},
                                     {"NFE_EVENTOS_FK_TP_EVENTO", TFieldType::ftInteger},
                                     {"NFE_EVENTOS_DATA_HORA", TFieldType::ftDateTime},
                                     {"NFE_DATA_CADASTRO", TFieldType::ftDateTime},
                                     {"NFE_EVENTOS_INTEGRADO", TFieldType::ftString}})
        t.FieldDefs().Add(QString::fromLatin1(nome), tipo);
    t.CreateDataSet();
    const int id = entidade.getID(QStringLiteral("GERA_ID_NFE_EVENTO"));
    if (id <= 0)
        return 3;
    const QDateTime data = QDateTime::fromString(env("ZEDEDA_STUB_DATA"), Qt::ISODate);
    t.Append();
    t.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("NFE_EVENTOS_FK_NFE"))->SetAsInteger(nfeId);
    t.FieldByName(QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"))
        ->SetAsInteger(env("ZEDEDA_STUB_EVENTO").toInt());
    t.FieldByName(QStringLiteral("NFE_EVENTOS_DATA_HORA"))->SetAsDateTime(data);
    t.FieldByName(QStringLiteral("NFE_DATA_CADASTRO"))->SetAsDateTime(data);
    t.FieldByName(QStringLiteral("NFE_EVENTOS_INTEGRADO"))->SetAsString(QStringLiteral("N"));
    t.Post();
    entidade.inserir(t);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList argumentos = app.arguments().mid(1);
    if (const QString saida = env("ZEDEDA_STUB_SAIDA"); !saida.isEmpty()) {
        QFile f(saida + QStringLiteral(".tmp"));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        for (const QString& a : argumentos)
            f.write(a.toUtf8() + '\n');
        f.write("pasta=" + QDir::currentPath().toUtf8() + '\n');
        f.close();
        // Whole or not at all: the test reads it as soon as it appears.
        QFile::remove(saida);
        if (!f.rename(saida))
            return 2;
    }
    if (const QString aguardar = env("ZEDEDA_STUB_AGUARDAR"); !aguardar.isEmpty())
        while (!QFile::exists(aguardar))
            QThread::msleep(10);
    if (!env("ZEDEDA_STUB_EVENTO").isEmpty()) {
        try {
            if (const int r = adicionarEvento(argumentos.value(2).toInt()); r != 0)
                return r;
        } catch (const std::exception&) {
            return 3;
        }
    }
    return env("ZEDEDA_STUB_CODIGO").toInt();
}
