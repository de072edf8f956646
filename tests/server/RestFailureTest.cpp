#include "AppServerProcess.h"
#include "QtPrinters.h"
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
};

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

TEST(RestFailure, RefusedWriteIsNotASuccess) {
    AppServerProcess server({QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    const TRestServerConfig c = server.config();
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("CONFIG_FK_EMP"), TFieldType::ftInteger);
    t.CreateDataSet();
    t.Append();
    t.Fields(0)->SetAsInteger(1);
    t.Post();
    const QString answer =
        TRestEntityTarvelin(c, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP")).put(t);
    EXPECT_FALSE(TRestEntityTarvelin::Sucesso(answer));
    // Reads still work on such a server.
    EXPECT_EQ(TRestEntityTarvelin(c, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"))
                  .get(t, QStringLiteral("SELECT * FROM dbo.CONFIGURACAO")),
              QStringLiteral("[]"));
}

} // namespace
