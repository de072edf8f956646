/*
 * Files the fiscal documents and events waiting in the NFE_PROCESSAMENTO queue as notes, products,
 * XMLs and events, then applies the manifestations recorded in NFE_EVENTOS to their notes. Each
 * pass builds an Integracao, which holds the database, the time of the pass and the result being
 * counted, and runs fila before manifestacoes. A queue row becomes a Documento, filled from its
 * columns and then from its XML, and arquivar merges that into the one note of its company, type
 * and key. Event rows go through evento, which needs the note to be filed already. A row that
 * cannot be read or written is reported in the result and stays open, so a later pass takes it up
 * again.
 */
#include "BackOffice.h"

#include "Database.h"
#include "XmlDoc.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// A missing column and a null both give a null string, so callers need only test for empty.
// Fractions get four fixed decimals: 12.5 becomes "12.5000".
QString texto(const Json& row, const char* coluna) {
    const auto it = row.find(coluna);
    if (it == row.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_number())
        return QString::number(it->get<double>(), 'f', 4);
    return QString::fromStdString(it->dump());
}

// Goes through the text form, so a missing, null or non-numeric value is 0. A value stored as a
// fraction is 0 too, because "3.0000" does not parse as an integer; use this for integer columns
// only.
qint64 inteiro(const Json& row, const char* coluna) {
    return texto(row, coluna).toLongLong();
}

// Blobs come out of the database as Base64 text.
QByteArray bytes(const Json& row, const char* coluna) {
    return QByteArray::fromBase64(texto(row, coluna).toLatin1());
}

// An SQL text literal: inner quotes are doubled, so D'Oeste becomes 'D''Oeste'. Texts that go into
// a query built here must pass through it.
QString q(const QString& valor) {
    return u'\'' + QString(valor).replace(u'\'', QLatin1String("''")) + u'\'';
}

