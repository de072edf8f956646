// The start-up the stand-ins share: option values are checked, and a port is one stand-in's alone.
#include "AppServerProcess.h"
#include "CertificateFactory.h"
#include "SefazProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

const QString appserver = QStringLiteral(TARVELIN_APPSERVER_BIN);
const QString sefaz = QStringLiteral(TARVELIN_SEFAZ_BIN);

struct Ended {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a stand-in to its end. Standard input is closed at once, so one that wrongly starts stops
// again by itself instead of holding the test.
Ended run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--watch-stdin")} + arguments);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

} // namespace

TEST(StandinStartup, MalformedOptionValuesStopWithAMessage) {
    struct Case {
        QString program;
        QStringList arguments;
        QByteArray message;
    } cases[] = {
        {appserver,
         {QStringLiteral("--port"), QStringLiteral("abc")},
         "--port \"abc\": must be a whole number"},
        {appserver, {QStringLiteral("--port"), QStringLiteral("99999")}, "from 0 to 65535"},
        {appserver, {QStringLiteral("--port"), QStringLiteral("-1")}, "from 0 to 65535"},
        {appserver, {QStringLiteral("--port"), QStringLiteral("80x")}, "--port \"80x\""},
        {appserver, {QStringLiteral("--port"), QStringLiteral("")}, "--port \"\""},
        {appserver, {QStringLiteral("--port"), QStringLiteral("0x50")}, "--port \"0x50\""},
        {appserver, {QStringLiteral("--delay-ms"), QStringLiteral("-3")}, "--delay-ms \"-3\""},
        {appserver, {QStringLiteral("--delay-ms"), QStringLiteral("99999999999")}, "--delay-ms"},
        {appserver,
         {QStringLiteral("--fault"), QStringLiteral("quebrar")},
         "--fault \"quebrar\": must be one of"},
        {appserver, {QStringLiteral("--port")}, "--port needs a value"},
        {appserver, {QStringLiteral("--porta"), QStringLiteral("1")}, "unknown option --porta"},
        {sefaz, {QStringLiteral("--port"), QStringLiteral("abc")}, "--port \"abc\""},
        {sefaz, {QStringLiteral("--port"), QStringLiteral("65536")}, "--port \"65536\""},
        {sefaz, {QStringLiteral("--delay-ms"), QStringLiteral("-3")}, "--delay-ms \"-3\""},
        {sefaz, {QStringLiteral("--hour-minutes"), QStringLiteral("-1")}, "--hour-minutes \"-1\""},
        {sefaz, {QStringLiteral("--status"), QStringLiteral("2OO")}, "--status \"2OO\""},
        {sefaz,
         {QStringLiteral("--ambiente"), QStringLiteral("3")},
         "--ambiente \"3\": must be one of: 1, 2"},
        {sefaz, {QStringLiteral("--tls-min"), QStringLiteral("1.1")}, "--tls-min \"1.1\""},
        {sefaz, {QStringLiteral("--fault"), QStringLiteral("lento")}, "--fault \"lento\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program.section(u'/', -1) + u' ' + c.arguments.join(u' ')).toStdString());
        const Ended r = run(c.program, c.arguments);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("READY")) << r.out.toStdString();
    }
}

// cpp-httplib's own socket options would let a second stand-in listen beside the first and take
// some of its connections; the second must be refused instead, and the first keep serving.
TEST(StandinStartup, ASecondStandinOnTheSamePortIsRefused) {
    const AppServerProcess first;
    const SefazProcess other(factory());
    struct Case {
        QString program;
        int port;
    } cases[] = {
        {appserver, first.port()},
        {appserver, other.port()},
        {sefaz, first.port()},
        {sefaz, other.port()},
    };
    TempDir dir;
    const QString ca = dir.write(QStringLiteral("ca.pem"), factory().caPem());
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program.section(u'/', -1) + u' ' + QString::number(c.port)).toStdString());
        QStringList arguments{QStringLiteral("--port"), QString::number(c.port)};
        if (c.program == sefaz)
            arguments << QStringLiteral("--client-ca") << ca;
        const Ended r = run(c.program, arguments);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("cannot listen on 127.0.0.1 port " + QByteArray::number(c.port)))
            << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("READY")) << r.out.toStdString();
    }
}

// A port given on the command line is the port announced, and it is free again once its stand-in
// has gone.
TEST(StandinStartup, AGivenPortIsAnnouncedAndFreedOnStop) {
    int port = 0;
    {
        const AppServerProcess gone;
        port = gone.port();
    }
    const Ended r = run(appserver, {QStringLiteral("--port"), QString::number(port)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "READY " + QByteArray::number(port));
}
