// The application-server stand-in under hostile requests: each is refused cleanly, from its headers
// where it can be, and the stand-in goes on serving.
#include "AppServerProcess.h"
#include "EsperarAte.h"
#include "OpenSslOwners.h"
#include "QtPrinters.h"
#include "Rest.Entity.Tarvelin.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

const QByteArray conta = "Basic " + QByteArray("tarvelin:segredo-de-teste").toBase64();

struct Answer {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// A TLS connection to the stand-in, written by hand so that a request can claim more body than it
// sends. A stand-in that waited for the rest of a body would never answer; the socket's generous
// read limit turns that into a failure instead of a hung test.
class Conexao {
public:
    explicit Conexao(int port) {
        std::signal(SIGPIPE, SIG_IGN); // a refusal may close the connection while the test still writes
        timeval limit{120, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        // The stand-in's own certificate is not what these tests are about.
        SSL_set_fd(m_ssl.get(), m_fd);
        m_open = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 SSL_connect(m_ssl.get()) == 1;
        EXPECT_TRUE(m_open) << "no TLS connection";
    }
    ~Conexao() {
        m_ssl.reset();
        ::close(m_fd);
    }
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    bool send(const QByteArray& bytes) {
        return m_open &&
               SSL_write(m_ssl.get(), bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
    }

    Answer receive() {
        Answer a;
        QByteArray in;
        char buffer[16384];
        qsizetype expected = -1;
        while (m_open && (expected < 0 || in.size() < expected)) {
            const int n = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            in.append(buffer, n);
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (expected < 0 && end >= 0) {
                a.headers = in.left(end).toLower();
                const qsizetype at = a.headers.indexOf("content-length:");
                expected = end + 4 +
                           (at >= 0 ? a.headers.mid(at + 15).split('\r').first().trimmed().toLongLong() : 0);
            }
        }
        if (expected < 0 || in.size() < expected) {
            ADD_FAILURE() << "no complete answer: " << in.toStdString();
            return a;
        }
        a.status = in.mid(9, 3).toInt();
        a.body = in.mid(in.indexOf("\r\n\r\n") + 4);
        return a;
    }

private:
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ossl::SslCtxPtr m_ctx{SSL_CTX_new(TLS_client_method())};
    ossl::SslPtr m_ssl{SSL_new(m_ctx.get())};
    bool m_open = false;
};

// Writes the head and `body` (in one go), then reads the answer.
Answer exchange(int port, const QByteArray& head, const QByteArray& body) {
    Conexao c(port);
    EXPECT_TRUE(c.send(head + body));
    return c.receive();
}

// A path of the class that runs SQL text, with the text carried as the client carries it.
QByteArray consulta(const QString& sql) {
    QString s = sql;
    s.replace(u'%', QLatin1String("(@)"));
    return "/datasnap/rest/TDSViewTarvelin/Tarvelin/" + QUrl::toPercentEncoding(s);
}

QByteArray pedido(const QByteArray& method, const QByteArray& path, const QByteArray& authorization,
                  qint64 contentLength, bool keepAlive = false) {
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.isEmpty())
        head += "Authorization: " + authorization + "\r\n";
    if (contentLength >= 0)
        head +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(contentLength) + "\r\n";
    return head + (keepAlive ? "\r\n" : "Connection: close\r\n\r\n");
}

Answer usuarios(int port) {
    return exchange(
        port, pedido("GET", consulta(QStringLiteral("SELECT COUNT(*) AS N FROM KV_USUARIO")), conta, -1),
        QByteArray());
}

} // namespace

TEST(AppServerStandin, HostileRequestsAreRefusedAndTheServerGoesOn) {
    const AppServerProcess server;
    const Answer before = usuarios(server.port());
    ASSERT_EQ(before.status, 200) << before.body.toStdString();

    const QByteArray inclusao = "/datasnap/rest/TDSViewTarvelin/Tarvelin/KV_USUARIO";
    const QByteArray aninhado = QByteArray(200000, '[') + QByteArray(200000, ']');
    // Sent with the head in one TLS record, which the stand-in takes in whole while reading the head:
    // it then closes with nothing unread, and its answer is not lost to a reset.
    const QByteArray pouco = QByteArray(8192, ' ');
    constexpr qint64 oitocentosMb = 800LL * 1024 * 1024;
    const QString padrao = QStringLiteral("%a").repeated(40) + QStringLiteral("%b");
    const QByteArray semConta;
    const QByteArray senhaErrada = "Basic " + QByteArray("tarvelin:errada").toBase64();
    const QByteArray valorInvalido =
        "Erro: Valor inv\xc3\xa1lido para KV_USUARIO.KVUSU_NOME: objeto ou lista n\xc3\xa3o \xc3\xa9 aceito.";
    struct Case {
        const char* what;
        QByteArray method;
        QByteArray path;
        QByteArray authorization;
        QByteArray body;       // what is actually sent after the head
        qint64 announced = -1; // the Content-Length claimed, when not the body's own
        int status;
        QByteArray answer;
    } cases[] = {
        {"deep nesting", "PUT", inclusao, conta, aninhado, -1, 400, "Erro: corpo JSON aninhado demais."},
        {"deep nesting inside a row", "PUT", inclusao, conta, "[{\"KVUSU_NOME\":" + aninhado + "}]", -1, 400,
         "Erro: corpo JSON aninhado demais."},
        {"800 MB announced, 8 KB sent", "PUT", inclusao, conta, pouco, oitocentosMb, 413,
         "Erro: corpo da requisi\xc3\xa7\xc3\xa3o maior que 64 MB."},
        {"800 MB announced without the account", "PUT", inclusao, semConta, pouco, oitocentosMb, 401,
         "Acesso negado."},
        {"a wrong password with a body", "PUT", inclusao, senhaErrada, "[{\"KVUSU_ID\":900}]", -1, 401,
         "Acesso negado."},
        {"an object as a value", "PUT", inclusao, conta, "[{\"KVUSU_ID\":901,\"KVUSU_NOME\":{\"a\":1}}]", -1,
         400, valorInvalido},
        {"a list as a value", "POST", "/datasnap/rest/TDSViewTarvelin/Tarvelin/KV_USUARIO/KVUSU_ID/1/", conta,
         "[{\"KVUSU_NOME\":[\"a\",\"b\"]}]", -1, 400, valorInvalido},
        {"a pathological LIKE", "GET",
         consulta(QStringLiteral("SELECT COUNT(*) AS N FROM KV_USUARIO WHERE '%1' LIKE '%2'")
                      .arg(QString(3000, u'a'), padrao)),
         conta, QByteArray(), -1, 200, "[{\"N\":0}]"},
        {"a LIKE too costly to finish", "GET",
         consulta(QStringLiteral("SELECT CASE WHEN REPLACE(HEX(ZEROBLOB(50000)), '0', 'a') LIKE '%%1b' "
                                 "THEN 1 ELSE 0 END AS N")
                      .arg(QString(4000, u'_'))),
         conta, QByteArray(), -1, 500,
         "Erro: Erro na consulta: padr\xc3\xa3o LIKE complexo demais para o valor comparado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 length = c.announced >= 0 ? c.announced : (c.method == "GET" ? -1 : c.body.size());
        Conexao conexao(server.port());
        // Asking to keep the connection, as a client that means to send the whole body would.
        EXPECT_TRUE(
            conexao.send(pedido(c.method, c.path, c.authorization, length, c.announced >= 0) + c.body));
        const Answer a = conexao.receive();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.answer);
        if (c.announced >= 0) {
            // The rest of the body is not taken in either: the connection is dropped, and more than
            // any socket buffer holds cannot be sent.
            const QByteArray resto(65536, 'x');
            bool aceito = true;
            for (int i = 0; i < 256 && aceito; ++i)
                aceito = conexao.send(resto);
            EXPECT_FALSE(aceito);
        }
        // Still serving, and nothing half-written.
        const Answer after = usuarios(server.port());
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, before.body);
    }
}