// The same layout that dataDoDocumento produces, so dates from the clock and dates from documents
// are stored alike.
QString quando(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A date of a fiscal document ("2023-08-10T10:00:00-03:00" or "2023-08-10") as the wall-clock
// time it names.
QString dataDoDocumento(const QString& valor) {
    // Nineteen characters end at the seconds, which drops the offset without converting:
    // "2023-08-10T10:00:00-03:00" becomes "2023-08-10 10:00:00". A date alone is shorter and
    // passes unchanged.
    return valor.trimmed().left(19).replace(u'T', u' ');
}

// Accepts a null node, so lookups can be chained without testing each level; an absent element and
// an empty one both give an empty text.
QString filho(const xml::Node& n, const char* nome) {
    if (!n)
        return QString();
    const xml::Node f = n.find(nome);
    return f ? f.text().trimmed() : QString();
}

QString cnpjOuCpf(const xml::Node& n) {
    const QString cnpj = filho(n, "CNPJ");
    return cnpj.isEmpty() ? filho(n, "CPF") : cnpj;
}

// The cuts at fixed positions in serieDaChave and numeroDaChave rely on this check having passed.
bool chaveValida(const QString& chave) {
    if (chave.size() != 44)
        return false;
    for (const QChar c : chave)
        if (!c.isDigit())
            return false;
    return true;
}

// Layout of the access key: series in characters 23 to 25, number in 26 to 34.
QString serieDaChave(const QString& chave) {
    // mid counts from zero, so 22 is the 23rd character. Passing through a number drops the
    // padding: "001" gives "1".
    return QString::number(chave.mid(22, 3).toInt());
}
QString numeroDaChave(const QString& chave) {
    // Here too the padding goes: "000012345" gives "12345", the form the XML itself uses for the
    // number.
    return QString::number(chave.mid(25, 9).toLongLong());
}

// One product line of an NF-e; it becomes one NFE_PROD row.
struct Item {
    QString codigo, descricao, cfop, ncm;
    double quantidade = 0, unitario = 0, total = 0;
};

// A queue row on its way to becoming a note. Empty texts mean "not known": arquivar then leaves
// most columns as they were, or takes number and series from the key. temValor tells a total of
// zero from a total that was not given.
struct Documento {
    QString tipo; // "N" or "C"
    QString chave, numero, serie, emissao, cnpj, razao, info, situacao, manifesto, tomador;
    bool temValor = false;
    double valor = 0;
    QList<Item> itens;
    QByteArray xml; // the authorised document, when the row carries it
};

// Thrown when a row's content cannot be used. integrarLinha catches it, lists the reason among the
// problems and leaves the row open.
struct Ilegivel {
    QString motivo;
};

// NF-e situation of the queue: 1 authorised, 2 denied, 3 cancelled.
QString situacaoNFe(qint64 s) {
    // Codes 2 and 3 mean the opposite of what they mean for a CT-e, so the two functions must not
    // be swapped. Any other code, 0 for a missing value included, counts as authorised.
    return s == 2 ? QStringLiteral("D") : s == 3 ? QStringLiteral("C") : QStringLiteral("A");
}
// CT-e situation of the queue: 1 authorised, 2 cancelled, 3 denied, 4 closed.
QString situacaoCTe(qint64 s) {
    // Code 4, closed, falls into the last branch and is filed as authorised.
    return s == 2 ? QStringLiteral("C") : s == 3 ? QStringLiteral("D") : QStringLiteral("A");
}

// The manifestation the consultation registered, in the note's codes: a ciência registered, or
// found already registered, is a ciência; every other answer left the note unmanifested.
QString manifestoDaFila(const QString& m) {
    // The queue's letters are not the note's: "D" here is a ciência found already registered,
    // while "D" on a note is the state that event 210220 sets.
    if (m == u"C" || m == u"D")
        return QStringLiteral("C");
    if (m == u"O")
        return QStringLiteral("F");
    return QStringLiteral("S");
}

// A ciência opens the recipient's manifestation; it never replaces one that concluded it.
QString manifestoApos(const QString& atual, const QString& novo) {
    // An empty state counts as "S", and an empty or "S" news changes nothing. With "F" on the
    // note, a new "C" leaves "F"; with "C" on it, a new "F" gives "F". Between two concluding
    // states the later one wins: "F" followed by "N" gives "N".
    const QString a = atual.trimmed().isEmpty() ? QStringLiteral("S") : atual.trimmed();
    if (novo.isEmpty() || novo == u"S")
        return a;
    if (novo == u"C" && a != u"S")
        return a;
    return novo;
}

// Event codes that change the note's manifestation state.
QString manifestoDoEvento(const QString& codigo) {
    if (codigo == u"210200")
        return QStringLiteral("F");
    if (codigo == u"210210")
        return QStringLiteral("C");
    if (codigo == u"210220")
        return QStringLiteral("D");
    if (codigo == u"210240")
        return QStringLiteral("N");
    if (codigo == u"610110")
        return QStringLiteral("A");
    // Empty means the event does not touch the manifestation; evento then leaves that column
    // alone.
    return QString();
}

// The same for the fixed event-type ids the management window writes.
QString manifestoDoTipo(qint64 tipo) {
    // These numbers are compared with NFE_EVENTOS_FK_TP_EVENTO, which holds ids of TIPO_EVENTOS,
    // so those rows must keep their ids. State "M" can be reached only from here, as no event code
    // maps to it.
    switch (tipo) {
    case 184:
        return QStringLiteral("F");
    case 185:
        return QStringLiteral("C");
    case 186:
        return QStringLiteral("D");
    case 187:
        return QStringLiteral("N");
    case 210:
        return QStringLiteral("A");
    case 226:
        return QStringLiteral("M");
    // An event of another type leaves the note as it is, yet manifestacoes still marks it as
    // integrated.
    default:
        return QString();
    }
}

// Returns only a parsed document, so callers can use the root without testing; a parse failure
// leaves through Ilegivel with the parser's message.
xml::Document lerXml(const QByteArray& conteudo) {
    QString erro;
    xml::Document doc = xml::Document::parse(conteudo, &erro);
    if (!doc)
        throw Ilegivel{QStringLiteral("XML ilegível") + erro};
    return doc;
}

// What names an NF-e event in its XML (procEventoNFe, evento or resEvento): its type and its
// sequence, the sequence as a number ("01" is 1); empty where the XML does not say.
struct EventoNFe {
    QString codigo, sequencia;
};
EventoNFe lerEventoNFe(const QByteArray& conteudo) {
    const xml::Document doc = lerXml(conteudo);
    EventoNFe e;
    e.codigo = filho(doc.root(), "tpEvento");
    // The flag keeps a missing or non-numeric sequence empty instead of "0"; evento then
    // recognises the event by type and date.
    bool ok = false;
    const int n = filho(doc.root(), "nSeqEvento").toInt(&ok);
    if (ok)
        e.sequencia = QString::number(n);
    return e;
}

// A complete NF-e (nfeProc or NFe) or its summary (resNFe).
void lerNFe(Documento& d, const QByteArray& conteudo) {
    const xml::Document doc = lerXml(conteudo);
    const xml::Node raiz = doc.root();
    if (const xml::Node inf = raiz.find("infNFe")) {
        const QString id = inf.attribute("Id");
        // The Id carries a prefix before the 44 digits ("NFe" and then the key), hence the
        // comparison of the ending. A mismatch stops the row before anything is written, so one
        // note's content is not filed under another's key.
        if (!id.endsWith(d.chave))
            throw Ilegivel{QStringLiteral("a chave do XML (%1) não é a da fila").arg(id)};
        const xml::Node ide = inf.find("ide");
        d.numero = filho(ide, "nNF");
        d.serie = filho(ide, "serie");
        // dhEmi has date and time; layouts that lack it give the day alone in dEmi.
        const QString dh = filho(ide, "dhEmi");
        d.emissao = dataDoDocumento(dh.isEmpty() ? filho(ide, "dEmi") : dh);
        const xml::Node emit = inf.find("emit");
        d.cnpj = cnpjOuCpf(emit);
        d.razao = filho(emit, "xNome");
        // ICMSTot lies inside the total element, so this needs find to reach deeper than the
        // direct children of infNFe.
        const QString total = filho(inf.find("ICMSTot"), "vNF");
        d.temValor = !total.isEmpty();
        d.valor = total.toDouble();
        d.info = filho(inf.find("infAdic"), "infCpl").left(1000);
        // There is one det for each product, so the children are walked one by one; text nodes and
        // other elements are skipped.
        for (xml::Node det = inf.firstChild(); det; det = det.next()) {
            if (!det.isElement() || det.localName() != "det")
                continue;
            const xml::Node prod = det.find("prod");
            Item i;
            i.codigo = filho(prod, "cProd").left(60);
            i.descricao = filho(prod, "xProd").left(60);
            i.cfop = filho(prod, "CFOP");
            i.ncm = filho(prod, "NCM");
            i.quantidade = filho(prod, "qCom").toDouble();
            i.unitario = filho(prod, "vUnCom").toDouble();
            i.total = filho(prod, "vProd").toDouble();
            d.itens << i;
        }
        // Set only for the complete document. A summary leaves it empty, so arquivar stores no XML
        // for it and the complete one can still be stored when it comes.
        d.xml = conteudo;
        return;
    }
    // The summary gives neither number, series nor products here; arquivar derives the first two
    // from the key.
    if (const xml::Node res = raiz.find("resNFe")) {
        d.cnpj = cnpjOuCpf(res);
        d.razao = filho(res, "xNome");
        d.emissao = dataDoDocumento(filho(res, "dhEmi"));
        const QString total = filho(res, "vNF");
        d.temValor = !total.isEmpty();
        d.valor = total.toDouble();
        return;
    }
    throw Ilegivel{QStringLiteral("o XML não é uma NF-e")};
}

// cnpjEmpresa must be digits only, as in the XML, because it is compared with the taker as text.
void lerCTe(Documento& d, const QByteArray& conteudo, const QString& cnpjEmpresa) {
    const xml::Document doc = lerXml(conteudo);
    const xml::Node inf = doc.root().find("infCte");
    if (!inf)
        throw Ilegivel{QStringLiteral("o XML não é um CT-e")};
    if (!inf.attribute("Id").endsWith(d.chave))
        throw Ilegivel{QStringLiteral("a chave do XML (%1) não é a da fila").arg(inf.attribute("Id"))};
    const xml::Node ide = inf.find("ide");
    d.numero = filho(ide, "nCT");
    d.serie = filho(ide, "serie");
    d.emissao = dataDoDocumento(filho(ide, "dhEmi"));
    const xml::Node emit = inf.find("emit");
    d.cnpj = cnpjOuCpf(emit);
    d.razao = filho(emit, "xNome");
    const QString total = filho(inf.find("vPrest"), "vTPrest");
    d.temValor = !total.isEmpty();
    d.valor = total.toDouble();
    d.info = filho(inf.find("compl"), "xObs").left(1000);
    // The taker: named in toma4, or one of the parties by its code in toma3 (toma in later versions).
    QString tomador;
    if (const xml::Node t4 = ide.find("toma4")) {
        tomador = cnpjOuCpf(t4);
    } else {
        const xml::Node t3 = ide.find("toma3");
        const QString codigo = filho(t3 ? t3 : ide.find("toma"), "toma");
        // The order is that of the codes in toma: 0 is the sender, 1 the dispatcher, 2 the
        // receiver and 3 the recipient. Code "3" thus reads the CNPJ or CPF of dest.
        static const char* const partes[] = {"rem", "exped", "receb", "dest"};
        const int n = codigo.toInt();
        // The test for empty is needed because toInt turns an empty text into 0, which would name
        // the sender as the taker.
        if (!codigo.isEmpty() && n >= 0 && n < 4)
            tomador = cnpjOuCpf(inf.find(partes[n]));
    }
    // "N" also covers a taker that could not be found. Testing for empty first keeps an unknown
    // taker from matching a company without a CNPJ.
    d.tomador = (!tomador.isEmpty() && tomador == cnpjEmpresa) ? QStringLiteral("S") : QStringLiteral("N");
    d.xml = conteudo;
}

} // namespace

