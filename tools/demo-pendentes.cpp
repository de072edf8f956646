// Makes, at the demonstration's set-up, the downloads its dashboard shows as pending: notes of the
// SEFAZ stand-in's ledger that the distribution hands out as summaries only, whose keys a user queued
// by hand with the consultation's "Download" (state "F"), as that pop-up writes them. Their keys are
// the ledger's, which each demo makes anew with dates of its own, so the seed is read from the ledger
// rather than written once and kept.
//
// Keys queued by hand, and not notes the NF-e pass left pending ("P"): the pass over the keys queued
// by hand is a run's first step, while the pass over the pending notes comes after the distribution,
// whose first run in the demo makes all the requests by key SEFAZ allows in an hour. So a first
// consultation sends each one's ciência, fetches the full note behind it and completes the row,
// which leaves the dashboard's pending list.

#include "CommandLine.h"
#include "SqlText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QXmlStreamReader>

#include <map>

namespace {

const char* usage =
    "demo-pendentes: the demonstration's pending downloads, read from the SEFAZ stand-in's ledger.\n"
    "  --ledger DIR     the ledger folder (one folder per interested party in it)\n"
    "  --cnpj DIGITS    the company's CNPJ, whose folder is read\n"
    "  --empresa ID     the company's id on the application server\n"
    "  --usuario ID     the user who queued the keys\n"
    "  --quantas N      how many (2 by default): the first summaries, in NSU order, of authorised\n"
    "                   notes with their full note behind them and no cancellation\n"
    "  --out FILE       the SQL for the application-server stand-in (--seed), rows numbered from\n"
    "                   9201\n"
    "Exits 3, writing nothing, when the ledger has fewer such summaries than asked (a ledger made by\n"
    "an older demo); 1 when the file cannot be written, 2 on a bad command line.\n";

constexpr int kPrimeiroId = 9201;
// Not a failure of the tool: the ledger lacks what the demo wants, and the demo starts without it.
constexpr int kFaltamResumos = 3;

// What a document of the party's folder says of a note: a summary's key, issue and situation, or
// a cancellation event's key.
struct Documento {
    bool resumo = false;
    bool cancelamento = false;
    QString chave, emissao, situacao;
};

Documento lerDocumento(const QByteArray& xml) {
    Documento d;
    QXmlStreamReader leitor(xml);
    if (!leitor.readNextStartElement())
        return d;
    d.resumo = leitor.name() == QLatin1String("resNFe");
    QString tipoEvento;
    // The fields sit at any depth (a registered event nests them); the first of each counts.
    while (!leitor.atEnd()) {
        if (leitor.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString nome = leitor.name().toString();
        const bool procurado =
            nome == u"chNFe" || nome == u"dhEmi" || nome == u"cSitNFe" || nome == u"tpEvento";
        if (!procurado)
            continue;
        const QString valor = leitor.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        QString& destino = nome == u"chNFe"     ? d.chave
                           : nome == u"dhEmi"   ? d.emissao
                           : nome == u"cSitNFe" ? d.situacao
                                                : tipoEvento;
        if (destino.isEmpty())
            destino = valor;
    }
    if (leitor.hasError())
        return {};
    d.cancelamento = tipoEvento == u"110111";
    return d;
}

// "2026-11-27T08:23:00-03:00" as the wall-clock time it names.
QDateTime horaLocal(const QString& dh) {
    return QDateTime::fromString(dh.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString ledger, cnpj, saida;
    int empresa = 0;
    int usuario = 0;
    int quantas = 2;
    standin::CommandLine cl("demo-pendentes", usage);
    cl.text("--ledger", ledger);
    cl.text("--cnpj", cnpj);
    cl.number("--empresa", empresa, 1, 1000000);
    cl.number("--usuario", usuario, 1, 1000000);
    cl.number("--quantas", quantas, 1, 20);
    cl.text("--out", saida);
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    QTextStream erro(stderr);
    if (ledger.isEmpty() || cnpj.size() != 14 || empresa <= 0 || usuario <= 0 || saida.isEmpty()) {
        erro << "demo-pendentes: --ledger, --cnpj (14 digits), --empresa, --usuario and --out are required\n";
        return 2;
    }
    const QDir pasta(QDir(ledger).filePath(cnpj));
    // The party's documents are "<NSU>-<anything>.xml"; the full note behind a summary is
    // "<key>.nfeProc.xml", outside the sequence.
    static const QRegularExpression documento(QStringLiteral(R"(^(\d+)-.*\.xml$)"));
    std::map<qulonglong, QString> porNsu;
    for (const QString& nome : pasta.entryList({QStringLiteral("*.xml")}, QDir::Files))
        if (const QRegularExpressionMatch m = documento.match(nome); m.hasMatch())
            porNsu.emplace(m.captured(1).toULongLong(), nome);

    QList<Documento> resumos;
    QSet<QString> canceladas;
    for (const auto& [nsu, nome] : porNsu) {
        QFile f(pasta.filePath(nome));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const Documento d = lerDocumento(f.readAll());
        if (d.resumo)
            resumos << d;
        else if (d.cancelamento)
            canceladas.insert(d.chave);
    }
    // A cancelled note is never handed out by key, and a summary of one has no full note behind it.
    // An access key is 44 digits before it names a file or enters SQL.
    static const QRegularExpression chaveValida(QStringLiteral(R"(^\d{44}$)"));
    QList<Documento> escolhidos;
    for (const Documento& r : resumos)
        if (escolhidos.size() < quantas && chaveValida.match(r.chave).hasMatch() && r.situacao == u"1" &&
            horaLocal(r.emissao).isValid() && !canceladas.contains(r.chave) &&
            QFile::exists(pasta.filePath(r.chave + QStringLiteral(".nfeProc.xml"))))
            escolhidos << r;
    if (escolhidos.size() < quantas) {
        erro << "demo-pendentes: the ledger of " << cnpj << " in " << ledger << " has " << escolhidos.size()
             << " summaries of notes that can be fetched; " << quantas << " are needed\n";
        return kFaltamResumos;
    }

    QString sql = QStringLiteral(
        "-- Downloads pending for the dashboard, made from the SEFAZ stand-in's ledger by demo-pendentes:\n"
        "-- keys of notes handed out as summaries only, queued by hand with the consultation's\n"
        "-- \"Download\".\n");
    int id = kPrimeiroId;
    for (const Documento& r : escolhidos) {
        // Queued an hour after the note was issued; the issuer's CNPJ is the key's, and its name
        // unknown, as the pop-up has them.
        const QString gravacao =
            horaLocal(r.emissao).addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        sql +=
            QStringLiteral("INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_FK_USUARIO, "
                           "NFPROC_CHAVE, NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, "
                           "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, NFPROC_CNPJ_EMIT)\n"
                           "VALUES (%1, %2, %3, %4, 'N', 1, %5, 'F', 'S', %6);\n")
                .arg(id++)
                .arg(empresa)
                .arg(usuario)
                .arg(SqlText::QuotedStr(r.chave), SqlText::QuotedStr(gravacao),
                     SqlText::QuotedStr(r.chave.mid(6, 14)));
    }
    QFile f(saida);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(sql.toUtf8()) < 0) {
        erro << "demo-pendentes: cannot write " << saida << "\n";
        return 1;
    }
    return 0;
}