// With --refuse-writes-after N the first N table writes are taken and every later one is refused
// in the server's words, so a client can meet a server that fails in the middle of its work.
TEST(AppServerStandin, RefusesEveryWriteAfterTheFirstN) {
    const AppServerProcess server({QStringLiteral("--refuse-writes-after"), QStringLiteral("2")});
    const QByteArray inclusao = "/datasnap/rest/TDSViewTarvelin/Tarvelin/KV_USUARIO";
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const QByteArray corpo = "[{\"KVUSU_ID\":" + QByteArray::number(900 + i) + ",\"KVUSU_NOME\":\"N\"}]";
        const Answer a = exchange(server.port(), pedido("PUT", inclusao, conta, corpo.size()), corpo);
        EXPECT_EQ(a.body.startsWith("Sucess:"), i <= 2) << a.body.toStdString();
        if (i > 2) {
            EXPECT_EQ(a.body,
                      "Erro: grava\xc3\xa7\xc3\xa3o " + QByteArray::number(i) + " recusada pelo servidor.");
        }
    }
    // Reads go on, and only the accepted rows are there.
    const Answer lidos = exchange(
        server.port(),
        pedido("GET", consulta(QStringLiteral("SELECT COUNT(*) AS N FROM KV_USUARIO WHERE KVUSU_ID > 900")),
               conta, -1),
        QByteArray());
    EXPECT_EQ(lidos.status, 200);
    EXPECT_TRUE(lidos.body.contains("2")) << lidos.body.toStdString();
}