BackOffice::BackOffice(Database& db)
    : m_db(db) {}

namespace {

// The work of one pass. It keeps references to the database and to the result, so both must
// outlive it.
class Integracao {
public:
    Integracao(Database& db, const QDateTime& agora, BackOffice::Resultado& r)
        : m_db(db)
        , m_agora(quando(agora))
        , m_r(r) {}

    Json ler(const QString& sql) { return Json::parse(m_db.select(sql, false).toStdString()); }

    void gravarNovo(const char* tabela, const Json& linha) {
        m_db.insert(QLatin1String(tabela), Json::array({linha}), false);
    }
    // Changes only the columns present in campos; the others of that row keep their values.
    void alterar(const char* tabela, const char* chave, qint64 id, const Json& campos) {
        m_db.update(QLatin1String(tabela), {QLatin1String(chave)}, {QString::number(id)},
                    Json::array({campos}), false);
    }

    // Ids of the tables only the back office inserts into.
    qint64 proximoId(const char* tabela, const char* chave) {
        // MAX over an empty table is null, which inteiro reads as 0, so the first id is 1. The row
        // must be inserted before the next call, or the same id comes out twice.
        const Json r = ler(QStringLiteral("SELECT MAX(%1) AS N FROM dbo.%2")
                               .arg(QLatin1String(chave), QLatin1String(tabela)));
        return (r.empty() ? 0 : inteiro(r.at(0), "N")) + 1;
    }

