// An end-to-end consultation (the run, no window) of a generated ledger of full notes, their
// events and CT-e, through the application-server and SEFAZ stand-ins on this machine. Reports
// documents per second, application-server round trips per document by kind (read from the
// stand-in's request log), SEFAZ requests, the rate of the run's first and last fifth, the disk
// syncs and the tries to name a saved file of the client per document, and the peak memory of the
// client.
//
//   bench_consulta [documentos] [--delay-ms N]     (5000 documents by default)
//
// With --delay-ms the application server waits N ms before every answer of the whole run, as a
// firm's server that far away would; the sample runs that count round trips are not delayed.

#include "AppServerProcess.h"
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "ConsultaDFe.h"
#include "SaveFile.h"
#include "SefazProcess.h"
#include "SementeConsulta.h"
#include "pcnAuxiliar.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kCnpj = QStringLiteral("11222333000181");

class Relogio : public IRelogioConsulta {
public:
    QDateTime agora() const override { return QDateTime::currentDateTime(); }
};

QByteArray cteProc(int numero) {
    const QString corpo = QStringLiteral("352605") + QStringLiteral("45997418000153") +
                          QStringLiteral("57001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("123456789");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cteProc "
               "xmlns=\"http://www.portalfiscal.inf.br/cte\" "
               "versao=\"4.00\"><CTe><infCte Id=\"CTe%1\" versao=\"4.00\"><ide><cUF>35</cUF><mod>57</mod>"
               "<serie>1</serie><nCT>%2</nCT><dhEmi>2026-05-13T10:00:00-03:00</dhEmi><modal>01</modal></ide>"
               "<emit><CNPJ>45997418000153</CNPJ><IE>110042490011</IE><xNome>TRANSPORTADORA EXEMPLO</xNome>"
               "</emit><vPrest><vTPrest>480.00</vTPrest><vRec>480.00</vRec></vPrest></infCte></CTe><protCTe "
               "versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP-CTe-2026</verAplic><chCTe>%1</chCTe>"
               "<dhRecbto>2026-05-13T10:00:30-03:00</dhRecbto><nProt>135260000004502</nProt>"
               "<digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo>"
               "</infProt></protCTe></cteProc>")
        .arg(corpo + QString::number(digito))
        .arg(numero)
        .toUtf8();
}

// When each document of the run began: the distribution pass reports every item before it files it.
class Marcas : public IAcompanhamentoConsulta {
public:
    explicit Marcas(const QElapsedTimer& relogio)
        : m_relogio(relogio) {}
    void progresso(int valor, int) override {
        if (valor > 0)
            inicios.push_back(m_relogio.nsecsElapsed());
    }
    void consultaEncerrada(bool) override {}
    std::vector<qint64> inicios;

private:
    const QElapsedTimer& m_relogio;
};