// A request's record says when it arrived and when it was answered, so its time covers the wait
// of --delay-ms and the handler's work: a read and a write, each held 300 ms.
TEST(AppServerStandin, RecordTimesARequestFromItsArrival) {
    const AppServerProcess server({QStringLiteral("--delay-ms"), QStringLiteral("300")});
    const QByteArray corpo = "[{\"KVUSU_ID\":901,\"KVUSU_NOME\":\"N\"}]";
    exchange(server.port(),
             pedido("PUT", "/datasnap/rest/TDSViewTarvelin/Tarvelin/KV_USUARIO", conta, corpo.size()), corpo);
    exchange(server.port(),
             pedido("GET", consulta(QStringLiteral("SELECT COUNT(*) AS N FROM KV_USUARIO")), conta, -1),
             QByteArray());
    const QList<QJsonObject> pedidos = server.requests();
    ASSERT_EQ(pedidos.size(), 2);
    for (const QJsonObject& r : pedidos) {
        SCOPED_TRACE(r[QStringLiteral("method")].toString().toStdString());
        EXPECT_GE(r[QStringLiteral("answered_ms")].toInteger() - r[QStringLiteral("received_ms")].toInteger(),
                  300);
    }
}

// A query that would never end holds the database; a stop asked for meanwhile still stops the
// stand-in, the query cut short.
TEST(AppServerStandin, StopsWhileAQueryRuns) {
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(TARVELIN_APPSERVER_BIN),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--user"),
                  QStringLiteral("tarvelin"), QStringLiteral("--password"),
                  QStringLiteral("segredo-de-teste"), QStringLiteral("--watch-stdin")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray ready;
    while (!ready.contains('\n') && server.waitForReadyRead(30000))
        ready += server.readAllStandardOutput();
    ASSERT_TRUE(ready.startsWith("READY ")) << ready.toStdString();

    // The interim answer to "Expect: 100-continue" tells that the stand-in has taken the request in:
    // the stop comes while the query runs, not before it was read.
    Conexao semFim(ready.mid(6).trimmed().toInt());
    QByteArray head =
        pedido("GET",
               consulta(QStringLiteral("WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 "
                                       "FROM C) SELECT COUNT(*) AS N FROM C")),
               conta, -1);
    head.insert(head.indexOf("\r\n\r\n") + 2, "Expect: 100-continue\r\n");
    ASSERT_TRUE(semFim.send(head));
    ASSERT_EQ(semFim.receive().status, 100);
    server.terminate();
    // Answered because of the stop, not at the end of the query's time limit.
    const Answer a = semFim.receive();
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body, "Erro: Consulta interrompida: o servidor est\xc3\xa1 parando.");
    EXPECT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(10000);
    }
}

// The back office on its timer: a queue row left by the consultation becomes a note without anyone
// asking, and the on-demand path then finds nothing more to do.
TEST(AppServerStandin, BackOfficeIntegratesOnItsTimer) {
    TempDir dir;
    const QString seed = dir.write(
        QStringLiteral("fila.sql"),
        "INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ) VALUES (1, 'Empresa', '11222333000181');\n"
        "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE, NFPROC_TIPO, "
        "NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, NFPROC_REGISTRO_PROCESSADO, "
        "NFPROC_SITUACAO_MANIFESTO, "
        "NFPROC_DATA_EVENTO, NFPROC_CNPJ_EMIT, NFPROC_RAZAO_EMIT) VALUES (1, 1, "
        "'35230899888777000166550010000012341000012345', 'N', 3, '2023-08-12 09:00:00', 'N', 'C', "
        "'2023-08-10 10:00:00', '99888777000166', 'Fornecedor');\n");
    const AppServerProcess server(
        {QStringLiteral("--seed"), seed, QStringLiteral("--back-office-every"), QStringLiteral("1")});
    const auto notas = [&] {
        TFDMemTable t;
        TRestEntityTarvelin(server.config(), QString(), QString())
            .ler(t, QStringLiteral("SELECT NFE_NUMERO, NFE_SITUACAO FROM NFE"));
        t.First();
        return t.IsEmpty() ? QString()
                           : t.FieldByName(QStringLiteral("NFE_NUMERO"))->AsString() + u'/' +
                                 t.FieldByName(QStringLiteral("NFE_SITUACAO"))->AsString();
    };
    ASSERT_TRUE(esperarAte([&] { return !notas().isEmpty(); }, 30000));
    EXPECT_EQ(notas(), QStringLiteral("1234/C"));
    EXPECT_TRUE(server.integrarBackOffice().startsWith(QStringLiteral("Sucess: 0 registro(s) integrado(s)")))
        << server.integrarBackOffice().toStdString();

    QProcess ajuda;
    ajuda.start(QStringLiteral(TARVELIN_APPSERVER_BIN), {QStringLiteral("--help")});
    ASSERT_TRUE(ajuda.waitForFinished());
    EXPECT_TRUE(ajuda.readAllStandardOutput().contains("--back-office-every SECONDS"));
}