    // Punctuation is stripped so the stored CNPJ can be compared with the digits in an XML. An
    // unknown company gives an empty text.
    QString cnpjEmpresa(qint64 empresa) {
        const Json r = ler(QStringLiteral("SELECT EMP_CNPJ FROM dbo.EMPRESA WHERE EMP_ID = %1").arg(empresa));
        return r.empty() ? QString()
                         : texto(r.at(0), "EMP_CNPJ").remove(QRegularExpression(QStringLiteral("\\D")));
    }

    // Company, type and key together identify a note, so two companies can each hold the same
    // document. A null Json means none is filed. The two texts are put in by a single arg call, so
    // a percent sign in one is not taken for a placeholder.
    Json nota(qint64 empresa, const QString& tipo, const QString& chave) {
        const Json r = ler(QStringLiteral("SELECT NFE_ID, NFE_SITUACAO, NFE_SIT_MANIFESTO FROM dbo.NFE WHERE "
                                          "NFE_FK_EMPRESA = %1 AND NFE_TIPO = %2 AND NFE_CHAVE = %3")
                               .arg(empresa)
                               .arg(q(tipo), q(chave)));
        return r.empty() ? Json() : r.at(0);
    }

    // tipos goes into the IN list as it is, so the caller writes the quotes: "'1','2'".
    bool temXml(qint64 nota, const QString& tipos) {
        return !ler(QStringLiteral("SELECT NFEXML_ID FROM dbo.NFE_XML WHERE NFEXML_FK_NFE = %1 AND "
                                   "NFEXML_TP_ARQUIVO IN (%2)")
                        .arg(nota)
                        .arg(tipos))
                    .empty();
    }

    // Type "1" is given to an authorised document and "2" to a cancelled one or to the
    // cancellation event. The content is stored as Base64, the form in which bytes reads blobs
    // back.
    void gravarXml(qint64 nota, const char* tipo, const QByteArray& conteudo) {
        gravarNovo("NFE_XML", {{"NFEXML_ID", proximoId("NFE_XML", "NFEXML_ID")},
                               {"NFEXML_FK_NFE", nota},
                               {"NFEXML_TP_ARQUIVO", tipo},
                               {"NFEXML_ARQUIVO", conteudo.toBase64().toStdString()}});
    }

