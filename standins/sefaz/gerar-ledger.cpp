// Writes a ledger for the SEFAZ stand-in: N documents made available to one CNPJ, the same ones for
// the same seed, with valid access keys and issuers. Note summaries, full notes, event summaries and
// full events (cancellations among them), numbered 1 to N; and in the party's CTe folder, numbered
// apart, full CT-e in each situation, CT-e events, and CT-e OS and GTV-e documents. On request, the
// full note behind each summary too, which the authority hands out by key only after a ciência.

#include "CommandLine.h"
#include "FiscalText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <random>

namespace {

// The ranges and defaults told here are set separately in main, so a change to one needs the same
// change to the other.
const char* usage = "gerar-ledger: writes a ledger of N documents for one CNPJ, reproducible from a seed.\n"
                    "  --cnpj DIGITS     the interested party (14 digits)\n"
                    "  --count N         how many documents (1 to 100000)\n"
                    "  --cte-count N     how many CT-e documents, in DIR/<CNPJ>/CTe (as many as --count by\n"
                    "                    default; 0 writes none)\n"
                    "  --seed S          the seed (0 by default)\n"
                    "  --start DATE      the day the documents start, yyyy-MM-dd (2026-01-05 by default);\n"
                    "                    they follow one another by minutes to an hour\n"
                    "  --summaries N     at most N of the notes are given as summaries, the others in\n"
                    "                    full (no limit by default)\n"
                    "  --notes-behind-summaries\n"
                    "                    also writes the full note behind each summary, as\n"
                    "                    <key>.nfeProc.xml (cancelled ones have none): handed out by\n"
                    "                    key once a ciencia is received\n"
                    "  --out DIR         the ledger folder; the party's folder is made in it\n";

// An issuer as drawn. The name is raw text; the functions that place it in XML escape it.
struct Emitente {
    QString cnpj;
    QString nome;
};

// One random sequence from which a ledger's variable parts are drawn. Each draw moves the sequence
// on, so adding, removing or reordering a call changes everything generated after it for the same
// seed.
class Gerador {
public:
    explicit Gerador(unsigned seed)
        : m_rng(seed) {}

    // Both ends are included: entre(0, 9) can give 0 and 9. The standard leaves the distribution's
    // algorithm to the library, so the same seed may give other numbers with another standard
    // library.
    int entre(int a, int b) { return std::uniform_int_distribution<int>(a, b)(m_rng); }

    QString digitos(int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'0' + entre(0, 9));
        return s;
    }

    // Builds a 14-digit CNPJ: eight random digits, the fixed 0001, then two check digits. With the
    // three digits of the name, an issuer costs twelve calls to entre.
    Emitente emitente() {
        QString base = digitos(8) + QStringLiteral("0001");
        base += QString::number(fiscaltext::mod11CheckDigit(base, 9));
        // The same call as above, but base now has 13 digits, the first check digit among them;
        // the second one must cover it.
        base += QString::number(fiscaltext::mod11CheckDigit(base, 9));
        static const char* nomes[] = {"METALURGICA", "COMERCIO DE ACO", "DISTRIBUIDORA", "ACME S/A",
                                      "INDUSTRIA E COMERCIO"};
        return {base, QString::fromLatin1(nomes[entre(0, 4)]) + u' ' + digitos(3) + QStringLiteral(" LTDA")};
    }

    // `modelo`: 55 NF-e, 57 CT-e, 64 GTV-e, 67 CT-e OS.
    QString chave(const QString& cnpj, const QDateTime& emissao, int numero, int modelo = 55) {
        // The body has 43 digits: 2 for the state, 4 for year and month, 14 for the CNPJ, 2 for
        // the model, 3 for the series, 9 for the number, 1 for the fixed 1 and 8 random ones. The
        // XML functions cut fields out by these offsets (model at 20, number at 25, random digits
        // at 35), so a change of layout must reach them too.
        QString corpo = QStringLiteral("35") + emissao.toString(QStringLiteral("yyMM")) + cnpj +
                        QString::number(modelo) + QStringLiteral("001") +
                        QString::number(numero).rightJustified(9, u'0') + u'1' + digitos(8);
        // The 44th digit is computed over the 43 before it, so the body must be complete first. As
        // callers pass the document's sequence number as numero, two keys in one folder cannot be
        // equal.
        return corpo + QString::number(fiscaltext::mod11CheckDigit(corpo, 9));
    }

private:
    std::mt19937 m_rng;
};

