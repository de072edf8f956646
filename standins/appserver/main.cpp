// Local stand-in of the firm's application server: HTTPS with basic authentication on the REST
// class paths the program calls, SQL text run on SQLite, rows as JSON arrays, and switches that
// make it misbehave on purpose for tests.
#include "BackOffice.h"
#include "CommandLine.h"
#include "Database.h"
#include "RequestRecord.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

// A request body larger than this is refused from its headers: the client's largest writes (a
// document's XML or a PDF in Base64 inside a row) are a few megabytes.
constexpr std::size_t maxBodyBytes = 64 * 1024 * 1024;
// Rows are flat objects inside one array; anything nested deeper is not a row.
constexpr int maxJsonDepth = 32;

// main fills this from the command line and the Server keeps its own moved-in copy, which nothing
// there assigns to later, so the handler threads read it without a lock. After parsing, main
// changes just the certificate and key paths, and does so before the Server is built.
struct Options {
    // Shared by both ways of running: the HTTPS server hands it to standin::serve, and the "close"
    // fault reads address, port, port file and stdin watching from it directly.
    standin::Listen listen;
    QString user = QStringLiteral("tarvelin");
    QString password = QStringLiteral("tarvelin");
    QString db;
    QString archiveDb;
    bool demo = false;
    QStringList seeds;
    QString cert;
    QString key;
    QString certOut;
    QString portFile;
    // Empty means that there is no folder: document downloads then answer 404 and report methods
    // answer 400, because a report has nowhere to put its PDF.
    QString documents;
    QString updateFile;
    QString updateSignature;
    // One mode at a time, each acting at a different depth: close in main before the database is
    // opened, 401 in screen, 500 in handle, refuse-writes in tables.
    QString fault; // refuse-writes, 500, 401, close
    int delayMs = 0;
    QString record;
    int refuseWrite = 0;        // refuse only the N-th table write since start (0: none)
    QString refuseTable;        // refuse every write to this table
    // -1 and 0 differ: with 0 the first write is already refused, with 2 writes 1 and 2 pass and
    // the third onward is refused.
    int refuseWritesAfter = -1; // accept this many table writes since start, refuse the rest (-1: none)
    QStringList failGet;        // a read whose SQL holds one of these texts answers 500
    QStringList failSequence;   // drawing a value of one of these sequences answers 500
    QStringList failDashboard;  // a dashboard read of one of these classes answers 500
    bool holdDashboard = false; // dashboard reads can be held and released through TRetencao
    bool hold = false;          // besides those, table reads and writes can be held (TRetencao)
    QString reportFault;        // no-success, bad-excel, no-excel
    // Kept as a list because the shapes combine; main checks the words, since a repeatable option
    // is read as plain text.
    QStringList excelShape;     // where the Excel answer puts its workbook: in-object, in-array, lower-case
    bool base64Lines = false;   // Base64 of the package, signature and workbook in lines, CR LF between
    int exitAtWrite = 0;        // end at once, as a killed process, when the N-th table write arrives
    // Goes together with killPidFile; main refuses one without the other.
    int killAtWrite = 0;        // kill the process named in killPidFile when the N-th table write arrives
    QString killPidFile;
    int backOfficeEvery = 0; // seconds between integrations of the back office (0: only on demand)
};

// The switches are described here and registered by hand in main, so a new one needs a line in
// both places.
const char* usage =
    "appserver: stand-in of the firm's application server, for tests and the demo.\n"
    "\n"
    "  --bind ADDR          address to listen on (127.0.0.1)\n"
    "  --port N             port; 0 picks a free one (0)\n"
    "  --user U --password P  the basic-authentication account (tarvelin / tarvelin)\n"
    "  --db FILE            main database file (in memory when absent)\n"
    "  --archive-db FILE    archive database file (in memory when absent)\n"
    "  --demo               load the demonstration data\n"
    "  --seed FILE          run an SQL file after the schema (repeatable)\n"
    "  --cert FILE --key FILE  PEM certificate and key (a self-signed one is made when absent)\n"
    "  --cert-out FILE      write the certificate in use, for clients to trust\n"
    "  --port-file FILE     write the port once listening\n"
    "  --documents DIR      folder of rendered documents, served under /Documents/Temp/\n"
    "  --update-file FILE   update package served by TDSViewDocumento/GetFile\n"
    "  --update-signature FILE  detached signature of the package, served beside it as SIGNATURE\n"
    "  --fault MODE         misbehave: refuse-writes, 500, 401, close\n"
    "  --delay-ms N         wait N ms before every answer\n"
    "  --record FILE        append one JSON line per request received (never its Authorization)\n"
    "  --refuse-write N     refuse the N-th table write (PUT, POST or DELETE) since start, only that one\n"
    "  --refuse-table T     refuse every write to table T\n"
    "  --refuse-writes-after N  accept the first N table writes since start, refuse every later one\n"
    "  --fail-get TEXT      answer 500 to a read whose SQL holds TEXT (repeatable)\n"
    "  --fail-sequence NAME answer 500 to a draw from the sequence NAME (repeatable)\n"
    "  --fail-dashboard CLASS  answer 500 to the dashboard read of CLASS, e.g.\n"
    "                       TDSViewTarvelinDownloadPendente (repeatable)\n"
    "  --hold-dashboard     dashboard reads can be held: GET /datasnap/rest/TRetencao/Reter/CLASS/COMPANY\n"
    "                       makes the later reads of CLASS for COMPANY wait until\n"
    "                       GET /datasnap/rest/TRetencao/Liberar/CLASS/COMPANY; .../TRetencao/Retidas/\n"
    "                       CLASS/COMPANY answers how many of them wait now\n"
    "  --hold               as --hold-dashboard, and also: .../TRetencao/Reter/LEITURA/TEXT holds the\n"
    "                       later table reads whose SQL holds TEXT, .../TRetencao/Reter/GRAVACAO/TABLE\n"
    "                       the later writes (PUT, POST, DELETE) to TABLE; Liberar and Retidas as above\n"
    "  --report-fault MODE  report methods misbehave: no-success (render nothing, answer without\n"
    "                       \"Sucess:\"), bad-excel (EXCEL member not Base64), no-excel (no member)\n"
    "  --excel-shape SHAPE  where the Excel report answer puts its EXCEL member (repeatable, combined):\n"
    "                       in-object (inside a member \"result\"), in-array (a row of an array of\n"
    "                       rows), lower-case (named \"excel\")\n"
    "  --base64-lines       write the update package, its signature and the Excel workbook in lines of\n"
    "                       76 characters joined by CR LF, as the firm's server writes Base64\n"
    "  --exit-at-write N    end at once (killed, no answer) when the N-th table write arrives; the\n"
    "                       write is not made\n"
    "  --kill-at-write N --kill-pid-file FILE  when the N-th table write arrives, kill (SIGKILL) the\n"
    "                       process whose id FILE holds, then refuse that write\n"
    "  --watch-stdin        stop when standard input closes (its starter has gone)\n"
    "  --back-office-every SECONDS  run the back office's integration every SECONDS (off when absent);\n"
    "                       GET /datasnap/rest/TBackOffice/Integrar runs it at once\n"
    "\n"
    "Requests without the account, or with a body over 64 MB, are refused from their headers.\n"
    "Prints \"READY <port>\" on standard output when it accepts connections; stops on SIGTERM or SIGINT.\n";

// The folder is fixed when the program is built, but the SQL scripts in it are read at each start,
// so an edited script takes effect without building again.
QString standinFolder() {
    return QStringLiteral(TARVELIN_APPSERVER_DIR);
}

QString readText(const QString& path) {
    return QString::fromUtf8(standin::readFile(path));
}

using standin::writeFile;

// A path segment as the client sends it: percent-encoded, with "/", "#" and "%" of SQL text
// carried as "[&]", "(&)" and "(@)".
QString decodeSegment(const std::string& raw) {
    // Percent-decoding comes before the marks are replaced. The other way round, a "(@)41"
    // standing for the text "%41" would first become "%41" and then be decoded to "A".
    QString s = QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw)));
    s.replace(QLatin1String("(@)"), QLatin1String("%"));
    s.replace(QLatin1String("(&)"), QLatin1String("#"));
    s.replace(QLatin1String("[&]"), QLatin1String("/"));
    return s;
}