    // Files the document as its one note: new, or the note already filed under its key.
    qint64 arquivar(qint64 empresa, const Documento& d) {
        const Json existente = nota(empresa, d.tipo, d.chave);
        Json campos = {{"NFE_NUMERO", (d.numero.isEmpty() ? numeroDaChave(d.chave) : d.numero).toStdString()},
                       {"NFE_SERIE", (d.serie.isEmpty() ? serieDaChave(d.chave) : d.serie).toStdString()},
                       {"NFE_CNPJ_EMIT", d.cnpj.left(18).toStdString()},
                       {"NFE_RAZAO_EMIT", d.razao.left(60).toStdString()}};
        // Optional columns are set only when the document has them, so a summary that arrives
        // after the complete note does not blank its additional information or its total.
        if (!d.emissao.isEmpty())
            campos["NFE_DATA_EMISSAO"] = d.emissao.toStdString();
        if (d.temValor)
            campos["NFE_VALOR"] = d.valor;
        if (!d.info.isEmpty())
            campos["NFE_INFO_ADICIONAL"] = d.info.toStdString();
        if (!d.tomador.isEmpty())
            campos["NFE_TOMADOR_CTE"] = d.tomador.toStdString();
        qint64 id = 0;
        if (existente.is_null()) {
            id = proximoId("NFE", "NFE_ID");
            // Identity, registration time and starting states are written only here; a later copy
            // of the document does not reset them.
            campos["NFE_ID"] = id;
            campos["NFE_FK_EMPRESA"] = empresa;
            campos["NFE_TIPO"] = d.tipo.toStdString();
            campos["NFE_CHAVE"] = d.chave.toStdString();
            campos["NFE_DATA_CADASTRO"] = m_agora.toStdString();
            campos["NFE_SITUACAO"] = d.situacao.toStdString();
            campos["NFE_SIT_MANIFESTO"] = manifestoApos(QString(), d.manifesto).toStdString();
            campos["NFE_SIT_NF_VESK"] = "P";
            campos["NFE_REL_PROD"] = "N";
            gravarNovo("NFE", campos);
        } else {
            id = inteiro(existente, "NFE_ID");
            // A cancellation is final; another copy of the document does not undo it.
            if (texto(existente, "NFE_SITUACAO") != u"C")
                campos["NFE_SITUACAO"] = d.situacao.toStdString();
            campos["NFE_SIT_MANIFESTO"] =
                manifestoApos(texto(existente, "NFE_SIT_MANIFESTO"), d.manifesto).toStdString();
            alterar("NFE", "NFE_ID", id, campos);
        }
        // Products are filed once, when the note has none. A note first filed from a summary
        // therefore gets them when the complete document arrives, and a second copy does not
        // double them.
        if (!d.itens.isEmpty() &&
            ler(QStringLiteral("SELECT NFPROD_ID FROM dbo.NFE_PROD WHERE NFPROD_FK_NFE = %1").arg(id))
                .empty()) {
            for (const Item& i : d.itens)
                gravarNovo("NFE_PROD", {{"NFPROD_ID", proximoId("NFE_PROD", "NFPROD_ID")},
                                        {"NFPROD_FK_NFE", id},
                                        {"NFPROD_CODPROD_EMIT", i.codigo.toStdString()},
                                        {"NFPROD_DESCPROD_EMIT", i.descricao.toStdString()},
                                        {"NFPROD_CFOP", i.cfop.left(6).toStdString()},
                                        {"NFPROD_NCM", i.ncm.left(15).toStdString()},
                                        {"NFPROD_QTDE", i.quantidade},
                                        {"NFPROD_VALOR_UNITARIO", i.unitario},
                                        {"NFPROD_VALOR_TOTAL", i.total}});
        }
        // Either type counts as already stored, so a repeated document adds no second XML.
        if (!d.xml.isEmpty() && !temXml(id, QStringLiteral("'1','2'")))
            gravarXml(id, d.situacao == u"C" ? "2" : "1", d.xml);
        return id;
    }

    // Columns of the row come first as a fallback and the XML, when there is one, overwrites them.
    // A row without XML still makes a note, with number and series taken from the key.
    Documento documento(const Json& linha, const QString& tipo) {
        Documento d;
        d.tipo = tipo;
        d.chave = texto(linha, "NFPROC_CHAVE").trimmed();
        if (!chaveValida(d.chave))
            throw Ilegivel{QStringLiteral("chave de acesso inválida")};
        const qint64 situacao = inteiro(linha, "NFPROC_SITUACAO_NFE");
        d.situacao = tipo == u"C" ? situacaoCTe(situacao) : situacaoNFe(situacao);
        d.manifesto = tipo == u"C" ? QStringLiteral("S")
                                   : manifestoDaFila(texto(linha, "NFPROC_SITUACAO_MANIFESTO").trimmed());
        d.cnpj = texto(linha, "NFPROC_CNPJ_EMIT").trimmed();
        d.razao = texto(linha, "NFPROC_RAZAO_EMIT").trimmed();
        d.emissao = texto(linha, "NFPROC_DATA_EVENTO");
        const QByteArray xml = bytes(linha, "NFPROC_XML");
        if (!xml.trimmed().isEmpty()) {
            if (tipo == u"C")
                lerCTe(d, xml, cnpjEmpresa(inteiro(linha, "NFPROC_FK_EMPRESA")));
            else
                lerNFe(d, xml);
        }
        return d;
    }