// The offset is fixed text: the clock time is written as it stands, with no conversion from the
// machine's time zone.
QString dh(const QDateTime& d) {
    return d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("-03:00");
}

// The value 100.00 and the protocol number are the ones nfeProc writes, so a summary and the full
// note behind it agree. The one time given serves as both issue and receipt.
QString resNFe(const QString& chave, const Emitente& e, const QDateTime& emissao, int cSit) {
    return QStringLiteral(
               "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
               "<CNPJ>%2</CNPJ><xNome>%3</xNome><IE>110042490011</IE><dhEmi>%4</dhEmi><tpNF>1</tpNF>"
               "<vNF>100.00</vNF><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal><dhRecbto>%4</dhRecbto>"
               "<nProt>135260000009999</nProt><cSitNFe>%5</cSitNFe></resNFe>")
        .arg(chave, e.cnpj, e.nome.toHtmlEscaped(), dh(emissao))
        .arg(cSit);
}

// The items of a generated note: one to three, told by its number so that no random draw is spent
// and the rest of a seed's ledger stays what it was; their values add up to the note's 100.00.
QString itens(int numero) {
    struct Item {
        const char* codigo;
        const char* descricao;
        const char* ncm;
        const char* cfop;
        const char* quantidade;
        const char* unitario;
        const char* total;
    };
    // Row n has n + 1 items and the rest of the row is null pointers. The totals of each row add
    // up to 100.00, as 50.00 + 30.00 + 20.00 do in the last, and quantity times unit price gives
    // each total.
    static const Item todos[3][3] = {
        {{"P-100", "PARAFUSO SEXTAVADO M8", "73181500", "5102", "100.0000", "1.0000000000", "100.00"}},
        {{"C-200", "CHAPA DE ACO 2MM", "72085100", "5102", "3.0000", "20.0000000000", "60.00"},
         {"F-210", "FRETE DE DEMONSTRACAO", "00000000", "5949", "1.0000", "40.0000000000", "40.00"}},
        {{"T-300", "TINTA ESMALTE 3,6L", "32089010", "6102", "2.0000", "25.0000000000", "50.00"},
         {"R-310", "ROLO DE PINTURA", "96034090", "6102", "3.0000", "10.0000000000", "30.00"},
         {"L-320", "LIXA D'AGUA 220", "68051000", "6102", "10.0000", "2.0000000000", "20.00"}}};
    // Note 7 gives 7 % 3 = 1, hence the second row and its two items, 60.00 and 40.00; note 9
    // gives 0 and a single item.
    const int n = numero % 3;
    QString saida;
    // The bound is n itself, included: going further would read the null entries of the shorter
    // rows.
    for (int i = 0; i <= n; ++i) {
        const Item& t = todos[n][i];
        saida +=
            QStringLiteral("<det nItem=\"%1\"><prod><cProd>%2</cProd><cEAN>SEM GTIN</cEAN><xProd>%3</xProd>"
                           "<NCM>%4</NCM><CFOP>%5</CFOP><uCom>UN</uCom><qCom>%6</qCom><vUnCom>%7</vUnCom>"
                           "<vProd>%8</vProd></prod></det>")
                .arg(i + 1)
                .arg(QLatin1String(t.codigo), QString::fromUtf8(t.descricao).toHtmlEscaped(),
                     QLatin1String(t.ncm), QLatin1String(t.cfop), QLatin1String(t.quantidade),
                     QLatin1String(t.unitario), QLatin1String(t.total));
    }
    return saida;
}