// Splits what follows the prefix at each "/" and decodes the pieces afterwards, so a slash that
// came encoded, as %2F or "[&]", stays inside its segment. The prefix is cut off by its length and
// not compared: callers pass the one their route was matched on. Empty pieces are kept:
// "NFE/NFE_ID/7/" gives four segments, the last one empty, and the POST branch of tables counts on
// that.
QStringList segmentsAfter(const std::string& target, const std::string& prefix) {
    // The query string is dropped. Without a "?" find gives npos, and substr then takes the whole
    // target.
    std::string path = target.substr(0, target.find('?'));
    path = path.substr(prefix.size());
    QStringList out;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        out << decodeSegment(
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        // Tested after the piece is added, so the text behind the last slash, or a path with no
        // slash, still gives a segment.
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return out;
}

// The status is chosen by the caller, and many refusals go out as 200 with a text starting
// "Erro:", while successes start with "Sucess:". A caller has to read the text as well as the
// status.
void answer(httplib::Response& res, int status, const QString& text,
            const char* type = "text/plain; charset=utf-8") {
    res.status = status;
    res.set_content(text.toStdString(), type);
}

void answerJson(httplib::Response& res, const QByteArray& json) {
    res.status = 200;
    res.set_content(json.toStdString(), "application/json");
}

// How deeply arrays and objects nest in JSON text, read without parsing it: a body nested deeply
// enough exhausts the stack while the JSON library builds or frees it, so it is refused unparsed.
int jsonDepth(const std::string& text) {
    // {"a":[1,{"b":2}]} gives 3: the outer object raises the depth to 1, the array to 2, the inner
    // object to 3. Unbalanced text may give a number with no meaning, which does no harm, because
    // Json::parse rejects such text afterwards.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            // Brackets inside strings are text and must not count as nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The depth is raised before it is compared, so the bracket just read counts itself.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// True for text that fits a signed 64-bit integer: "12" and "-5" pass, while empty text, "12a" and
// 9223372036854775808 do not. Callers test with this before toLongLong, which would otherwise turn
// bad text into 0 without a word, and before a number goes into SQL.
bool isId(const QString& s) {
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

// One object answers the requests of all server threads. A REST request passes screen on its
// headers, then handle, which adds the delay and turns exceptions into answers, then route, which
// picks the method by class name; answered runs after the answer is written. Document downloads go
// to documents instead of handle. What the threads share is the database, the write counter
// (atomic) and the holds (under their own mutex), so a new member that changes while requests run
// needs protection of its own.
class Server {
public:
    // Keeps a reference to the database and not a copy, so the database has to outlive this
    // object; main declares it first for that.
    Server(Options options, Database& db)
        : m_o(std::move(options))
        , m_db(db) {}

    // Runs on the headers alone, before any body is read: a caller without the account, or with a
    // body larger than any the client sends, is answered at once and the body is never taken in.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
        // rfind with position 0 is a test for a prefix. Paths outside the REST tree pass without
        // an account, which is how the document links work.
        if (req.path.rfind("/datasnap/rest/", 0) != 0)
            return httplib::Server::HandlerResponse::Unhandled;
        // With the 401 fault even the right account is refused, so a client can be tested against
        // a password that stops working.
        if (m_o.fault == QLatin1String("401") || !authorised(req)) {
            res.set_header("WWW-Authenticate", "Basic realm=\"Tarvelin\"");
            refuseBody(req, res);
            answer(res, 401, QStringLiteral("Acesso negado."));
            return httplib::Server::HandlerResponse::Handled;
        }
        // isId is tested first because stoull throws on text that is not a number, and here there
        // is no try block as in handle. A negative length is refused too: stoull turns "-1" into
        // the largest unsigned value, which is above the limit.
        if (req.has_header("Content-Length") &&
            (!isId(QString::fromStdString(req.get_header_value("Content-Length"))) ||
             std::stoull(req.get_header_value("Content-Length")) > maxBodyBytes)) {
            refuseBody(req, res);
            // Shifting right by 20 divides by 1048576: 67108864 bytes are shown as 64 MB.
            answer(res, 413,
                   QStringLiteral("Erro: corpo da requisição maior que %1 MB.").arg(maxBodyBytes >> 20));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Called once an answer has been written. After a refusal whose body was left unread the
    // connection is dropped: cpp-httplib would otherwise read on and take the rest of the body, however
    // large, for the next request. The descriptor is pointed at an unconnected socket, so the
    // connection goes at once while the server still owns a valid descriptor to close later.
    static void answered(const httplib::Request& req, const httplib::Response& res) {
        // The status alone does not tell: a 401 to a request without a body leaves nothing unread,
        // and its connection can be kept. The Connection header set by refuseBody together with a
        // body header marks the case that has to be cut.
        const bool bodyLeftUnread = (res.status == 401 || res.status == 413) &&
                                    res.get_header_value("Connection") == "close" &&
                                    (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"));
        if (!bodyLeftUnread || !req.ssl)
            return;
        const int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
        // With no descriptor left to create a socket, the connection is not cut here and its end
        // is left to the library.
        if (unconnected < 0)
            return;
        ::dup2(unconnected, SSL_get_fd(req.ssl));
        ::close(unconnected);
    }

    // Runs for REST requests that screen let through. The delay comes first, so it also holds back
    // the simulated 500 and the errors, which lets a client's timeout be tested together with
    // them.
    void handle(const httplib::Request& req, httplib::Response& res) {
        if (m_o.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_o.delayMs));
        if (m_o.fault == QLatin1String("500"))
            return answer(res, 500, QStringLiteral("Erro interno simulado."));
        // Methods below may throw freely: a DbError answers with the status it carries, another
        // standard exception with 500. The latter covers a JSON value of an unexpected type, such
        // as a null where get<qint64> wants a number.
        try {
            route(req, res);
        } catch (const DbError& e) {
            answer(res, e.status, QStringLiteral("Erro: ") + e.message);
        } catch (const std::exception& e) {
            answer(res, 500, QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        }
    }

    // Serves what the report methods wrote: they store under the folder of the company, and this
    // reads the same tree. It does not pass through handle, so the delay and the 500 fault do not
    // touch it.
    void documents(const httplib::Request& req, httplib::Response& res) {
        if (!authorisedOrPublic(req))
            return answer(res, 401, QStringLiteral("Acesso negado."));
        const QStringList parts = segmentsAfter(req.target, "/Documents/Temp/");
        // Checked on decoded segments, where an encoded slash has become visible: "[&]etc" arrives
        // here as "/etc" and answers 404. Empty segments are refused as well, so a doubled or
        // trailing slash finds nothing.
        for (const QString& p : parts)
            if (p.isEmpty() || p == QLatin1String("..") || p.contains(u'/') || p.contains(u'\\'))
                return answer(res, 404, QStringLiteral("Documento não encontrado."));
        QFile f(QDir(m_o.documents).filePath(parts.join(u'/')));
        // The empty folder is tested before the file is opened, because QDir on an empty path
        // means the current directory and would serve files from there.
        if (m_o.documents.isEmpty() || !f.open(QIODevice::ReadOnly))
            return answer(res, 404, QStringLiteral("Documento não encontrado."));
        res.status = 200;
        res.set_content(f.readAll().toStdString(), f.fileName().endsWith(QLatin1String(".pdf"))
                                                       ? "application/pdf"
                                                       : "application/octet-stream");
    }

    // The server stops: no read waits any more, so that every thread of the server can end.
    void soltarRetidas() {
        {
            // Changing the state under the mutex closes the gap in which a waiter has tested its
            // condition but is not asleep yet; a change in that gap would be missed and the thread
            // would sleep on.
            const std::lock_guard lock(m_retencao.mutex);
            // Stays true for the rest of the run. A hold set after this moment can no longer stop
            // a request, since the wait condition is already met.
            m_retencao.parando = true;
            m_retencao.retidas.clear();
        }
        // Notified after the lock is released, so the woken threads do not run straight into a
        // mutex that is still taken.
        m_retencao.mudou.notify_all();
    }

private:
    // The body of a refused request is not read, so the connection cannot carry another request:
    // once the answer has gone out the connection closes (see `answered`).
    static void refuseBody(const httplib::Request& req, httplib::Response& res) {
        // A request with neither header has no body, so its connection stays usable and is not
        // closed.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            res.set_header("Connection", "close");
    }

    bool authorised(const httplib::Request& req) const {
        // The whole header is compared as one text, user, colon and password together. A missing
        // header reads as empty text, which differs from the expected one and so counts as
        // refused.
        const QByteArray expected = "Basic " + (m_o.user + u':' + m_o.password).toUtf8().toBase64();
        return QByteArray::fromStdString(req.get_header_value("Authorization")) == expected;
    }
    // Rendered documents are opened by the desktop's browser, which has no account.
    bool authorisedOrPublic(const httplib::Request&) const { return true; }

    // The order of the tests matters: TDSViewTarvelin and TDSViewTarvelin2 also start with the
    // prefix that sends a class to dashboard, so their own methods are matched first. An unknown
    // method of these classes falls through to dashboard, which finds no query for it and refuses.
    void route(const httplib::Request& req, httplib::Response& res) {
        // Read from the raw target and not from the decoded path, so slashes encoded inside SQL
        // text do not split it.
        const QStringList seg = segmentsAfter(req.target, "/datasnap/rest/");
        if (seg.size() < 2)
            return answer(res, 404, QStringLiteral("Caminho desconhecido."));
        const QString cls = seg[0];
        const QString method = seg[1];
        const QStringList rest = seg.mid(2);

        if (cls == QLatin1String("TDSViewTarvelin") && method == QLatin1String("getUltimaConsulta"))
            return ultimaConsulta(req, res, rest);
        if ((cls == QLatin1String("TDSViewTarvelin") && method == QLatin1String("Tarvelin")) ||
            (cls == QLatin1String("TDSViewTarvelin2") && method == QLatin1String("Tarvelin2")))
            return tables(req, res, rest, false);
        // Same handling as the main tables; the last argument sends the statement to the archive
        // database.
        if (cls == QLatin1String("TDSViewArquivos") && method == QLatin1String("Arquivos"))
            return tables(req, res, rest, true);
        if (cls == QLatin1String("TDSViewDocumento") && method == QLatin1String("GetFile"))
            return updatePackage(res);
        if (cls == QLatin1String("TdmReport"))
            return report(res, method, rest);
        if (cls == QLatin1String("TBackOffice") && method == QLatin1String("Integrar") && req.method == "GET")
            return integrar(res);
        // Without one of the hold switches this class is an unknown path and answers 404, as on a
        // server that has no such thing.
        if ((m_o.holdDashboard || m_o.hold) && cls == QLatin1String("TRetencao") && req.method == "GET")
            return retencao(res, method, rest);
        // The method segment is not looked at here: the class name alone chooses the query.
        if (cls.startsWith(QLatin1String("TDSViewTarvelin")))
            return dashboard(req, res, cls, rest);
        answer(res, 404, QStringLiteral("Caminho desconhecido."));
    }

    // A GET carries its SQL in the path; PUT inserts, POST updates and DELETE removes, with the
    // table as first segment. A write goes through the hold, the faults and the count before its
    // path and body are checked, so a malformed write can take a number as well.
    void tables(const httplib::Request& req, httplib::Response& res, const QStringList& rest, bool archive) {
        if (req.method == "GET") {
            if (rest.isEmpty() || rest.join(u'/').trimmed().isEmpty())
                return answer(res, 400, QStringLiteral("Consulta não informada."));
            // Plain slashes inside the SQL were taken for separators and split it; joining with
            // "/" puts the text together again.
            const QString sql = rest.join(u'/');
            // Compared with the client's own SQL text before it reaches the database, and with
            // case respected, so the switch has to quote the statement as the client writes it.
            for (const QString& texto : m_o.failGet)
                if (sql.contains(texto))
                    return answer(res, 500, QStringLiteral("Erro: leitura recusada pelo servidor."));
            // The blank after the name keeps a short name from matching a longer one: NOTA does
            // not match "NEXT VALUE FOR NOTA_ITEM AS ID". The given name is put in upper case, so
            // the client's SQL has to hold it that way.
            for (const QString& nome : m_o.failSequence)
                if (sql.contains(QStringLiteral("NEXT VALUE FOR ") + nome.toUpper() + u' '))
                    return answer(res, 500, QStringLiteral("Erro: a sequência %1 falhou.").arg(nome));
            // Placed after the refusals, so a read that is going to fail does not wait for a
            // release first.
            aguardarLeitura(sql);
            return answerJson(res, m_db.select(sql, archive));
        }
        // The table name is put in upper case, as retencao does when it stores the hold, otherwise
        // the two keys would not meet. A held write has no number yet: it is counted once
        // released, so writes held together are numbered in the order in which they go on.
        if (!rest.isEmpty())
            aguardarLiberacao(QStringLiteral("GRAVACAO/") + rest[0].toUpper());
        // Status 200 with an "Erro:" text: the transport succeeds and the refusal has to be found
        // in the answer itself.
        if (m_o.fault == QLatin1String("refuse-writes"))
            return answer(res, 200, QStringLiteral("Erro: gravação recusada pelo servidor."));
        // Every write is counted, refused or not, so "the N-th" stays the N-th the client sent.
        const int write = ++m_writes;
        // A crash at a chosen moment of the client's work: this server dies, or the client does,
        // with the write neither made nor answered.
        if (write == m_o.exitAtWrite)
            ::kill(::getpid(), SIGKILL);
        // The count starts at 1, so the default 0 of this and the similar switches matches no
        // write.
        if (write == m_o.killAtWrite) {
            // Read when the moment comes and not at start, so the client may be started, and its
            // process id written, after this server is up.
            QFile arquivo(m_o.killPidFile);
            const pid_t vitima = arquivo.open(QIODevice::ReadOnly)
                                     ? static_cast<pid_t>(arquivo.readAll().trimmed().toLongLong())
                                     : 0;
            // A missing or unreadable file gives 0, and kill with 0 would signal this server's
            // whole process group; negative numbers name groups too. Hence the test for a positive
            // id.
            if (vitima > 0)
                ::kill(vitima, SIGKILL);
            return answer(res, 500,
                          QStringLiteral("Erro: o cliente foi derrubado na gravação %1.").arg(write));
        }
        // The second half needs its test for 0 or more: with the default -1 every count would be
        // greater and no write would pass.
        if (write == m_o.refuseWrite || (m_o.refuseWritesAfter >= 0 && write > m_o.refuseWritesAfter))
            return answer(res, 200, QStringLiteral("Erro: gravação %1 recusada pelo servidor.").arg(write));
        if (rest.isEmpty() || rest[0].isEmpty())
            return answer(res, 400, QStringLiteral("Tabela não informada."));
        if (!m_o.refuseTable.isEmpty() && rest[0].compare(m_o.refuseTable, Qt::CaseInsensitive) == 0)
            return answer(res, 200,
                          QStringLiteral("Erro: gravação em %1 recusada pelo servidor.").arg(rest[0]));
        // Handled before the body is looked at, because a DELETE names its row in the path: table,
        // key column and value, exactly three segments. A trailing slash would make a fourth and
        // is refused.
        if (req.method == "DELETE") {
            if (rest.size() != 3)
                return answer(res, 400, QStringLiteral("Chave não informada."));
            const int n = m_db.remove(rest[0], rest[1], rest[2], archive);
            return answer(res, 200, QStringLiteral("Sucess: %1 registro(s) excluído(s).").arg(n));
        }
        // Has to come before Json::parse, since the parse itself is what a deeply nested body
        // would bring down.
        if (jsonDepth(req.body) > maxJsonDepth)
            return answer(res, 400, QStringLiteral("Erro: corpo JSON aninhado demais."));
        Json body;
        // Just the parse error is caught here, to answer 400 for a bad body; what the database
        // throws later goes up to handle.
        try {
            body = Json::parse(req.body);
        } catch (const Json::parse_error&) {
            return answer(res, 400, QStringLiteral("Erro: corpo não é JSON."));
        }
        // The path of an insert holds the table and nothing else; the columns come from the body.
        if (req.method == "PUT") {
            if (rest.size() != 1)
                return answer(res, 400, QStringLiteral("Caminho de inclusão inválido."));
            const int n = m_db.insert(rest[0], body, archive);
            return answer(res, 200, QStringLiteral("Sucess: %1 registro(s) incluído(s).").arg(n));
        }
        if (req.method == "POST") {
            // /TABLE/KEY/VALUE/ or /TABLE/KEY1/VALUE1/KEY2/VALUE2
            QStringList keys, values;
            // The form with one key ends in a slash, which gives an empty fourth segment:
            // "NFE/NFE_ID/7/" becomes NFE, NFE_ID, 7 and "". Without that slash there are three
            // segments, and the request is refused.
            if (rest.size() == 4 && rest[3].isEmpty()) {
                keys << rest[1];
                values << rest[2];
            } else if (rest.size() == 5) {
                // Two keys give five segments with no trailing slash. The columns and their values
                // go into two lists at matching positions, so both have to be filled in the same
                // order.
                keys << rest[1] << rest[3];
                values << rest[2] << rest[4];
            } else {
                return answer(res, 400, QStringLiteral("Caminho de alteração inválido."));
            }
            const int n = m_db.update(rest[0], keys, values, body, archive);
            return answer(res, 200, QStringLiteral("Sucess: %1 registro(s) alterado(s).").arg(n));
        }
        answer(res, 405, QStringLiteral("Método não aceito."));
    }

    // The back office's integration on demand, for tests and the demo: what it did, one line per row
    // it had to leave.
    void integrar(httplib::Response& res) {
        // Works on the same database object as the timed thread in main, but does not touch that
        // thread's clock: a run asked for here neither delays nor replaces the next timed one.
        const BackOffice::Resultado r = BackOffice(m_db).integrar();
        QString text = QStringLiteral("Sucess: %1 registro(s) integrado(s), %2 evento(s) aguardando a nota, "
                                      "%3 manifestação(ões) registrada(s).")
                           .arg(r.integrados)
                           .arg(r.aguardando)
                           .arg(r.eventos);
        // Problems do not turn the answer into a failure: the first line stays "Sucess:", and each
        // row left behind adds a line starting with "ERRO".
        for (const QString& p : r.problemas)
            text += QStringLiteral("\nERRO ") + p;
        answer(res, 200, text);
    }

    // The holds, for a test that needs a request to end at a moment of its choosing: what is held
    // ("CLASS/COMPANY" for dashboard reads; with --hold also "LEITURA/TEXT" for the table reads whose
    // SQL holds TEXT and "GRAVACAO/TABLE" for the writes to TABLE), and how many requests of each wait.
    void retencao(httplib::Response& res, const QString& method, const QStringList& rest) {
        // Exactly two segments are needed: the class or kind, then the company, text or table.
        // Both have to hold something, as an empty LEITURA text would be contained in every SQL
        // statement.
        if (rest.size() != 2 || rest[0].isEmpty() || rest[1].isEmpty())
            return answer(res, 400, QStringLiteral("Leitura não informada."));
        const bool tabela = rest[0] == QLatin1String("LEITURA") || rest[0] == QLatin1String("GRAVACAO");
        // Holds on tables need the wider --hold switch, while a hold on a dashboard read needs a
        // numeric company.
        if (tabela ? !m_o.hold : !isId(rest[1]))
            return answer(res, 400, QStringLiteral("Leitura não informada."));
        // The key has to equal the one the waiting side builds. Tables go in upper case on both
        // sides, so "nfe" is stored as GRAVACAO/NFE; a LEITURA text is left as it came because it
        // is searched in the SQL with case respected. The company is taken as written while the
        // dashboard builds its key from the number, so 7 must be given as "7", not "007".
        const QString chave =
            rest[0] + u'/' + (rest[0] == QLatin1String("GRAVACAO") ? rest[1].toUpper() : rest[1]);
        // A unique_lock and not a lock_guard, because Liberar lets go of it before it wakes the
        // waiters.
        std::unique_lock lock(m_retencao.mutex);
        if (method == QLatin1String("Reter")) {
            // A set, so holding the same key twice still needs a single Liberar. Requests that
            // have already passed the hold point are not affected.
            m_retencao.retidas.insert(chave);
            return answer(res, 200, QStringLiteral("Sucess: leituras de %1 retidas.").arg(chave));
        }
        if (method == QLatin1String("Liberar")) {
            m_retencao.retidas.remove(chave);
            // Read while the lock is still held: once it is released the woken requests count
            // themselves out, and the number answered would depend on timing.
            const int esperando = m_retencao.esperando.value(chave);
            lock.unlock();
            m_retencao.mudou.notify_all();
            return answer(res, 200, QStringLiteral("Sucess: %1 leitura(s) liberada(s).").arg(esperando));
        }
        // Lets a test wait until its request has really arrived at the hold before it goes on. An
        // unknown key gives 0.
        if (method == QLatin1String("Retidas"))
            return answer(res, 200, QString::number(m_retencao.esperando.value(chave)));
        answer(res, 404, QStringLiteral("Caminho desconhecido."));
    }

    // A held request waits here, before touching the database, until it is released or the server
    // stops.
    void aguardarLiberacao(const QString& cls, qint64 company) {
        // Turns the number back into text, so "7" and "007" in a request path lead to the same
        // key.
        aguardarLiberacao(cls + u'/' + QString::number(company));
    }
    // Table reads are held by a text inside their SQL, so the key cannot be built from the
    // request: the holds are searched for one that matches. If several match, the request waits
    // for just one of them, and which one depends on the order of the set.
    void aguardarLeitura(const QString& sql) {
        if (!m_o.hold)
            return;
        // The key is copied out and the lock given up before the wait. aguardarLiberacao takes the
        // same mutex, which is not recursive, so calling it from inside the block would hang the
        // thread.
        QString chave;
        {
            const std::lock_guard lock(m_retencao.mutex);
            // mid(8) drops "LEITURA/", which is 8 characters long, and leaves the text to look
            // for.
            for (const QString& r : std::as_const(m_retencao.retidas))
                if (r.startsWith(QLatin1String("LEITURA/")) && sql.contains(r.mid(8)))
                    chave = r;
        }
        // A release may slip in between the two locks. That is harmless, because aguardarLiberacao
        // looks again and returns when the key is gone.
        if (!chave.isEmpty())
            aguardarLiberacao(chave);
    }
    // Blocks the calling server thread until the key is released. Each held request keeps one
    // thread of the server busy, so a test that holds many can leave none free to answer the
    // Liberar.
    void aguardarLiberacao(const QString& chave) {
        if (!m_o.hold && !m_o.holdDashboard)
            return;
        std::unique_lock lock(m_retencao.mutex);
        if (!m_retencao.retidas.contains(chave))
            return;
        // Counted under the same lock as the test above and before the sleep, so Retidas does not
        // miss a request that is about to wait.
        ++m_retencao.esperando[chave];
        // The wait gives up the mutex while asleep and tests again at each wake-up. Releasing
        // another key wakes this thread too, and it goes back to sleep. If the same key is held
        // again before the thread has tested, it keeps waiting.
        m_retencao.mudou.wait(lock,
                              [&] { return m_retencao.parando || !m_retencao.retidas.contains(chave); });
        // The mutex is held again once wait returns, so the count can be changed here without
        // locking anew.
        --m_retencao.esperando[chave];
    }

    // Builds day and time as one text: SQL Server's style 103 is dd/mm/yyyy and style 108 is
    // hh:mm:ss, giving for example "22/05/2024 14:30:00". The company passes through toLongLong,
    // so what enters the SQL is a number.
    void ultimaConsulta(const httplib::Request&, httplib::Response& res, const QStringList& rest) {
        if (rest.size() != 1 || !isId(rest[0]))
            return answer(res, 400, QStringLiteral("Empresa não informada."));
        const QByteArray rows =
            m_db.select(QStringLiteral("SELECT CONVERT(VARCHAR(10), CONS_DTHR_CONSULTA_SEFAZ, 103) + ' ' + "
                                       "CONVERT(VARCHAR(8), CONS_DTHR_CONSULTA_SEFAZ, 108) AS VALOR "
                                       "FROM EMPRESA_CONSULTA_SEFAZ WHERE CONS_FK_EMPRESA = %1")
                            .arg(rest[0].toLongLong()),
                        false);
        // A company without a row gives one empty object instead of an empty array, so a reader of
        // the first row finds a row without VALOR. The test compares the JSON text exactly and
        // depends on the database writing an empty result as "[]".
        answerJson(res, rows == "[]" ? QByteArray("[{}]") : rows);
    }

    // Each class stands for one fixed query with the company as %1 and, for the monthly counts,
    // the start of the month as %2. Apart from the pending downloads, each query gives a single
    // figure named VALOR. A new class needs its branch here; route already sends every class with
    // this prefix.
    void dashboard(const httplib::Request&, httplib::Response& res, const QString& cls,
                   const QStringList& rest) {
        // Looked at before the hold, so a class set to fail answers at once even while it is held.
        if (m_o.failDashboard.contains(cls))
            return answer(res, 500, QStringLiteral("Erro: leitura recusada pelo servidor."));
        if (rest.size() != 1 || !isId(rest[0]))
            return answer(res, 400, QStringLiteral("Empresa não informada."));
        const qint64 company = rest[0].toLongLong();
        aguardarLiberacao(cls, company);
        // Taken after the wait: a read held past midnight at the end of a month counts from the
        // month in which it was released.
        const QDate today = QDate::currentDate();
        // The first day of the current month as a day-first literal, one of the forms
        // SqlTranslator rewrites: in May 2024 this is '01.05.2024 00:00:00', which becomes
        // '2024-05-01 00:00:00'. In that form comparing texts gives the order of the dates, so >=
        // works.
        const QString monthStart =
            QDate(today.year(), today.month(), 1).toString(QStringLiteral("dd.MM.yyyy")) +
            QStringLiteral(" 00:00:00");
        QString sql;
        if (cls == QLatin1String("TDSViewTarvelinNFSemManifestar"))
            sql = QStringLiteral(
                "SELECT COUNT(*) AS VALOR FROM dbo.NFE WHERE NFE_FK_EMPRESA = %1 AND NFE_TIPO = 'N' "
                "AND COALESCE(NFE_SIT_MANIFESTO, 'S') = 'S'");
        else if (cls == QLatin1String("TDSViewTarvelinUltConsulta"))
            sql = QStringLiteral("SELECT CONVERT(VARCHAR(10), CONS_DTHR_CONSULTA_SEFAZ, 103) AS VALOR "
                                 "FROM dbo.EMPRESA_CONSULTA_SEFAZ WHERE CONS_FK_EMPRESA = %1");
        else if (cls == QLatin1String("TDSViewTarvelinUltNFSaida"))
            sql = QStringLiteral(
                "SELECT TOP 1 NFSAIDA_NUMERO AS VALOR FROM dbo.NF_SAIDA WHERE NFSAIDA_FK_EMPRESA = %1 "
                "AND NFSAIDA_INTEGRADO = 'S' ORDER BY NFSAIDA_DATA_EMISSAO DESC, NFSAIDA_NUMERO DESC");
        else if (cls == QLatin1String("TDSViewTarvelinNFEntradaMes"))
            sql = QStringLiteral(
                "SELECT COUNT(*) AS VALOR FROM dbo.NFE WHERE NFE_FK_EMPRESA = %1 AND NFE_TIPO = 'N' "
                "AND NFE_DATA_EMISSAO >= '%2'");
        else if (cls == QLatin1String("TDSViewTarvelinNFSaidaMes"))
            sql = QStringLiteral("SELECT COUNT(*) AS VALOR FROM dbo.NF_SAIDA WHERE NFSAIDA_FK_EMPRESA = %1 "
                                 "AND NFSAIDA_DATA_EMISSAO >= '%2'");
        else if (cls == QLatin1String("TDSViewTarvelinCTeEntradaMes"))
            sql = QStringLiteral(
                "SELECT COUNT(*) AS VALOR FROM dbo.NFE WHERE NFE_FK_EMPRESA = %1 AND NFE_TIPO = 'C' "
                "AND NFE_DATA_EMISSAO >= '%2'");
        else if (cls == QLatin1String("TDSViewTarvelinDownloadPendente"))
            sql = QStringLiteral(
                "SELECT NFPROC_FK_EMPRESA, NFPROC_CHAVE, NFPROC_TIPO, NFPROC_REGISTRO_PROCESSADO, "
                "NFPROC_CNPJ_EMIT, NFPROC_RAZAO_EMIT, NFPROC_FK_USUARIO, KVUSU_NOME, "
                "NFPROC_DATA_HORA_GRAVACAO FROM dbo.NFE_PROCESSAMENTO "
                "LEFT JOIN dbo.KV_USUARIO ON KVUSU_ID = NFPROC_FK_USUARIO "
                "WHERE NFPROC_FK_EMPRESA = %1 AND NFPROC_REGISTRO_PROCESSADO IN ('P', 'F') "
                "ORDER BY NFPROC_DATA_HORA_GRAVACAO");
        else
            return answer(res, 404, QStringLiteral("Caminho desconhecido."));
        // The second arg is applied just where the query has a %2, as QString::arg has nothing to
        // replace otherwise and prints a warning. %1 is filled first because arg replaces the
        // lowest number present.
        const QByteArray rows = m_db.select(
            sql.contains(QLatin1String("%2")) ? sql.arg(company).arg(monthStart) : sql.arg(company), false);
        // The pending downloads are a list, for which "[]" is a proper answer; the single figures
        // get one empty object instead, as in ultimaConsulta.
        answerJson(res, rows == "[]" && cls != QLatin1String("TDSViewTarvelinDownloadPendente")
                            ? QByteArray("[{}]")
                            : rows);
    }

    // Base64 as the firm's server writes it with --base64-lines (its dataset writer's lines of 76
    // characters joined by CR LF), else in one piece.
    QByteArray base64(const QByteArray& bytes) const {
        const QByteArray whole = bytes.toBase64();
        if (!m_o.base64Lines)
            return whole;
        // 200 characters become lines of 76, 76 and 48. The break is put in front of each line but
        // the first, so the text does not end in CR LF, and mid gives a shorter piece at the end
        // by itself.
        QByteArray lines;
        for (qsizetype i = 0; i < whole.size(); i += 76)
            lines += (i > 0 ? "\r\n" : "") + whole.mid(i, 76);
        return lines;
    }

    // The files are read at each request, so a test can exchange the package while the server
    // runs. UPDATE is present in every answer and is empty when no package is set or the file
    // cannot be opened.
    void updatePackage(httplib::Response& res) {
        Json reply = Json::object();
        QFile f(m_o.updateFile);
        reply["UPDATE"] = !m_o.updateFile.isEmpty() && f.open(QIODevice::ReadOnly)
                              ? base64(f.readAll()).toStdString()
                              : std::string();
        // The member is left out when no signature is set but is empty when the file cannot be
        // read, so a client can tell a server without signatures from one whose signature did not
        // come.
        if (!m_o.updateSignature.isEmpty()) {
            QFile sig(m_o.updateSignature);
            reply["SIGNATURE"] =
                sig.open(QIODevice::ReadOnly) ? base64(sig.readAll()).toStdString() : std::string();
        }
        res.status = 200;
        // dump writes the CR LF of --base64-lines as JSON escapes; they are back in the text once
        // the client has parsed the answer.
        res.set_content(reply.dump(), "application/json");
    }

    // Report methods render a document into the company's folder under the documents folder; the
    // stand-in writes a one-page PDF naming what was asked.
    void report(httplib::Response& res, const QString& method, const QStringList& rest) {
        // Each branch works out company and file name from the parameters of its method, and the
        // common part below checks them and writes the file. GetDocumento finishes by itself. The
        // answer does not tell where the PDF is: the caller has to build the path from company,
        // name and suffix.
        if (rest.size() < 2 || m_o.documents.isEmpty())
            return answer(res, 400, QStringLiteral("Erro: parâmetros do relatório."));
        QString company, name, suffix = QStringLiteral(".pdf");
        if (method == QLatin1String("getDanfe") || method == QLatin1String("getDanfeSaida") ||
            method == QLatin1String("getDacte")) {
            // For these methods the first segment is the id of a row and not a company, so the
            // company has to be looked up.
            if (!isId(rest[0]))
                return answer(res, 400, QStringLiteral("Erro: chave inválida."));
            name = rest[1];
            suffix =
                method == QLatin1String("getDacte") ? QStringLiteral("-cte.pdf") : QStringLiteral("-nfe.pdf");
            // The folder follows the company stored in the row and not one named in the request.
            // Outgoing invoices are in NF_SAIDA, the other two kinds in NFE; both queries name the
            // column E so that the code below can read either.
            const QByteArray owner = m_db.select(
                method == QLatin1String("getDanfeSaida")
                    ? QStringLiteral("SELECT NFSAIDA_FK_EMPRESA AS E FROM NF_SAIDA WHERE NFSAIDA_ID = %1")
                          .arg(rest[0].toLongLong())
                    : QStringLiteral("SELECT NFE_FK_EMPRESA AS E FROM NFE WHERE NFE_ID = %1")
                          .arg(rest[0].toLongLong()),
                false);
            const Json rows = Json::parse(owner.toStdString());
            if (rows.empty())
                return answer(res, 200, QStringLiteral("Erro: documento não encontrado."));
            company = QString::number(rows[0]["E"].get<qint64>());
        } else if (method == QLatin1String("GetReciboLotes")) {
            // /company/lot/name: the receipt of a lot the company sent.
            if (rest.size() != 3 || !isId(rest[0]) || !isId(rest[1]))
                return answer(res, 400, QStringLiteral("Erro: parâmetros do recibo."));
            company = rest[0];
            name = rest[2];
            // Both lot and company are in the condition, so a lot of another company is reported
            // as not found. What matters is whether a row comes back; the column P is not used
            // afterwards.
            const Json rows = Json::parse(
                m_db.select(QStringLiteral(
                                "SELECT LTSDOC_FK_PROTOCOLO AS P FROM dbo.LOTES_DOC WHERE LTSDOC_ID = %1 "
                                "AND LTSDOC_ID_EMP_TARV = %2")
                                .arg(rest[1].toLongLong())
                                .arg(rest[0].toLongLong()),
                            true)
                    .toStdString());
            if (rows.empty())
                return answer(res, 200, QStringLiteral("Erro: lote não encontrado."));
        } else if (method == QLatin1String("GetDocumento")) {
            // /file/name/company: an archived file of one of the company's lots, as it was sent.
            if (rest.size() != 3 || !isId(rest[0]) || !isId(rest[2]))
                return answer(res, 400, QStringLiteral("Erro: parâmetros do documento."));
            company = rest[2];
            name = rest[1];
            // An archived file does not carry its company: the joins go from the file to its
            // department entry and from there to the lot, which does. An id that belongs to
            // another company therefore gives no row.
            const Json rows = Json::parse(
                m_db.select(QStringLiteral(
                                "SELECT A.ARQ_EXT_ARQUIVO AS E, A.ARQ_ARQUIVO AS B FROM dbo.LOTES_ARQUIVOS A "
                                "INNER JOIN dbo.LOTES_DEPARTAMENTO D ON(D.LTDEP_ID = A.ARQ_FK_LOTES_DEP) "
                                "INNER JOIN dbo.LOTES_DOC L ON(L.LTSDOC_ID = D.LTDEP_FK_LOES) "
                                "WHERE A.ARQ_ID = %1 AND L.LTSDOC_ID_EMP_TARV = %2")
                                .arg(rest[0].toLongLong())
                                .arg(rest[2].toLongLong()),
                            true)
                    .toStdString());
            if (rows.empty())
                return answer(res, 200, QStringLiteral("Erro: documento não encontrado."));
            // The stored extension is compared without regard to case and has no dot: "pdf"
            // passes, ".pdf" does not.
            if (QString::fromStdString(rows[0]["E"].get<std::string>()).toUpper() != QLatin1String("PDF"))
                return answer(res, 200, QStringLiteral("Erro: o documento não é PDF."));
            // The same checks as at the end of the method, repeated because this branch returns
            // before it gets there. A change to one belongs in the other as well; the same goes
            // for the fault below.
            if (!isId(company) || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
                name.contains(QLatin1String("..")))
                return answer(res, 400, QStringLiteral("Erro: nome de arquivo inválido."));
            if (m_o.reportFault == QLatin1String("no-success"))
                return answer(res, 200, QStringLiteral("ERRO AO GERAR DOCUMENTO"));
            // The folder is the MD5 of the company number in upper-case hex: company 1 gives
            // C4CA4238A0B923820DCC509A6F75849B. Whoever fetches the PDF has to compute the same
            // name.
            const QString folder = QString::fromLatin1(
                QCryptographicHash::hash(company.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
            QDir().mkpath(QDir(m_o.documents).filePath(folder));
            // Stores the archived bytes themselves, decoded from the Base64 in the row, where the
            // other methods write a made-up page.
            writeFile(QDir(m_o.documents).filePath(folder + u'/' + name + suffix),
                      QByteArray::fromBase64(QByteArray::fromStdString(rows[0]["B"].get<std::string>())));
            return answer(res, 200, QStringLiteral("Sucess: documento gerado."));
        } else {
            // A method not named above is taken as a report with company and file name first.
            // Further parameters are not checked and merely appear in the text of the page.
            company = rest[0];
            name = rest[1];
        }
        // The name becomes part of a file path, so separators and ".." are refused to keep the
        // file inside the company's folder. The company is tested here for the branch that took it
        // unread from the path.
        if (!isId(company) || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
            name.contains(QLatin1String("..")))
            return answer(res, 400, QStringLiteral("Erro: nome de arquivo inválido."));
        // Answered before a file is written, so a client that goes on regardless does not find a
        // new document.
        if (m_o.reportFault == QLatin1String("no-success"))
            return answer(res, 200, QStringLiteral("ERRO AO GERAR RELATORIO"));
        // Puts the request into the document, for example "getDanfe 12 | nota", so a test can open
        // the result and see which method and parameters arrived.
        const QString text = method + QStringLiteral(" ") + rest.join(QLatin1String(" | "));
        // The Excel forms answer the workbook itself, in a JSON object (or deeper, by --excel-shape).
        if (method.endsWith(QLatin1String("Excel"))) {
            const auto shape = [&](const char* s) { return m_o.excelShape.contains(QLatin1String(s)); };
            const char* member = shape("lower-case") ? "excel" : "EXCEL";
            // With no-excel the object stays empty, and with bad-excel it holds text with
            // characters outside the Base64 alphabet.
            Json workbook = Json::object();
            if (m_o.reportFault == QLatin1String("bad-excel"))
                workbook[member] = "n@o é base64!";
            else if (m_o.reportFault != QLatin1String("no-excel"))
                workbook[member] = base64(smallWorkbook(text)).toStdString();
            // The shapes are applied from the inside out. in-object with lower-case gives
            // {"result":{"excel":...},"RESULT":...}; adding in-array makes that the second row,
            // behind a row that holds just RESULT. "result" and "RESULT" are two different
            // members.
            Json reply = Json::object();
            if (shape("in-object"))
                reply["result"] = workbook;
            else
                reply = workbook;
            reply["RESULT"] = "Sucess: relatório gerado.";
            if (shape("in-array"))
                reply = Json::array({Json{{"RESULT", "Sucess: relatório gerado."}}, reply});
            res.status = 200;
            return res.set_content(reply.dump(), "application/json");
        }
        // Same folder rule as for GetDocumento. With the suffix chosen above, a getDanfe named
        // "nota" ends up as nota-nfe.pdf in it.
        const QString folder = QString::fromLatin1(
            QCryptographicHash::hash(company.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
        QDir().mkpath(QDir(m_o.documents).filePath(folder));
        writeFile(QDir(m_o.documents).filePath(folder + u'/' + name + suffix), onePagePdf(text));
        answer(res, 200, QStringLiteral("Sucess: documento gerado."));
    }

    // A one-sheet workbook whose first cell names what was asked: a zip of stored entries.
    static QByteArray smallWorkbook(const QString& line) {
        // Cut to 200 characters before escaping; cutting afterwards could split an entity such as
        // &amp; and leave XML that does not parse.
        QString cell = line.left(200).toHtmlEscaped();
        // The parts refer to each other by path and id: the root relationships lead to the
        // workbook, whose rId1 leads through its own relationships to the sheet. Renaming one part
        // means changing each place that names it, the content types included.
        const QList<std::pair<QByteArray, QByteArray>> parts = {
            {"[Content_Types].xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
             "Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
             "Extension=\"xml\" "
             "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
             "><Override "
             "PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></"
             "Types>"},
            {"_rels/.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
             "name=\"Relatorio\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c "
             "r=\"A1\" t=\"inlineStr\"><is><t>" +
                 cell.toUtf8() + "</t></is></c></row></sheetData></worksheet>"},
        };
        // Appends the lowest bytes first, as zip wants its numbers: 0x04034b50 in 4 bytes becomes
        // 50 4B 03 04, and 20 in 2 bytes becomes 14 00.
        auto le = [](QByteArray& out, quint32 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.append(char((v >> (8 * i)) & 0xFF));
        };
        // The entries go straight into zip while their directory records gather in central, which
        // has to follow after the last entry.
        QByteArray zip, central;
        for (const auto& [name, data] : parts) {
            // Taken over the plain data. Since entries are stored and not compressed, the same
            // bytes serve for the checksum and for both sizes.
            const quint32 crc =
                quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
            // Noted before the entry is appended, because the directory has to point at its first
            // byte. The fixed head is 30 bytes and the first name 19, so the second entry starts
            // 49 bytes plus the first data size into the file.
            const quint32 offset = quint32(zip.size());
            QByteArray head;
            // Head of the entry. Order and width of the fields are fixed by the zip format, so a
            // line added, dropped or moved here makes the archive unreadable.
            le(head, 0x04034b50, 4);
            le(head, 20, 2);
            le(head, 0, 2);
            le(head, 0, 2); // stored
            le(head, 0, 4); // time and date
            le(head, crc, 4);
            // Compressed size, then plain size: equal for stored data, but both have to be
            // written.
            le(head, quint32(data.size()), 4);
            le(head, quint32(data.size()), 4);
            le(head, quint32(name.size()), 2);
            le(head, 0, 2);
            zip += head + name + data;
            // The directory record repeats the checksum, sizes and name length of the head and has
            // to agree with it. It ends with the offset of the entry, through which readers find
            // the data.
            le(central, 0x02014b50, 4);
            le(central, 20, 2);
            le(central, 20, 2);
            le(central, 0, 2);
            le(central, 0, 2);
            le(central, 0, 4);
            le(central, crc, 4);
            le(central, quint32(data.size()), 4);
            le(central, quint32(data.size()), 4);
            le(central, quint32(name.size()), 2);
            le(central, 0, 2);
            le(central, 0, 2);
            le(central, 0, 2);
            le(central, 0, 2);
            le(central, 0, 4);
            le(central, offset, 4);
            central += name;
        }
        // Where the directory begins, measured before it is appended; the closing record needs
        // this position.
        const quint32 start = quint32(zip.size());
        zip += central;
        // The closing record, by which a reader starts. The 4-byte zero below covers two 2-byte
        // disk numbers, and the number of entries is written twice, for this disk and in total.
        le(zip, 0x06054b50, 4);
        le(zip, 0, 4);
        le(zip, quint32(parts.size()), 2);
        le(zip, quint32(parts.size()), 2);
        le(zip, quint32(central.size()), 4);
        le(zip, start, 4);
        le(zip, 0, 2);
        return zip;
    }

    static QByteArray onePagePdf(const QString& line) {
        QByteArray safe;
        for (const QChar c : line.left(90))
            safe += (c.unicode() >= 32 && c.unicode() < 127 && c != u'(' && c != u')' && c != u'\\')
                        ? char(c.unicode())
                        : '?';
        // Built before the objects because object 4 has to state its length in bytes exactly.
        const QByteArray stream = "BT /F1 12 Tf 50 780 Td (" + safe + ") Tj ET";
        // An object's number is its place in this list plus 1, and the references such as "4 0 R"
        // are written by hand, so inserting or moving an entry means renumbering them.
        QList<QByteArray> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 "
            "5 0 R >> >> >>",
            "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        QByteArray pdf = "%PDF-1.4\n";
        QList<qsizetype> offsets;
        for (qsizetype i = 0; i < objects.size(); ++i) {
            // The offset is noted before the object is appended. The header line is 9 bytes long,
            // so the first object is at 9 and its table entry reads 0000000009.
            offsets << pdf.size();
            pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const qsizetype xref = pdf.size();
        // The table counts one entry more than there are objects, for the free entry 0: five
        // objects give 6, and the trailer's Size repeats that number.
        pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
        // Each entry has to be exactly 20 bytes, 10 digits and the 10 characters that follow,
        // because readers compute where an entry is. The blank before the line end is part of
        // that.
        for (const qsizetype o : offsets)
            pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
        // startxref gives the position of the table, from which a reader begins at the end of the
        // file.
        pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return pdf;
    }

    Options m_o;
    // Also used by the timed back-office thread in main, so calls on it can come from there while
    // requests run.
    Database& m_db;
    std::atomic<int> m_writes{0}; // handlers run on several threads
    // The mutex guards the three members after the condition variable. Whoever takes a key out of
    // retidas or sets parando has to notify mudou afterwards, or the waiters sleep on; adding a
    // key frees nobody and needs no notice.
    struct Retencao {
        std::mutex mutex;
        std::condition_variable mudou;
        QSet<QString> retidas;         // "CLASS/COMPANY" whose reads wait
        QHash<QString, int> esperando; // how many reads of each wait now
        bool parando = false;
    } m_retencao;
};

// The "close" fault: accept every connection and drop it without a word.
int runClosingListener(const Options& o) {
    // Static: the stop may still be called while the program ends.
    static std::atomic<bool> stopRequested{false};
    // Plain TCP without certificate or database: the connection is closed before a TLS handshake
    // can start, so the client sees it drop.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.listen.port));
    // inet_pton takes a numeric IPv4 address and nothing else; a host name such as "localhost"
    // ends in the error below.
    if (::inet_pton(AF_INET, o.listen.bind.toLatin1().constData(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        std::cerr << "appserver: cannot listen on " << o.listen.bind.toStdString() << " port "
                  << o.listen.port << "\n";
        ::close(fd);
        return 1;
    }
    // With port 0 the system picks the port at bind, so the real number has to be asked for before
    // it can be announced.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    standin::whenAskedToStop(o.listen.watchStdin, [fd] {
        // Set before the shutdown, so that when accept returns because of it the loop already sees
        // the request to stop.
        stopRequested = true;
        ::shutdown(fd, SHUT_RDWR); // wakes the accept loop
    });
    // Announced after listen has succeeded, so a starter that waits for the port can connect at
    // once.
    standin::announceReady(port, o.listen.portFile);
    while (!stopRequested) {
        const int client = ::accept(fd, nullptr, nullptr);
        // An accept interrupted by a signal is tried again; another error, such as the one that
        // follows the shutdown, ends the loop.
        if (client >= 0)
            ::close(client);
        else if (errno != EINTR)
            break;
    }
    ::close(fd);
    return 0;
}

} // namespace

// Reads the options, prepares the database, then the certificate, then the server with its
// handlers, and blocks in serve until a stop. The order of declaration counts: database, request
// logic and record are used by reference from the handlers and have to outlive the serving. Exit
// codes from here are 2 for options that do not fit together and 1 for a failed start.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    standin::CommandLine cl("appserver", usage);
    cl.text("--bind", o.listen.bind);
    cl.port("--port", o.listen.port);
    cl.text("--user", o.user);
    cl.text("--password", o.password);
    cl.text("--db", o.db);
    cl.text("--archive-db", o.archiveDb);
    cl.flag("--demo", o.demo);
    cl.list("--seed", o.seeds);
    cl.text("--cert", o.cert);
    cl.text("--key", o.key);
    cl.text("--cert-out", o.certOut);
    cl.text("--port-file", o.listen.portFile);
    cl.text("--documents", o.documents);
    cl.text("--update-file", o.updateFile);
    cl.text("--update-signature", o.updateSignature);
    cl.choice("--fault", o.fault,
              {QStringLiteral("refuse-writes"), QStringLiteral("500"), QStringLiteral("401"),
               QStringLiteral("close")});
    cl.number("--delay-ms", o.delayMs, 0, 600000);
    cl.text("--record", o.record);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    // The counting switches start at 1 because 0 is their value for "off"; --refuse-writes-after
    // starts at 0 because there 0 has a meaning and -1 is off.
    cl.number("--refuse-write", o.refuseWrite, 1, 1000000);
    cl.text("--refuse-table", o.refuseTable);
    cl.number("--refuse-writes-after", o.refuseWritesAfter, 0, 1000000);
    cl.list("--fail-get", o.failGet);
    cl.list("--fail-sequence", o.failSequence);
    cl.list("--fail-dashboard", o.failDashboard);
    cl.flag("--hold-dashboard", o.holdDashboard);
    cl.flag("--hold", o.hold);
    cl.number("--exit-at-write", o.exitAtWrite, 1, 1000000);
    cl.number("--kill-at-write", o.killAtWrite, 1, 1000000);
    cl.text("--kill-pid-file", o.killPidFile);
    // Between one second and one day (86400 seconds); leaving the option out keeps 0, and the
    // timed thread is then not started.
    cl.number("--back-office-every", o.backOfficeEvery, 1, 86400);
    cl.choice("--report-fault", o.reportFault,
              {QStringLiteral("no-success"), QStringLiteral("bad-excel"), QStringLiteral("no-excel")});
    cl.list("--excel-shape", o.excelShape);
    cl.flag("--base64-lines", o.base64Lines);
    // A code of 0 or more means that the program is to end with it; a negative one means to go on.
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    for (const QString& shape : o.excelShape)
        if (!QStringList{QStringLiteral("in-object"), QStringLiteral("in-array"),
                         QStringLiteral("lower-case")}
                 .contains(shape)) {
            std::cerr << "appserver: --excel-shape takes in-object, in-array or lower-case\n";
            return 2;
        }
    // Compares two yes-or-no values: both given or both absent pass, one alone is refused. Without
    // the file there would be no process to kill.
    if ((o.killAtWrite > 0) != !o.killPidFile.isEmpty()) {
        std::cerr << "appserver: --kill-at-write and --kill-pid-file go together\n";
        return 2;
    }

    // Left before the database and certificate are prepared, since this fault uses neither.
    if (o.fault == QLatin1String("close"))
        return runClosingListener(o);

    try {
        // The scripts run at each start, also on a database file kept from an earlier run, so what
        // they hold has to stand being run again. In each pair the schema comes before the
        // sequences; true sends a script to the archive database.
        Database db(o.db, o.archiveDb);
        const QDir here(standinFolder());
        db.execScript(readText(here.filePath(QStringLiteral("schema-main.sql"))));
        db.execScript(readText(here.filePath(QStringLiteral("sequences.sql"))));
        db.execScript(readText(here.filePath(QStringLiteral("schema-archive.sql"))), true);
        db.execScript(readText(here.filePath(QStringLiteral("sequences-archive.sql"))), true);
        // A database file kept from an earlier demo already holds the demonstration rows.
        if (o.demo &&
            db.select(QStringLiteral("SELECT COUNT(*) AS N FROM KV_USUARIO"), false) == "[{\"N\":0}]")
            db.execScript(readText(here.filePath(QStringLiteral("demo.sql"))));
        // Run in the order given and after the demonstration data, so a seed can build on those
        // rows or change them. They go through the call for the main database.
        for (const QString& seed : o.seeds)
            db.execScript(readText(seed));

        // The folder and the private key in it are deleted when this object goes, at the end of
        // the try block. It therefore has to stay in this scope and not move into the if below.
        QTemporaryDir tls;
        if (o.cert.isEmpty()) {
            const PemPair pem = makeSelfSignedLocalhost();
            o.cert = tls.filePath(QStringLiteral("cert.pem"));
            o.key = tls.filePath(QStringLiteral("key.pem"));
            writeFile(o.cert, pem.certificate);
            writeFile(o.key, pem.privateKey);
        }
        // Written before the server announces itself, so a client started on READY finds the file.
        // It is also written for a certificate given with --cert.
        if (!o.certOut.isEmpty())
            writeFile(o.certOut, readText(o.cert).toUtf8());

        // The files are named here and their failure does not throw: it shows in is_valid, which
        // has to be asked before serving.
        httplib::SSLServer server(o.cert.toLocal8Bit().constData(), o.key.toLocal8Bit().constData());
        if (!server.is_valid()) {
            std::cerr << "appserver: the certificate or key cannot be used\n";
            return 1;
        }
        // Without it every answer waits out the peer's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        // A client keeps its connection for a whole run of calls, as the firm's server allows.
        server.set_keep_alive_max_count(1000);
        server.set_payload_max_length(maxBodyBytes); // a body without a length is cut off here
        Server logic(o, db);
        // Each request is recorded before its answer leaves, so a client that got the answer finds
        // it in the record.
        standin::RequestRecord record(o.record);
        // When the request this thread answers arrived: stamped before it is routed (its head read),
        // so that its record's time covers the delay and the handler's work.
        static thread_local qint64 recebidoEm = 0;
        // Shared by the two handlers and by the early refusals. Without --record it returns before
        // the headers and body are copied.
        const auto anotar = [&record](const httplib::Request& req, const httplib::Response& res) {
            if (!record.enabled())
                return;
            QList<QPair<QByteArray, QByteArray>> headers;
            for (const auto& [name, value] : req.headers)
                headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
            record.write(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.path), headers,
                         QByteArray::fromStdString(req.body), QString(), res.status, recebidoEm);
        };
        server.set_pre_routing_handler(
            [&logic, &anotar](const httplib::Request& req, httplib::Response& res) {
                // Thread-local works because the thread that routes a request also runs its
                // handler and records it. A handler that passed its work to another thread would
                // find a different value there.
                recebidoEm = QDateTime::currentMSecsSinceEpoch();
                const auto r = logic.screen(req, res);
                // A request refused here does not reach a handler, so it has to be recorded now;
                // the rest are recorded by their handlers. That gives one line for each, with no
                // line for a path that no route matches.
                if (r == httplib::Server::HandlerResponse::Handled)
                    anotar(req, res);
                return r;
            });
        // Used not for logging but because it is called after the answer has been written, the
        // moment at which a connection with an unread body can be cut.
        server.set_logger(
            [](const httplib::Request& req, const httplib::Response& res) { Server::answered(req, res); });
        const auto handler = [&logic, &anotar](const httplib::Request& req, httplib::Response& res) {
            logic.handle(req, res);
            anotar(req, res);
        };
        server.Get(R"(/datasnap/rest/.*)", handler);
        server.Put(R"(/datasnap/rest/.*)", handler);
        server.Post(R"(/datasnap/rest/.*)", handler);
        server.Delete(R"(/datasnap/rest/.*)", handler);
        // A route of its own, as these requests go to documents without the account check and
        // without handle.
        server.Get(R"(/Documents/Temp/.*)",
                   [&logic, &anotar](const httplib::Request& req, httplib::Response& res) {
                       logic.documents(req, res);
                       anotar(req, res);
                   });

        // The back office works on its own clock beside the requests, as the firm's does.
        std::mutex relogioMutex;
        std::condition_variable relogio;
        // Guarded by relogioMutex; the thread tests it in its wait, and main sets it when serving
        // has ended.
        bool parar = false;
        // Declared empty outside the if, so that joinable tells at the end whether the thread was
        // started.
        std::thread backOffice;
        if (o.backOfficeEvery > 0)
            backOffice = std::thread([&] {
                std::unique_lock lock(relogioMutex);
                // wait_for answers false when the time ran out, which is the signal to work, and
                // true when a stop is wanted. The first run comes one interval after the start,
                // and the interval counts from the end of a run: with 60 seconds and a run of 5,
                // runs begin 65 seconds apart.
                while (
                    !relogio.wait_for(lock, std::chrono::seconds(o.backOfficeEvery), [&] { return parar; })) {
                    // Released during the integration, so a stop can set the flag without waiting
                    // for it; the flag is then seen at the next test, before another interval is
                    // slept.
                    lock.unlock();
                    // An exception that left the thread would end the whole process. Here it costs
                    // one run, and the clock goes on to the next.
                    try {
                        for (const QString& p : BackOffice(db).integrar().problemas)
                            std::cerr << "appserver: back office: " << p.toStdString() << "\n";
                    } catch (const DbError& e) {
                        std::cerr << "appserver: back office: " << e.message.toStdString() << "\n";
                    } catch (const std::exception& e) {
                        std::cerr << "appserver: back office: " << e.what() << "\n";
                    }
                    // wait_for expects the lock to be held when it is called, so it is taken again
                    // after both a good and a failed run.
                    lock.lock();
                }
            });
        // A statement still running when a stop comes is cut short, so the server stops at once.
        const int code = standin::serve(server, "appserver", o.listen, [&db, &logic] {
            // Both calls are needed: a held request has not reached the database, so an interrupt
            // would not wake it, and releasing the holds does not end a statement that is already
            // running.
            logic.soltarRetidas();
            db.interrupt();
        });
        // A thread still joinable when it is destroyed ends the process, so a started one has to
        // be joined here. The test skips this when no interval was set.
        if (backOffice.joinable()) {
            {
                const std::lock_guard lock(relogioMutex);
                // Set under the mutex, so the change cannot fall between the thread's test of the
                // flag and its sleep, which would leave it waiting out a whole interval.
                parar = true;
            }
            relogio.notify_all();
            // Waits for an integration in progress. The thread uses the database and the clock's
            // variables by reference, so it has to be over before this block ends and they go.
            backOffice.join();
        }
        return code;
    } catch (const DbError& e) {
        // Failures while starting end up here, such as a seed script that the database rejects;
        // once requests run, handle turns theirs into answers.
        std::cerr << "appserver: " << e.message.toStdString() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "appserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