    // An event of a filed note: its effect on the note, its row in the event list.
    bool evento(const Json& linha, const QString& tipoNota) {
        // Returns false only when the note is not filed and the row does not bring it;
        // integrarLinha then counts the row as waiting and leaves it open.
        const qint64 empresa = inteiro(linha, "NFPROC_FK_EMPRESA");
        const QString chave = texto(linha, "NFPROC_CHAVE").trimmed();
        if (!chaveValida(chave))
            throw Ilegivel{QStringLiteral("chave de acesso inválida")};
        QString codigo = texto(linha, "NFPROD_COD_EVENTO").trimmed();
        const QByteArray xmlEvento = bytes(linha, "NFPROC_XML_EVENTO");
        QString sequencia;
        // The NF-e event is XML text (a CT-e event is a zip, read by its code alone).
        if (tipoNota == u"N" && !xmlEvento.trimmed().isEmpty()) {
            const EventoNFe e = lerEventoNFe(xmlEvento);
            // The code in the row wins; the one in the XML only fills a gap.
            if (codigo.isEmpty())
                codigo = e.codigo;
            sequencia = e.sequencia;
        }
        if (codigo.isEmpty())
            throw Ilegivel{QStringLiteral("evento sem código")};
        Json n = nota(empresa, tipoNota, chave);
        if (n.is_null()) {
            // The row may carry the note itself, fetched with the event.
            if (tipoNota == u"N" && !bytes(linha, "NFPROC_XML").trimmed().isEmpty()) {
                // The copy is read as a plain authorised, unmanifested note. Issuer and date are
                // cleared so they come from the XML, since the date in this row is used below as
                // the event's own. The effect of the event is applied afterwards, to the note read
                // again.
                Json comoNota = linha;
                comoNota["NFPROC_SITUACAO_NFE"] = 1;
                comoNota["NFPROC_SITUACAO_MANIFESTO"] = "S";
                comoNota["NFPROC_RAZAO_EMIT"] = nullptr;
                comoNota["NFPROC_CNPJ_EMIT"] = nullptr;
                comoNota["NFPROC_DATA_EVENTO"] = nullptr;
                arquivar(empresa, documento(comoNota, QStringLiteral("N")));
                n = nota(empresa, tipoNota, chave);
            }
            if (n.is_null())
                return false;
        }
        const qint64 id = inteiro(n, "NFE_ID");
        Json campos = Json::object();
        if (codigo == u"110111")
            campos["NFE_SITUACAO"] = "C";
        if (const QString m = manifestoDoEvento(codigo); !m.isEmpty())
            campos["NFE_SIT_MANIFESTO"] = manifestoApos(texto(n, "NFE_SIT_MANIFESTO"), m).toStdString();
        // Many events change neither state; they are only listed, without an update of the note.
        if (!campos.empty())
            alterar("NFE", "NFE_ID", id, campos);
        // Only type "2" is looked for, so the cancellation is stored beside the authorised
        // document already filed as "1". CT-e events are left out because theirs is a zip, not XML
        // text.
        if (codigo == u"110111" && tipoNota == u"N" && !xmlEvento.trimmed().isEmpty() &&
            !temXml(id, QStringLiteral("'2'")))
            gravarXml(id, "2", xmlEvento);
        const Json tipo =
            ler(QStringLiteral("SELECT TPE_ID FROM dbo.TIPO_EVENTOS WHERE TPE_CODIGO = %1").arg(q(codigo)));
        // A code absent from TIPO_EVENTOS gets no row in the event list, but its effect on the
        // note stands and the queue row is closed.
        if (!tipo.empty()) {
            const qint64 tpe = inteiro(tipo.at(0), "TPE_ID");
            const QString data = texto(linha, "NFPROC_DATA_EVENTO");
            // The same event met in two queue rows is one event of the note. Its key, type and
            // sequence name it: two machines that consulted the company at once queue it twice,
            // each row with the date it read (the summary's, the registration's, or its own
            // clock's). Without a sequence to read (a CT-e event) the type and date stand for it.
            const QString mesmaData = data.isEmpty()
                                          ? QStringLiteral("E.NFE_EVENTOS_DATA_HORA IS NULL")
                                          : QStringLiteral("E.NFE_EVENTOS_DATA_HORA = %1").arg(q(data));
            const bool arquivado =
                !sequencia.isEmpty()
                    ? eventoJaArquivado(empresa, chave, codigo, sequencia)
                    : !ler(QStringLiteral(
                               "SELECT E.NFE_EVENTOS_ID FROM dbo.NFE_EVENTOS E WHERE "
                               "E.NFE_EVENTOS_FK_NFE = %1 AND E.NFE_EVENTOS_FK_TP_EVENTO = %2 AND %3")
                               .arg(id)
                               .arg(tpe)
                               .arg(mesmaData))
                           .empty();
            if (!arquivado) {
                // The id comes from the database's generator, not from MAX, because the management
                // window writes to this table too. Marked "S" at once, the event is not taken up
                // again by manifestacoes, which runs next.
                Json e = {{"NFE_EVENTOS_ID", m_db.nextValue(QStringLiteral("GERA_ID_NFE_EVENTO"), false)},
                          {"NFE_EVENTOS_FK_NFE", id},
                          {"NFE_EVENTOS_FK_TP_EVENTO", tpe},
                          {"NFE_EVENTOS_INTEGRADO", "S"},
                          {"NFE_DATA_CADASTRO", m_agora.toStdString()}};
                if (!data.isEmpty())
                    e["NFE_EVENTOS_DATA_HORA"] = data.toStdString();
                gravarNovo("NFE_EVENTOS", e);
                // Only events with a sequence are recorded here, as eventoJaArquivado searches by
                // it; the others are found again in NFE_EVENTOS by type and date.
                if (!sequencia.isEmpty())
                    gravarNovo("BACKOFFICE_EVENTO_NFE", {{"BOEV_FK_EMPRESA", empresa},
                                                         {"BOEV_CHAVE", chave.toStdString()},
                                                         {"BOEV_COD_EVENTO", codigo.toStdString()},
                                                         {"BOEV_SEQUENCIA", sequencia.toInt()}});
            }
        }
        return true;
    }