// Makes no random draw: number, random code, check digit and items all come from the key. The same
// arguments therefore give the same note, and calling it does not disturb the ledger's sequence.
QString nfeProc(const QString& chave, const Emitente& e, const QString& destinatario,
                const QDateTime& emissao) {
    return QStringLiteral(
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
               "Id=\"NFe%1\" "
               "versao=\"4.00\"><ide><cUF>35</cUF><cNF>%6</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</"
               "serie>"
               "<nNF>%7</nNF><dhEmi>%4</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</"
               "cMunFG><tpImp>1</tpImp>"
               "<tpEmis>1</tpEmis><cDV>%8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal>"
               "<indPres>9</indPres><procEmi>0</procEmi><verProc>GERADOR</verProc></ide><emit><CNPJ>%2</CNPJ>"
               "<xNome>%3</xNome><enderEmit><xLgr>RUA A</xLgr><nro>1</nro><xBairro>CENTRO</xBairro>"
               "<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit>"
               "<IE>110042490011</IE><CRT>3</CRT></emit><dest><CNPJ>%5</CNPJ><xNome>DESTINATARIO</xNome>"
               "<indIEDest>9</indIEDest></dest>%9<total><ICMSTot><vProd>100.00</vProd><vNF>100.00</vNF></"
               "ICMSTot>"
               "</total></infNFe></NFe><protNFe "
               "versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
               "<chNFe>%1</chNFe><dhRecbto>%4</dhRecbto><nProt>135260000009999</nProt><cStat>100</cStat>"
               "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>")
        .arg(chave, e.cnpj, e.nome.toHtmlEscaped(), dh(emissao), destinatario, chave.mid(35, 8),
             QString::number(chave.mid(25, 9).toInt()), chave.right(1), itens(chave.mid(25, 9).toInt()));
}

QString resEvento(const QString& chave, const QString& autor, const QDateTime& quando) {
    return QStringLiteral(
               "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>91</cOrgao>"
               "<CNPJ>%1</CNPJ><chNFe>%2</chNFe><dhEvento>%3</dhEvento><tpEvento>210210</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><xEvento>Ciencia da Operacao</xEvento><dhRecbto>%3</dhRecbto>"
               "<nProt>891260000000077</nProt></resEvento>")
        .arg(autor, chave, dh(quando));
}

// The protocol number inside detEvento is the one resNFe and nfeProc give a note, so the
// cancellation refers to the authorisation it undoes; the event's own number, in retEvento, is a
// different one.
QString procCancelamento(const QString& chave, const Emitente& e, const QString& destinatario,
                         const QDateTime& quando) {
    return QStringLiteral(
               "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
               "versao=\"1.00\">"
               "<infEvento "
               "Id=\"ID110111%101\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>%2</CNPJ><chNFe>%1</chNFe>"
               "<dhEvento>%3</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</"
               "verEvento>"
               "<detEvento "
               "versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135260000009999</nProt>"
               "<xJust>Pedido cancelado pelo cliente</xJust></detEvento></infEvento></evento>"
               "<retEvento "
               "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao>"
               "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>%1</chNFe>"
               "<tpEvento>110111</tpEvento><xEvento>Cancelamento "
               "registrado</xEvento><nSeqEvento>1</nSeqEvento>"
               "<CNPJDest>%4</CNPJDest><dhRegEvento>%3</dhRegEvento><nProt>135260000009998</nProt></"
               "infEvento>"
               "</retEvento></procEventoNFe>")
        .arg(chave, e.cnpj, dh(quando), destinatario);
}

// A full CT-e (root `cteProc`), CT-e OS (`cteOSProc`, document `CTeOS`) or GTV-e (`GTVeProc`,
// document `GTVe`) with the authority's answer `cStat`: 100 authorised, 101 cancelled, 110 denied,
// 132 closed.
QString cteProc(const QString& raiz, const QString& documento, const QString& chave, const Emitente& e,
                const QDateTime& emissao, int cStat) {
    // One template serves the three kinds: raiz and documento each name both an opening and a
    // closing tag, so the pairs always match.
    return QStringLiteral(
               "<%1 xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><%2><infCte Id=\"CTe%3\" "
               "versao=\"4.00\"><ide><cUF>35</cUF><mod>%4</mod><serie>1</serie><nCT>%5</nCT><dhEmi>%6</dhEmi>"
               "<modal>01</modal></ide><emit><CNPJ>%7</CNPJ><IE>110042490011</IE><xNome>%8</xNome></emit>"
               "<vPrest><vTPrest>480.00</vTPrest><vRec>480.00</vRec></vPrest></infCte></%2><protCTe "
               "versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP-CTe</verAplic><chCTe>%3</chCTe>"
               "<dhRecbto>%6</dhRecbto><nProt>135260000004502</nProt><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc="
               "</digVal><cStat>%9</cStat><xMotivo>Situacao do CT-e</xMotivo></infProt></protCTe></%1>")
        .arg(raiz, documento, chave, chave.mid(20, 2), QString::number(chave.mid(25, 9).toInt()), dh(emissao),
             e.cnpj, e.nome.toHtmlEscaped())
        .arg(cStat);
}

