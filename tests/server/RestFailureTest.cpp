#include "AppServerProcess.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

namespace {

// Every operation against a server that fails in one way: none throws, each gives its failure form.
struct Outcomes {
    QString get;
    QString put;
    int id;
    QString dashboard;
    QString file;
    QString lastConsultation;
    // The judged forms: the message each threw, empty when none threw.
    QString ler;
    QString inserir;
    QString atualizar;
    QString excluir;
};

// The message of the EErroServidor kind `E` that `call` throws; empty when it throws nothing.
template <typename E, typename F>
QString thrown(F call) {
    try {
        call();
    } catch (const E& e) {
        return e.message().isEmpty() ? QStringLiteral("(sem mensagem)") : e.message();
    }
    return QString();
}

Outcomes callEverything(const TRestServerConfig& c) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftString, 20);
    t.CreateDataSet();
    t.Append();
    t.Fields(0)->SetAsString(QStringLiteral("x"));
    t.Post();
    TRestEntityTarvelin table(c, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"));
    Outcomes o;
    o.get = table.get(t, QStringLiteral("SELECT 1 AS VALOR"));
    o.put = table.put(t);
    o.id = table.getID(QStringLiteral("GERA_ID_EMPRESA"));
    o.dashboard = TRestEntityTarvelin(c, TURLPainelPrincipal::tUrlPQtdeEntradaMes)
                      .getInfoPainelPrincipal(t, QStringLiteral("1"));
    o.file = TRestEntityTarvelin(c, QStringLiteral("TdmReport/getDanfe"), false)
                 .getDanfe(QStringLiteral("1"), QStringLiteral("N"));
    o.lastConsultation = TRestEntityTarvelin(c, QStringLiteral("TDSViewTarvelin/getUltimaConsulta"), false)
                             .getUiltmaConsulta(t, QStringLiteral("1"));
    o.ler = thrown<EErroLeitura>([&] { table.ler(t, QStringLiteral("SELECT 1 AS VALOR")); });
    o.inserir = thrown<EErroGravacao>([&] { table.inserir(t); });
    o.atualizar = thrown<EErroGravacao>([&] { table.atualizar(t, QStringLiteral("1")); });
    o.excluir = thrown<EErroGravacao>([&] { table.excluir(t, QStringLiteral("1")); });
    return o;
}

void expectFailureForms(const Outcomes& o, const QString& reason) {
    EXPECT_TRUE(o.get.startsWith(QStringLiteral("ERRO. "))) << o.get.toStdString();
    EXPECT_TRUE(o.get.contains(reason)) << o.get.toStdString();
    EXPECT_FALSE(TRestEntityTarvelin::Sucesso(o.put)) << o.put.toStdString();
    EXPECT_TRUE(o.put.contains(u'\r')) << o.put.toStdString();
    EXPECT_EQ(o.id, -1);
    EXPECT_TRUE(o.dashboard.startsWith(QStringLiteral("ERRO GET: [TRest][get] ")))
        << o.dashboard.toStdString();
    EXPECT_EQ(o.file, QString());
    EXPECT_EQ(o.lastConsultation, QString());
    // The judged forms throw with the reason instead, so a failure never looks like an empty table
    // or a done write.
    EXPECT_TRUE(o.ler.contains(reason)) << o.ler.toStdString();
    EXPECT_FALSE(o.ler.startsWith(QStringLiteral("ERRO"))) << "the reason, without the text form's mark";
    for (const QString& write : {o.inserir, o.atualizar, o.excluir}) {
        EXPECT_TRUE(write.startsWith(QStringLiteral("Não foi possível gravar em CONFIGURACAO. ")))
            << write.toStdString();
        EXPECT_TRUE(write.contains(reason)) << write.toStdString();
    }
}

TEST(RestFailure, ServerDown) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    TRestServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = probe.serverPort();
    probe.close(); // nothing listens there now
    expectFailureForms(callEverything(c), QStringLiteral("não foi possível conectar"));
}

TEST(RestFailure, AuthenticationRefused) {
    AppServerProcess server;
    TRestServerConfig c = server.config();
    c.password = QStringLiteral("errada");
    expectFailureForms(callEverything(c), QStringLiteral("Acesso negado"));
}

TEST(RestFailure, UntrustedServerCertificate) {
    AppServerProcess server;
    TRestServerConfig c = server.config();
    c.caFile.clear(); // the stand-in's own certificate is not in the system's bundle
    expectFailureForms(callEverything(c), QStringLiteral("Falha de comunicação"));
}