    // Whether this NF-e event (the same note key, event type and sequence) was already filed for the
    // company. The queue cannot tell: an event row the consultation closed without XML is "S" as
    // well as one filed here, so the back office keeps its own record, written as it files, and the
    // first of two rows in one pass is found by the second.
    bool eventoJaArquivado(qint64 empresa, const QString& chave, const QString& codigo,
                           const QString& sequencia) {
        // The sequence is compared as a number, so "01" in one row and "1" in another are the same
        // event.
        return !ler(QStringLiteral("SELECT BOEV_SEQUENCIA FROM dbo.BACKOFFICE_EVENTO_NFE WHERE "
                                   "BOEV_FK_EMPRESA = %1 AND BOEV_CHAVE = %2 AND BOEV_COD_EVENTO = %3 AND "
                                   "BOEV_SEQUENCIA = %4")
                        .arg(empresa)
                        .arg(q(chave), q(codigo))
                        .arg(sequencia.toInt()))
                    .empty();
    }

    // "E" is an event by its type alone, while "C" serves both the CT-e and its events, which are
    // told apart by an event XML or code. Unknown types count as documents and are refused in
    // integrarLinha.
    static bool ehEvento(const Json& linha) {
        const QString tipo = texto(linha, "NFPROC_TIPO").trimmed();
        return tipo == u"E" || (tipo == u"C" && (!texto(linha, "NFPROC_XML_EVENTO").isEmpty() ||
                                                 !texto(linha, "NFPROD_COD_EVENTO").trimmed().isEmpty()));
    }

    // Documents first, then events, so an event filed in the same batch as its note finds it.
    void fila() {
        // The queue is read once and both rounds go over the same list, oldest first. Rows that
        // stay "N" are met again only by the next call of integrar.
        const Json linhas = ler(
            QStringLiteral("SELECT N.* FROM dbo.NFE_PROCESSAMENTO N WHERE N.NFPROC_REGISTRO_PROCESSADO = 'N' "
                           "ORDER BY N.NFPROC_DATA_HORA_GRAVACAO, N.NFPROC_ID"));
        for (const bool eventos : {false, true})
            for (const Json& linha : linhas)
                if (ehEvento(linha) == eventos)
                    integrarLinha(linha, eventos);
    }