// The party's "Prestação do Serviço em Desacordo" on a CT-e, registered.
QString procEventoCTe(const QString& chave, const QString& autor, const QDateTime& quando) {
    // The event date and the registration date are the same moment, and the status is 135,
    // registered. The author is whatever CNPJ the caller gives; main passes the party's, not the
    // issuer's.
    return QStringLiteral(
               "<procEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><eventoCTe "
               "versao=\"4.00\"><infEvento Id=\"ID610110%1001\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
               "<CNPJ>%2</CNPJ><chCTe>%1</chCTe><dhEvento>%3</dhEvento><tpEvento>610110</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><detEvento versaoEvento=\"4.00\"><evPrestDesacordo><descEvento>"
               "Prestacao do Servico em Desacordo</descEvento><indDesacordoOper>1</indDesacordoOper><xObs>"
               "Carga com avarias</xObs></evPrestDesacordo></detEvento></infEvento></eventoCTe><retEventoCTe "
               "versao=\"4.00\"><infEvento Id=\"ID135260000004503\"><tpAmb>2</tpAmb><verAplic>SP-CTe"
               "</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a CT-e"
               "</xMotivo><chCTe>%1</chCTe><tpEvento>610110</tpEvento><xEvento>Prestacao do Servico em "
               "Desacordo</xEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>%3</dhRegEvento><nProt>"
               "135260000004503</nProt></infEvento></retEventoCTe></procEventoCTe>")
        .arg(chave, autor, dh(quando));
}