// Puts on the disk what the set-up wrote and deleted (the ledger's copies, the generator's files
// removed), so that the run's own syncs do not pay for it.
void assentar(const QString& pasta) {
    const int fd = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

long picoMemoriaKb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

struct Ledger {
    int notas = 0, eventos = 0, ctes = 0;
    int total() const { return notas + eventos + ctes; }
};

// The generator's ledger without its summaries (a summary needs one of the 20 downloads by key SEFAZ
// allows per hour), numbered again from 1, and `ctes` CT-e beside it.
Ledger escreverLedger(const QString& raiz, int notasEEventos, int ctes, unsigned semente) {
    Ledger l;
    const QString bruto = raiz + QStringLiteral("/bruto");
    QProcess gerador;
    gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                  {QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--count"),
                   QString::number(notasEEventos * 10 / 3 + 50), QStringLiteral("--seed"),
                   QString::number(semente), QStringLiteral("--out"), bruto});
    gerador.waitForFinished(-1);
    QDir origem(bruto + u'/' + kCnpj);
    QStringList arquivos = origem.entryList({QStringLiteral("*.xml")}, QDir::Files);
    std::sort(arquivos.begin(), arquivos.end(), [](const QString& a, const QString& b) {
        return a.section(u'-', 0, 0).toInt() < b.section(u'-', 0, 0).toInt();
    });
    const QString destino = raiz + u'/' + kCnpj;
    QDir().mkpath(destino + QStringLiteral("/CTe"));
    int nsu = 0;
    for (const QString& a : arquivos) {
        if (nsu == notasEEventos)
            break;
        const bool nota = a.endsWith(QLatin1String("-nfeProc.xml"));
        const bool evento = a.endsWith(QLatin1String("-procEventoNFe.xml"));
        if (!nota && !evento)
            continue;
        QFile::copy(origem.filePath(a), destino + u'/' + QString::number(++nsu) + u'-' + a.section(u'-', 1));
        (nota ? l.notas : l.eventos)++;
    }
    for (int i = 1; i <= ctes; ++i) {
        QFile f(destino + QStringLiteral("/CTe/%1-cte.xml").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(cteProc(1000 + i));
    }
    l.ctes = ctes;
    QDir(bruto).removeRecursively();
    return l;
}

struct Medida {
    double segundos = 0;
    int pedidosServidor = 0;
    int pedidosSefaz = 0;
    // Time the stand-ins spent answering, from their request logs.
    double segundosServidor = 0, segundosSefaz = 0;
    QMap<QString, int> porOperacao;
    QString log;
    // Documents per second of the first and of the last fifth of the documents, each timed from a
    // document's start; the first from the first document's, so the run's set-up is left out.
    double taxaPrimeiroQuinto = 0, taxaUltimoQuinto = 0;
    int documentos = 0;
    // Each document's start, from the clock's start, in the passes' order (NF-e, then CT-e), and
    // the run's end.
    std::vector<qint64> inicios;
    qint64 fim = 0;
    std::uint64_t sincronizacoes = 0, nomes = 0;
    long picoMemoriaKb = 0;
};

// What a recorded request of the application server did, named by its table and verb.
QString operacao(const QJsonObject& r) {
    const QString metodo = r[QStringLiteral("method")].toString();
    const QString caminho = r[QStringLiteral("path")].toString();
    static const QRegularExpression tabela(QStringLiteral("(?:FROM|from)\\s+(?:dbo\\.)?(\\w+)"));
    const QString corpo = QUrl::fromPercentEncoding(caminho.toUtf8());
    const QRegularExpressionMatch m = tabela.match(corpo);
    QString alvo = m.hasMatch() ? m.captured(1) : caminho.section(u'/', -2, -2);
    if (alvo.isEmpty())
        alvo = caminho.section(u'?', 0, 0).section(u'/', -1);
    return metodo + u' ' + alvo;
}

Medida consultar(const QString& raizLedger, const CertificateFactory& ca, const QString& pasta,
                 const QStringList& opcoesServidor) {
    SefazProcess sefaz(ca, {QStringLiteral("--ledger"), raizLedger, QStringLiteral("--no-656")});
    EmpresaDaConsulta e;
    e.serie = QStringLiteral("0A1B2C");
    e.certificadoNoBanco = QStringLiteral("S");
    e.pfx = ca.company("1234").pfx;
    e.senhaPfx = QStringLiteral("1234");
    e.dataInicio = QStringLiteral("2026-01-01 00:00:00");
    QDir().mkpath(pasta);
    const QString semente = pasta + QStringLiteral("/semente.sql");
    {
        QFile f(semente);
        f.open(QIODevice::WriteOnly);
        f.write(sementeConsulta({e}).toUtf8());
    }
    AppServerProcess servidor(QStringList{QStringLiteral("--seed"), semente} + opcoesServidor);
    const QString nfe = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
    const QString cte = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/");
    const QString servicos = pasta + QStringLiteral("/servicos.ini");
    {
        QFile f(servicos);
        f.open(QIODevice::WriteOnly);
        f.write(tabelaDeServicos({{QStringLiteral("NFe_AN_H"), QStringLiteral("NFeDistribuicaoDFe_1.01"),
                                   sefaz.url(QStringLiteral("/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx")),
                                   nfe + QStringLiteral("NFeDistribuicaoDFe"),
                                   nfe + QStringLiteral("NFeDistribuicaoDFe/nfeDistDFeInteresse")},
                                  {QStringLiteral("NFe_AN_H"), QStringLiteral("RecepcaoEvento_1.00"),
                                   sefaz.url(QStringLiteral("/ws/NFeRecepcaoEvento4.asmx")),
                                   nfe + QStringLiteral("NFeRecepcaoEvento4"),
                                   nfe + QStringLiteral("NFeRecepcaoEvento4/nfeRecepcaoEvento")},
                                  {QStringLiteral("CTe_AN_H"), QStringLiteral("CTeDistribuicaoDFe_1.00"),
                                   sefaz.url(QStringLiteral("/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx")),
                                   cte + QStringLiteral("CTeDistribuicaoDFe"),
                                   cte + QStringLiteral("CTeDistribuicaoDFe/cteDistDFeInteresse")}}));
    }
    Relogio relogio;
    QElapsedTimer relogioReal;
    Marcas marcas(relogioReal);
    std::atomic<bool> consultaNotas{false};
    TConsultaDFe::Ambiente a;
    a.servidor = servidor.config();
    a.pastaDados = pasta + QStringLiteral("/dados");
    a.pastaPrograma = QStringLiteral(TARVELIN_BUILD_DIR);
    a.chaveSenhaCertificado = QStringLiteral("pEr#4731");
    a.arquivoCA = sefaz.caFile();
    a.arquivoServicos = servicos;
    a.relogio = &relogio;
    a.acompanhamento = &marcas;
    a.consultaNotas = &consultaNotas;
    TConsultaDFe consulta(a);
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("5");
    d.UsuarioLogadoNome = QStringLiteral("Bench");
    d.EmpresaAtivaID = QStringLiteral("1");
    d.EmpresaAtivaCNPJ = kCnpj;
    d.EmpresaAtivaUF = QStringLiteral("SP");
    d.TypeTLS = TSSLType::LT_TLSv1_2;
    consulta.pausaReenvioMs = 0;
    const int antes = static_cast<int>(servidor.requests().size());
    assentar(pasta);
    const std::uint64_t sincronizacoes = sincronizacoesFeitas();
    const std::uint64_t nomes = nomesTentados();
    relogioReal.start();
    consulta.prepararInicio(d, false);
    consulta.executar();
    Medida m;
    const qint64 fim = relogioReal.nsecsElapsed();
    m.segundos = fim / 1e9;
    // Before the request logs below are read into memory.
    m.picoMemoriaKb = picoMemoriaKb();
    m.sincronizacoes = sincronizacoesFeitas() - sincronizacoes;
    m.nomes = nomesTentados() - nomes;
    m.inicios = marcas.inicios;
    m.fim = fim;
    const std::vector<qint64>& t = marcas.inicios;
    m.documentos = static_cast<int>(t.size());
    const std::size_t quinto = t.size() / 5;
    if (quinto > 0) {
        m.taxaPrimeiroQuinto = quinto / ((t[quinto] - t[0]) / 1e9);
        m.taxaUltimoQuinto = quinto / ((fim - t[t.size() - quinto]) / 1e9);
    }
    const QList<QJsonObject> pedidos = servidor.requests();
    m.pedidosServidor = static_cast<int>(pedidos.size()) - antes;
    const auto duracao = [](const QJsonObject& r) {
        return (r[QStringLiteral("answered_ms")].toDouble() - r[QStringLiteral("received_ms")].toDouble()) /
               1000;
    };
    for (qsizetype i = antes; i < pedidos.size(); ++i) {
        ++m.porOperacao[operacao(pedidos[i])];
        m.segundosServidor += duracao(pedidos[i]);
    }
    const QList<QJsonObject> pedidosSefaz = sefaz.requests();
    m.pedidosSefaz = static_cast<int>(pedidosSefaz.size());
    for (const QJsonObject& r : pedidosSefaz)
        m.segundosSefaz += duracao(r);
    m.log = consulta.LogConsulta();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int documentos = 5000;
    QStringList opcoesServidor;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--delay-ms") && i + 1 < argc)
            opcoesServidor << arg << QString::fromLocal8Bit(argv[++i]);
        else
            documentos = arg.toInt();
    }
    const CertificateFactory ca;
    QTemporaryDir dir;

    // Round trips per document of each kind: a small ledger of that kind alone, less the run's own
    // fixed round trips (an empty ledger).
    const auto rodar = [&](const QString& nome, int notasEEventos, int ctes, unsigned semente,
                           const QStringList& opcoes = {}) {
        const QString raiz = dir.filePath(nome);
        const Ledger l = escreverLedger(raiz + QStringLiteral("/ledger"), notasEEventos, ctes, semente);
        return std::make_pair(l, consultar(raiz + QStringLiteral("/ledger"), ca, raiz, opcoes));
    };
    const auto [l0, vazio] = rodar(QStringLiteral("vazio"), 0, 0, 1);
    const auto [lc, soCtes] = rodar(QStringLiteral("ctes"), 0, 100, 2);
    const auto [lm, amostra] = rodar(QStringLiteral("amostra"), 300, 0, 3);
    std::printf("run overhead: %d application-server round trips, %d SEFAZ requests\n", vazio.pedidosServidor,
                vazio.pedidosSefaz);
    std::printf("CT-e: %.2f round trips per CT-e (%d CT-e)\n",
                double(soCtes.pedidosServidor - vazio.pedidosServidor) / lc.ctes, lc.ctes);
    std::printf("NF-e sample: %d notes, %d events, %.2f round trips per document\n", lm.notas, lm.eventos,
                double(amostra.pedidosServidor - vazio.pedidosServidor) / (lm.notas + lm.eventos));
    std::printf("  by operation (sample run):\n");
    for (auto it = amostra.porOperacao.cbegin(); it != amostra.porOperacao.cend(); ++it)
        std::printf("    %-50s %6d\n", qPrintable(it.key()), it.value());

    const int ctes = documentos / 10;
    const auto [l, m] = rodar(QStringLiteral("completo"), documentos - ctes, ctes, 4, opcoesServidor);
    const bool terminou = m.log.contains(QStringLiteral("END-PROC"));
    std::printf("\nend to end: %d documents (%d notes, %d events, %d CT-e) in %.2f s: %.0f documents/s%s\n",
                l.total(), l.notas, l.eventos, l.ctes, m.segundos, l.total() / m.segundos,
                terminou ? "" : " (the run did not end normally)");
    std::printf("application-server round trips: %d (%.2f per document)\n", m.pedidosServidor,
                double(m.pedidosServidor) / l.total());
    std::printf(
        "first fifth: %.0f documents/s, last fifth: %.0f documents/s (%d documents each, from the first "
        "document's start)\n",
        m.taxaPrimeiroQuinto, m.taxaUltimoQuinto, m.documentos / 5);
    // The CT-e pass comes last and costs less a document (no ciência), so like is compared with
    // like within the NF-e pass too.
    const std::size_t nfe = static_cast<std::size_t>(l.notas + l.eventos);
    if (nfe >= 5 && m.inicios.size() >= nfe) {
        const std::size_t quinto = nfe / 5;
        const qint64 fimNfe = m.inicios.size() > nfe ? m.inicios[nfe] : m.fim;
        std::printf(
            "NF-e pass: first fifth %.0f documents/s, last fifth %.0f documents/s (%zu documents each)\n",
            quinto / ((m.inicios[quinto] - m.inicios[0]) / 1e9),
            quinto / ((fimNfe - m.inicios[nfe - quinto]) / 1e9), quinto);
    }
    std::printf("disk syncs: %llu (%.2f per document), file naming calls (rename without replacing, or "
                "link where the file system has none): %llu (%.2f per document), counted by SaveFile\n",
                static_cast<unsigned long long>(m.sincronizacoes), double(m.sincronizacoes) / l.total(),
                static_cast<unsigned long long>(m.nomes), double(m.nomes) / l.total());
    std::printf("SEFAZ requests: %d\n", m.pedidosSefaz);
    std::printf("time spent answering: application server %.2f s, SEFAZ %.2f s\n", m.segundosServidor,
                m.segundosSefaz);
    std::printf("client peak memory: %ld MiB\n", m.picoMemoriaKb / 1024);
    if (!terminou)
        std::printf("%s\n", qPrintable(m.log.right(3000)));
    return terminou ? 0 : 1;
}