TEST(RestFailure, ServerError) {
    AppServerProcess server({QStringLiteral("--fault"), QStringLiteral("500")});
    const TRestServerConfig c = server.config();
    const Outcomes o = callEverything(c);
    expectFailureForms(o, QStringLiteral("HTTP 500"));
    // A write's failure carries what the server answered, then the reason.
    EXPECT_TRUE(o.put.startsWith(QStringLiteral("Erro interno simulado.\r"))) << o.put.toStdString();
}

TEST(RestFailure, ConnectionClosedWithoutAnswer) {
    AppServerProcess server({QStringLiteral("--fault"), QStringLiteral("close")});
    const TRestServerConfig c = server.config();
    expectFailureForms(callEverything(c), QStringLiteral("Falha de comunicação"));
}

TEST(RestFailure, SlowServerTimesOut) {
    AppServerProcess server({QStringLiteral("--delay-ms"), QStringLiteral("2500")});
    TRestServerConfig c = server.config();
    c.timeoutSeconds = 1;
    TFDMemTable t;
    const QString reply = TRestEntityTarvelin(c, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
                              .get(t, QStringLiteral("SELECT 1 AS X"));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("ERRO. "))) << reply.toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral("tempo limite"))) << reply.toStdString();
}

// A reply past the connection's bound is cut off and every form reports it as a failure, never as
// a cut table or text.
TEST(RestFailure, ReplyPastTheBoundIsRefused) {
    AppServerProcess server;
    TRestServerConfig c = server.config();
    c.limiteResposta = 3;
    expectFailureForms(callEverything(c), QStringLiteral("passa do limite de 3 bytes"));
}

TEST(RestFailure, RefusedWriteIsNotASuccess) {
    AppServerProcess server({QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    const TRestServerConfig c = server.config();
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("CONFIG_FK_EMP"), TFieldType::ftInteger);
    t.CreateDataSet();
    t.Append();
    t.Fields(0)->SetAsInteger(1);
    t.Post();
    TRestEntityTarvelin table(c, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"));
    const QString answer = table.put(t);
    EXPECT_FALSE(TRestEntityTarvelin::Sucesso(answer));
    // An answer of status 200 that does not confirm the write is a failure too, with the server's words.
    for (const QString& refused : {thrown<EErroGravacao>([&] { table.inserir(t); }),
                                   thrown<EErroGravacao>([&] { table.atualizar(t, QStringLiteral("1")); }),
                                   thrown<EErroGravacao>([&] { table.excluir(t, QStringLiteral("1")); })}) {
        EXPECT_EQ(refused,
                  QStringLiteral("Não foi possível gravar em CONFIGURACAO. O servidor não confirmou a "
                                 "gravação: Erro: gravação recusada pelo servidor."));
    }
    // Reads still work on such a server.
    EXPECT_EQ(TRestEntityTarvelin(c, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"))
                  .get(t, QStringLiteral("SELECT * FROM dbo.CONFIGURACAO")),
              QStringLiteral("[]"));
}

// What the text forms answer as -1 or empty text is not lost: each cause reaches the log, and the
// account's password does not.
TEST(RestFailure, SwallowedCausesAreLoggedWithoutTheAccount) {
    AppServerProcess server;
    auto registro = std::make_shared<RegistroMemoria>();
    TRestServerConfig c = server.config(registro);
    c.password = QStringLiteral("senha-errada-secreta");
    callEverything(c);
    TRestEntityTarvelin fixedPath(c, QStringLiteral("TDSViewDocumento/GetFile"), false);
    EXPECT_TRUE(fixedPath.getFileUpdate().isEmpty());

    const QString log = registro->tudo();
    for (const char* origem :
         {"TRestEntityTarvelin.getID", "TRestEntityTarvelin.getDanfe",
          "TRestEntityTarvelin.getUiltmaConsulta", "TRestEntityTarvelin.getFileUpdate"}) {
        SCOPED_TRACE(origem);
        EXPECT_TRUE(log.contains(QLatin1String(origem) + QStringLiteral(": "))) << log.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Acesso negado"))) << log.toStdString();
    EXPECT_FALSE(log.contains(c.password));
    EXPECT_FALSE(log.contains(c.user + u':'));
}

} // namespace