// The folder must exist already, as opening a file does not create it. An existing file of the
// same name is replaced.
bool gravar(const QString& arquivo, const QString& xml) {
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The declaration is added here, so the functions that build documents must not write one. It
    // says UTF-8, which is what toUtf8 gives.
    const QByteArray bytes = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + xml.toUtf8();
    // A short write counts as a failure, and so does the -1 that write returns on an error.
    return f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString cnpj, saida;
    // 0 lies outside the range accepted for --count, so it still means "not given" when the
    // required options are checked.
    int quantidade = 0;
    // -1 means "not given", since 0 is a valid request for no CT-e; it becomes the NF-e count
    // further down.
    int quantidadeCTe = -1;
    int semente = 0;
    // -1 means no limit; from 0 up it is the number of summaries still allowed, counted down in
    // the loop.
    int resumos = -1;
    bool notasDosResumos = false;
    QString inicio = QStringLiteral("2026-01-05");
    standin::CommandLine cl("gerar-ledger", usage);
    cl.text("--cnpj", cnpj);
    cl.number("--count", quantidade, 1, 100000);
    cl.number("--cte-count", quantidadeCTe, 0, 100000);
    cl.number("--seed", semente, 0, 2000000000);
    cl.number("--summaries", resumos, 0, 100000);
    cl.flag("--notes-behind-summaries", notasDosResumos);
    cl.text("--start", inicio);
    cl.text("--out", saida);
    // A code of 0 or more ends the program with that code; a negative one means the options were
    // read and the work goes on.
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    QTextStream erro(stderr);
    // Exit code 2 stands for wrong options, here and for the date; 1 is for folders and files that
    // cannot be written.
    if (cnpj.size() != 14 || !fiscaltext::isValidCnpj(cnpj) || saida.isEmpty() || quantidade <= 0) {
        erro << "gerar-ledger: --cnpj (14 digits, valid), --count and --out are required\n";
        return 2;
    }
    const QDate primeiroDia = QDate::fromString(inicio, QStringLiteral("yyyy-MM-dd"));
    // A text that does not match the format, or a day that does not exist such as 2026-02-30,
    // gives an invalid date.
    if (!primeiroDia.isValid()) {
        erro << "gerar-ledger: --start takes a date as yyyy-MM-dd\n";
        return 2;
    }
    const QString pasta = QDir(saida).filePath(cnpj);
    // Succeeds too when the folder is already there. Files of an earlier run stay unless this run
    // writes the same names.
    if (!QDir().mkpath(pasta)) {
        erro << "gerar-ledger: cannot create " << pasta << "\n";
        return 1;
    }
    Gerador g(static_cast<unsigned>(semente));
    // Both kinds of notes go in, summaries and full ones, and none is taken out, so several events
    // may concern the same note.
    QList<std::pair<QString, Emitente>> notas; // notes already made, for the events
    QDateTime quando(primeiroDia, QTime(8, 0));
    for (int nsu = 1; nsu <= quantidade; ++nsu) {
        // The clock moves before the document is made, so even the first one is dated at least a
        // minute after 08:00. Times rise with the numbers, and an event is always later than its
        // note.
        quando = quando.addSecs(g.entre(60, 3600));
        // Of ten values, 0 to 5 are summaries, 6 and 7 full notes, 8 an event summary and 9 a
        // cancellation. The first document is forced to be a note, as an event needs one to refer
        // to.
        const int tipo = notas.isEmpty() ? 0 : g.entre(0, 9);
        QString xml;
        QString nome;
        // Once the summaries allowed are written, a note that would have been one comes in full.
        if (tipo <= 5 && resumos != 0) {
            const Emitente e = g.emitente();
            const QString chave = g.chave(e.cnpj, quando, nsu);
            notas.append({chave, e});
            // About one summary in ten is given as cancelled (3) rather than authorised (1). This
            // draw is made for summaries alone, so once --summaries turns one into a full note,
            // the rest of the ledger differs from that of the same seed without the limit.
            const int cSit = g.entre(0, 9) == 0 ? 3 : 1;
            xml = resNFe(chave, e, quando, cSit);
            nome = QStringLiteral("-resNFe.xml");
            // Just a positive limit is counted down: -1 stays as it is, and 0 closes this branch
            // for the rest of the run.
            if (resumos > 0)
                --resumos;
            // Not an "<NSU>-" name: the distribution never hands it out in the party's sequence. A
            // cancelled note is never released, so it has none.
            if (notasDosResumos && cSit == 1 &&
                !gravar(QDir(pasta).filePath(chave + QStringLiteral(".nfeProc.xml")),
                        nfeProc(chave, e, cnpj, quando))) {
                erro << "gerar-ledger: cannot write in " << pasta << "\n";
                return 1;
            }
        } else if (tipo <= 7) {
            const Emitente e = g.emitente();
            const QString chave = g.chave(e.cnpj, quando, nsu);
            notas.append({chave, e});
            xml = nfeProc(chave, e, cnpj, quando);
            nome = QStringLiteral("-nfeProc.xml");
        } else if (tipo == 8) {
            // The references point into the list, so nothing may be appended to notas while they
            // are in use. The list cannot be empty here, because an empty one forces type 0.
            const auto& [chave, e] = notas[g.entre(0, static_cast<int>(notas.size()) - 1)];
            xml = resEvento(chave, e.cnpj, quando);
            nome = QStringLiteral("-resEvento.xml");
        } else {
            const auto& [chave, e] = notas[g.entre(0, static_cast<int>(notas.size()) - 1)];
            xml = procCancelamento(chave, e, cnpj, quando);
            nome = QStringLiteral("-procEventoNFe.xml");
        }
        // The number in front of the name is the document's NSU, without leading zeros: document
        // 12 as a summary becomes 12-resNFe.xml. On a failure the files already written stay.
        if (!gravar(QDir(pasta).filePath(QString::number(nsu) + nome), xml)) {
            erro << "gerar-ledger: cannot write in " << pasta << "\n";
            return 1;
        }
    }

    // The CT-e come from a generator of their own, so the NF-e of a seed stay what they were.
    if (quantidadeCTe < 0)
        quantidadeCTe = quantidade;
    // The NF-e part is complete by now, so asking for no CT-e is a normal end and no CTe folder is
    // made.
    if (quantidadeCTe == 0)
        return 0;
    const QString pastaCTe = QDir(pasta).filePath(QStringLiteral("CTe"));
    if (!QDir().mkpath(pastaCTe)) {
        erro << "gerar-ledger: cannot create " << pastaCTe << "\n";
        return 1;
    }
    // The constant keeps the two sequences apart for one seed: with seed 0 the NF-e use 0 and the
    // CT-e 7919. The NF-e count and options thus have no effect on the CT-e draws.
    Gerador gc(static_cast<unsigned>(semente) + 7919u);
    // CT-e without an event yet: each event goes to one of them, so no CT-e has the same event twice.
    QStringList semEvento;
    // The order matters: types 0 to 3 are used as indexes into it, so the first four CT-e get 100,
    // 101, 110 and 132 in turn.
    static const int situacoes[] = {100, 101, 110, 132};
    // The clock starts again at 08:00 of the first day, so CT-e dates do not depend on how many
    // NF-e came before.
    quando = QDateTime(primeiroDia, QTime(8, 0));
    for (int nsu = 1; nsu <= quantidadeCTe; ++nsu) {
        quando = quando.addSecs(gc.entre(60, 3600));
        // The first seven are one of each kind, so that any ledger of seven or more holds them all.
        static const int primeiros[] = {0, 1, 2, 3, 6, 8, 9};
        // The fifth document is the first event and finds four CT-e waiting. From the eighth on
        // the type is drawn, unless no CT-e is left without an event; then type 0 makes a new,
        // authorised one.
        const int tipo = nsu <= 7 ? primeiros[nsu - 1] : semEvento.isEmpty() ? 0 : gc.entre(0, 9);
        QString xml;
        QString nome;
        if (tipo <= 5) {
            const Emitente e = gc.emitente();
            const QString chave = gc.chave(e.cnpj, quando, nsu, 57);
            // Types 4 and 5 draw their situation, which costs one more call than types 0 to 3.
            const int cStat = situacoes[tipo < 4 ? tipo : gc.entre(0, 3)];
            semEvento << chave;
            xml = cteProc(QStringLiteral("cteProc"), QStringLiteral("CTe"), chave, e, quando, cStat);
            nome = QStringLiteral("-cteProc.xml");
        } else if (tipo <= 7) {
            // takeAt removes the key from the list as it returns it, which is what limits a CT-e
            // to one event. The list must not be empty: the fixed opening order and the test on
            // semEvento see to that.
            xml = procEventoCTe(semEvento.takeAt(gc.entre(0, static_cast<int>(semEvento.size()) - 1)), cnpj,
                                quando);
            nome = QStringLiteral("-procEventoCTe.xml");
        } else if (tipo == 8) {
            const Emitente e = gc.emitente();
            // CT-e OS and GTV-e are always authorised and their keys do not enter semEvento, so no
            // event is ever written about them. The issuer is drawn in a statement of its own,
            // before the key that contains its CNPJ.
            xml = cteProc(QStringLiteral("cteOSProc"), QStringLiteral("CTeOS"),
                          gc.chave(e.cnpj, quando, nsu, 67), e, quando, 100);
            nome = QStringLiteral("-cteOSProc.xml");
        } else {
            const Emitente e = gc.emitente();
            xml = cteProc(QStringLiteral("GTVeProc"), QStringLiteral("GTVe"),
                          gc.chave(e.cnpj, quando, nsu, 64), e, quando, 100);
            nome = QStringLiteral("-GTVeProc.xml");
        }
        // Numbers start at 1 again in this folder, so 1-cteProc.xml here and the party's NF-e
        // document 1 exist side by side.
        if (!gravar(QDir(pastaCTe).filePath(QString::number(nsu) + nome), xml)) {
            erro << "gerar-ledger: cannot write in " << pastaCTe << "\n";
            return 1;
        }
    }
    return 0;
}