    // Each row that runs through without an uncaught exception ends as integrated, waiting or a
    // problem. It is closed only after its work is done, so a failure halfway leaves it open, and
    // when it is repeated arquivar updates the note already filed.
    void integrarLinha(const Json& linha, bool eventoDaFila) {
        const qint64 id = inteiro(linha, "NFPROC_ID");
        const QString tipo = texto(linha, "NFPROC_TIPO").trimmed();
        try {
            if (eventoDaFila) {
                if (!evento(linha, tipo == u"E" ? QStringLiteral("N") : QStringLiteral("C"))) {
                    ++m_r.aguardando;
                    return;
                }
            } else if (tipo == u"N" || tipo == u"C") {
                arquivar(inteiro(linha, "NFPROC_FK_EMPRESA"), documento(linha, tipo));
            } else {
                throw Ilegivel{QStringLiteral("tipo desconhecido: ") + tipo};
            }
            // Closed: the state of a row that needs nothing more, which no pass of the client takes.
            alterar("NFE_PROCESSAMENTO", "NFPROC_ID", id, {{"NFPROC_REGISTRO_PROCESSADO", "S"}});
            ++m_r.integrados;
        } catch (const Ilegivel& e) {
            m_r.problemas << QStringLiteral("NFE_PROCESSAMENTO %1: %2").arg(id).arg(e.motivo);
        } catch (const DbError& e) {
            m_r.problemas << QStringLiteral("NFE_PROCESSAMENTO %1: %2").arg(id).arg(e.message);
        }
    }

    // The manifestations the management window recorded.
    void manifestacoes() {
        // A null in NFE_EVENTOS_INTEGRADO counts as pending. The order by id applies several
        // events of one note in the order of their ids.
        const Json linhas = ler(QStringLiteral(
            "SELECT E.NFE_EVENTOS_ID, E.NFE_EVENTOS_FK_TP_EVENTO, N.NFE_ID, N.NFE_SIT_MANIFESTO "
            "FROM dbo.NFE_EVENTOS E INNER JOIN dbo.NFE N ON (N.NFE_ID = E.NFE_EVENTOS_FK_NFE) "
            "WHERE COALESCE(E.NFE_EVENTOS_INTEGRADO, 'N') <> 'S' ORDER BY E.NFE_EVENTOS_ID"));
        for (const Json& linha : linhas) {
            const qint64 nota = inteiro(linha, "NFE_ID");
            try {
                if (const QString m = manifestoDoTipo(inteiro(linha, "NFE_EVENTOS_FK_TP_EVENTO"));
                    !m.isEmpty()) {
                    // Read again: an earlier event of this pass may have moved the note.
                    const Json atual = ler(
                        QStringLiteral("SELECT NFE_SIT_MANIFESTO FROM dbo.NFE WHERE NFE_ID = %1").arg(nota));
                    // Take a note in "S" with pending events 184 and then 185. The first sets "F";
                    // the second, weighed against the "F" just read, leaves it. Weighed against
                    // the "S" from the list, it would have set the note back to "C".
                    alterar("NFE", "NFE_ID", nota,
                            {{"NFE_SIT_MANIFESTO",
                              manifestoApos(
                                  atual.empty() ? QString() : texto(atual.at(0), "NFE_SIT_MANIFESTO"), m)
                                  .toStdString()}});
                }
                // Marked after the note is updated, so a failed update leaves the event pending
                // for the next pass.
                alterar("NFE_EVENTOS", "NFE_EVENTOS_ID", inteiro(linha, "NFE_EVENTOS_ID"),
                        {{"NFE_EVENTOS_INTEGRADO", "S"}});
                ++m_r.eventos;
            } catch (const DbError& e) {
                m_r.problemas << QStringLiteral("NFE_EVENTOS %1: %2")
                                     .arg(inteiro(linha, "NFE_EVENTOS_ID"))
                                     .arg(e.message);
            }
        }
    }

private:
    Database& m_db;
    // Formatted once, so every note and event filed in a pass carries the same registration time.
    QString m_agora;
    BackOffice::Resultado& m_r;
};

} // namespace

BackOffice::Resultado BackOffice::integrar(const QDateTime& agora) {
    Resultado r;
    Integracao i(m_db, agora, r);
    // The queue goes first, so manifestations recorded by the window are weighed against the state
    // the queue has just left on each note.
    i.fila();
    i.manifestacoes();
    return r;
}
