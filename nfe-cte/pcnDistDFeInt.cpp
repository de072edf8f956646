/*
 * Builds the distDFeInt query and unpacks its answer, a page of compressed documents, into the
 * docZip list. GerarXML writes one of three kinds of query, depending on which of NSU and Chave is
 * filled. LerXml reads the header fields, counts the documents, then decodes, inflates and checks
 * each before lerDocumento picks the reader for its root element. The four readers share the
 * TLeitor handed to them, fill their own part of the item and store the recognised element in
 * item.XML. Element names are put together from m_tpDFe, and damaged content is reported by
 * exceptions that LerXml lets through to its caller.
 */
#include "pcnDistDFeInt.h"

#include "Exception.h"
#include "FiscalText.h"
#include "Inflate.h"
#include "pcnAuxiliar.h"
#include "pcnRetEvento.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

using T = TpcnTipoCampo;

// Put before each extracted element, because the element is cut out of its document and loses the
// declaration that stood there.
const QString declaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Fiscal documents are plain well-formed XML and never carry a document type declaration: one that
// does is refused rather than saved with entity references nobody can resolve.
void verificarDocumento(const QByteArray& documento, const QString& nsu) {
    // The whole document is read, since an error near its end shows only when the parser gets
    // there. atEnd is also true after a parse error, so the loop ends on bad XML and hasError then
    // tells the two cases apart.
    QXmlStreamReader r(documento);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::DTD)
            throw Exception(
                QStringLiteral("O documento de NSU %1 traz uma declaração de tipo (DOCTYPE), que um "
                               "documento fiscal não traz. Documento recusado.")
                    .arg(nsu));
    }
    if (r.hasError())
        throw Exception(
            QStringLiteral("O documento de NSU %1 não é um XML bem formado (linha %2, coluna %3).")
                .arg(nsu)
                .arg(r.lineNumber())
                .arg(r.columnNumber()));
}

// The local name of a document's first element; empty when there is none.
QString elementoRaiz(const QString& documento) {
    // Declarations, comments and processing instructions begin with "<?" or "<!" and are stepped
    // over. In <?xml version="1.0"?><nfeProc versao="4.00"> the first "<" is skipped and the
    // second starts the name.
    qsizetype at = 0;
    while ((at = documento.indexOf(u'<', at)) >= 0) {
        if (at + 1 < documento.size() && documento[at + 1] != u'?' && documento[at + 1] != u'!')
            break;
        ++at;
    }
    if (at < 0)
        return QString();
    qsizetype fim = at + 1;
    // Stopping at "/" as well lets an empty element such as <resNFe/> give "resNFe".
    while (fim < documento.size() && !documento[fim].isSpace() && documento[fim] != u'>' &&
           documento[fim] != u'/')
        ++fim;
    const QString nome = documento.mid(at + 1, fim - at - 1);
    // A prefix is cut off: "n:resNFe" becomes "resNFe". Without a colon indexOf gives -1, and
    // adding one makes the cut start at 0, so the name stays whole.
    return nome.mid(nome.indexOf(u':') + 1);
}

} // namespace

// NameSpace goes into the opening tag as it is, so it must be the complete attribute with its
// quotes and not just the address. An empty tagGrupoMsg means that the query gets no outer
// element.
TDistDFeInt::TDistDFeInt(QString Versao, QString NameSpace, QString tagGrupoMsg, QString tagconsChDFe,
                         QString tagchDFe, bool GerarcUFAutor)
    : m_versao(std::move(Versao))
    , m_nameSpace(std::move(NameSpace))
    , m_tagGrupoMsg(std::move(tagGrupoMsg))
    , m_tagconsChDFe(std::move(tagconsChDFe))
    , m_tagchDFe(std::move(tagchDFe))
    , m_gerarcUFAutor(GerarcUFAutor) {}

QString TDistDFeInt::NSUParaTexto(const QString& nsu) {
    // NSUs are 64-bit numbers: ten digits already pass the 32-bit range.
    bool ok = false;
    const qulonglong valor = nsu.trimmed().toULongLong(&ok);
    // "123" becomes "000000000000123". An empty text, one that is not a number or one above
    // fifteen digits becomes fifteen zeros. The upper bound keeps the result within the field's
    // width and also makes the cast to a signed number lossless.
    return InteiroParaTextoComZeros(ok && valor <= 999999999999999ULL ? static_cast<qint64>(valor) : 0, 15);
}

// False means that alerts were raised, but the XML is still complete in Gerador. The output is
// cleared at the start, so the object can be used for one query after another.
bool TDistDFeInt::GerarXML() {
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ListaDeAlertas.clear();
    if (!m_tagGrupoMsg.isEmpty())
        Gerador.wGrupo(m_tagGrupoMsg);
    Gerador.wGrupo(QStringLiteral("distDFeInt ") + m_nameSpace + QStringLiteral(" versao=\"") + m_versao +
                   u'"');
    Gerador.wCampo(T::tcStr, QStringLiteral("A03"), QStringLiteral("tpAmb"), 1, 1, 1,
                   AmbienteParaTexto(tpAmb), QStringLiteral("Identificação do Ambiente"));
    if (m_gerarcUFAutor)
        Gerador.wCampo(T::tcInt, QStringLiteral("A04"), QStringLiteral("cUFAutor"), 2, 2, 0, cUFAutor,
                       QStringLiteral("Sigla da UF"));
    Gerador.wCampoCNPJCPF(QStringLiteral("A05"), QStringLiteral("A06"), CNPJCPF);
    // The order of the tests sets the precedence: a filled NSU wins over Chave, and ultNSU is used
    // only when both are empty. A caller that moves from one kind of query to another must
    // therefore clear the earlier field.
    if (!NSU.isEmpty()) {
        Gerador.wGrupo(QStringLiteral("consNSU"));
        Gerador.wCampo(T::tcStr, QStringLiteral("A10"), QStringLiteral("NSU"), 15, 15, 1, NSUParaTexto(NSU),
                       QStringLiteral("NSU específico"));
        Gerador.wGrupo(QStringLiteral("/consNSU"));
    } else if (!Chave.isEmpty()) {
        Gerador.wGrupo(m_tagconsChDFe);
        Gerador.wCampo(T::tcStr, QStringLiteral("A12"), m_tagchDFe, 44, 44, 1, Chave,
                       QStringLiteral("Chave do DFe"));
        // The width of 44 says nothing about the content of the key, so its validity is tested
        // apart and a bad key adds an alert, which turns the result to false.
        if (!ChaveAcessoValida(Chave))
            Gerador.wAlerta(QStringLiteral("A12"), m_tagchDFe, QStringLiteral("Chave do DFe"),
                            QStringLiteral("Chave do DFe inválida"));
        Gerador.wGrupo(u'/' + m_tagconsChDFe);
    } else {
        Gerador.wGrupo(QStringLiteral("distNSU"));
        // An empty ultNSU is written as fifteen zeros by NSUParaTexto, so a first query needs no
        // special value.
        Gerador.wCampo(T::tcStr, QStringLiteral("A08"), QStringLiteral("ultNSU"), 15, 15, 1,
                       NSUParaTexto(ultNSU), QStringLiteral("Último NSU recebido pela Empresa"));
        Gerador.wGrupo(QStringLiteral("/distNSU"));
    }
    Gerador.wGrupo(QStringLiteral("/distDFeInt"));
    if (!m_tagGrupoMsg.isEmpty())
        Gerador.wGrupo(u'/' + m_tagGrupoMsg);
    return Gerador.ListaDeAlertas.isEmpty();
}

// False means only that there is no retDistDFeInt element; a page without documents is still true.
// A damaged document throws and leaves docZip partly filled, with the item being read as its last
// entry, so a caller that catches the exception should not take the list as complete.
bool TRetDistDFeInt::LerXml() {
    XML = Leitor.Arquivo;
    if (Leitor.rExtrai(1, QStringLiteral("retDistDFeInt")).isEmpty())
        return false;
    versao = Leitor.rAtributoTexto(QStringLiteral("versao"));
    bool ok = false;
    tpAmb = TextoParaAmbiente(Leitor.rTexto(QStringLiteral("tpAmb")), ok);
    verAplic = Leitor.rTexto(QStringLiteral("verAplic"));
    cStat = Leitor.rInteiro(QStringLiteral("cStat"));
    xMotivo = Leitor.rTexto(QStringLiteral("xMotivo"));
    dhResp = Leitor.rDataHora(QStringLiteral("dhResp"));
    ultNSU = Leitor.rTexto(QStringLiteral("ultNSU"));
    maxNSU = Leitor.rTexto(QStringLiteral("maxNSU"));

    // A copy of the current group, so both scans below stay inside the answer element.
    const QString lote = Leitor.Grupo;
    const QLatin1String abertura("<docZip");
    const QString fechamento = QStringLiteral("</docZip>");

    // Counted before anything is inflated, so a damaged answer costs nothing.
    int documentos = 0;
    // A closing tag has a slash after "<" and does not match, so each document counts once. The
    // search ignores case here and in the loop below, which keeps the two in step.
    for (qsizetype at = lote.indexOf(abertura, 0, Qt::CaseInsensitive); at >= 0;
         at = lote.indexOf(abertura, at + abertura.size(), Qt::CaseInsensitive))
        ++documentos;
    if (documentos > maxDocumentos)
        throw Exception(
            QStringLiteral("Resposta danificada: traz %1 documentos, e o serviço entrega no máximo "
                           "%2 por consulta.")
                .arg(documentos)
                .arg(maxDocumentos));

    // One pass over the documents: asking the reader for the n-th one each time would scan the page
    // again for every document. Each is inflated, checked and summarised in turn; only its
    // recognised element is kept, and all of them together stay under `limiteResposta`.
    qsizetype total = 0;
    // Ends at the first position without both an opening and a closing tag, which is also how a
    // page with no documents returns at once.
    for (qsizetype pos = 0;;) {
        const qsizetype a = lote.indexOf(abertura, pos, Qt::CaseInsensitive);
        const qsizetype b = a < 0 ? -1 : lote.indexOf(fechamento, a, Qt::CaseInsensitive);
        if (b < 0)
            return true;
        // Moved on before the document is looked at, so the continue below cannot make the loop
        // meet the same element again.
        pos = b + fechamento.size();
        // A reader of its own for each document keeps the NSU and schema attributes from being
        // taken from a neighbour.
        TLeitor doc;
        doc.Arquivo = lote.mid(a, pos - a);
        const QString grupo = doc.rExtrai(1, QStringLiteral("docZip"));
        if (grupo.isEmpty())
            continue;
        TdocZipCollectionItem& item = docZip.emplace_back();
        item.NSU = doc.rAtributoTexto(QStringLiteral("NSU"));
        item.schema = TextoParaSchemaDFe(doc.rAtributoTexto(QStringLiteral("schema")));
        const qsizetype inicio = grupo.indexOf(u'>') + 1;
        const qsizetype fim = grupo.lastIndexOf(QLatin1String("</"));
        // Takes what lies between the end of the opening tag and the last "</". If there is no
        // closing tag, fim is -1, and the length -1 makes mid take the rest.
        item.InfZip = grupo.mid(inicio, fim < inicio ? -1 : fim - inicio);
        // Shortened for the messages only; item.NSU keeps the full text as received.
        const QString nsu = fiscaltext::excerpt(item.NSU, 20);

        // Base64 may come broken into lines.
        QByteArray base64 = item.InfZip.toLatin1();
        base64.replace(' ', "").replace('\r', "").replace('\n', "").replace('\t', "");
        // With this option one character outside the alphabet fails the decoding, where Qt's
        // default would skip it and yield altered bytes. That strictness is why the white space
        // has to be removed first.
        const auto bytes = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            throw Exception(QStringLiteral("Conteúdo Base64 inválido no documento de NSU %1.").arg(nsu));
        // The inflation limit is the smaller of the document's own limit and what is left for the
        // page. If the page allowed 100 MB, 90 were used and a document might take 20, this one
        // would stop at 10.
        const qsizetype restante = limiteResposta - total;
        bool excedeu = false;
        const auto documento = descompactar(bytes.decoded, std::min(limiteDocumento, restante), &excedeu);
        // When less was left than one document may take, it was the page limit that stopped the
        // inflation, so the message speaks of the whole answer. This test must come before the
        // next one, which would blame the document alone.
        if (!documento && excedeu && restante < limiteDocumento)
            throw Exception(
                QStringLiteral("Resposta danificada: os documentos descompactados passam de %1 MB "
                               "(no documento de NSU %2).")
                    .arg(limiteResposta / (1024 * 1024))
                    .arg(nsu));
        if (!documento && excedeu)
            throw Exception(QStringLiteral("O documento de NSU %1 passa de %2 MB descompactado.")
                                .arg(nsu)
                                .arg(limiteDocumento / (1024 * 1024)));
        if (!documento)
            throw Exception(QStringLiteral("Não foi possível descompactar o documento de NSU %1.").arg(nsu));
        // Counts inflated bytes, not the compressed size. As each document was capped at restante,
        // the total cannot pass limiteResposta.
        total += documento->size();
        // Has to come before lerDocumento, so no field is taken from a document that is refused.
        verificarDocumento(*documento, nsu);
        lerDocumento(QString::fromUtf8(*documento), item);
    }
}

void TRetDistDFeInt::lerDocumento(const QString& documento, TdocZipCollectionItem& item) {
    TLeitor l;
    l.Arquivo = documento;

    // Each document is one of four kinds and its root element says which: a known root is read
    // only as its kind (three scans fewer of a document that may be large); any other root is
    // searched for each kind in turn.
    const QString raiz = elementoRaiz(documento);
    // Case is ignored, so with m_tpDFe "NFe" the root "nfeProc" or "NFeProc" counts as a processed
    // document and "resNFe" as a summary.
    const auto e = [&](const QString& nome) { return raiz.compare(nome, Qt::CaseInsensitive) == 0; };
    const bool resumo = e(QStringLiteral("res") + m_tpDFe);
    const bool resumoEvento = e(QStringLiteral("resEvento"));
    const bool processado = e(m_tpDFe.toLower() + QStringLiteral("Proc")) ||
                            e(m_tpDFe.toLower() + QStringLiteral("OSProc")) || e(QStringLiteral("GTVeProc"));
    const bool eventoProcessado = e(QStringLiteral("procEvento") + m_tpDFe);
    // For an unknown or empty root all four readers run. Each returns without touching the item
    // when its element is absent; if more than one finds something, the last one sets item.XML.
    const bool conhecido = !raiz.isEmpty() && (resumo || resumoEvento || processado || eventoProcessado);

    if (!conhecido || resumo)
        lerResumo(l, item);
    if (!conhecido || resumoEvento)
        lerResumoEvento(l, item);
    if (!conhecido || processado)
        lerDocumentoProcessado(l, item);
    if (!conhecido || eventoProcessado)
        lerEventoProcessado(l, item);
}

// Returns before writing anything when the element is absent, which lets lerDocumento try it on a
// document of unknown kind. The other three readers keep the same rule.
void TRetDistDFeInt::lerResumo(TLeitor& l, TdocZipCollectionItem& item) {
    const QString grupo = l.rExtrai(1, QStringLiteral("res") + m_tpDFe);
    if (grupo.isEmpty())
        return;
    bool ok = false;
    // Only the recognised element is stored, so a wrapper around it in the inflated document is
    // dropped.
    item.XML = declaracao + grupo;
    TresDFe& r = item.resDFe;
    r.chDFe = l.rTexto(QStringLiteral("ch") + m_tpDFe);
    r.CNPJCPF = l.rCampoCNPJCPF();
    r.xNome = l.rTexto(QStringLiteral("xNome"));
    r.IE = l.rTexto(QStringLiteral("IE"));
    r.dhEmi = l.rDataHora(QStringLiteral("dhEmi"));
    r.tpNF = TextoParaTipoNF(l.rTexto(QStringLiteral("tpNF")), ok);
    r.vNF = l.rDecimal(QStringLiteral("vNF"));
    r.digVal = l.rTexto(QStringLiteral("digVal"));
    r.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
    r.nProt = l.rTexto(QStringLiteral("nProt"));
    r.cSitDFe = TextoParaSituacaoDFe(l.rTexto(QStringLiteral("cSitNFe")), ok);
}

void TRetDistDFeInt::lerResumoEvento(TLeitor& l, TdocZipCollectionItem& item) {
    const QString grupo = l.rExtrai(1, QStringLiteral("resEvento"));
    if (grupo.isEmpty())
        return;
    bool ok = false;
    item.XML = declaracao + grupo;
    TresEvento& r = item.resEvento;
    r.cOrgao = l.rInteiro(QStringLiteral("cOrgao"));
    r.CNPJCPF = l.rCampoCNPJCPF();
    r.chDFe = l.rTexto(QStringLiteral("ch") + m_tpDFe);
    r.dhEvento = l.rDataHora(QStringLiteral("dhEvento"));
    // The document type goes along with the code, because the meaning of an event code is looked
    // up in the converter for that type.
    r.tpEvento = TextoParaTipoEvento(l.rTexto(QStringLiteral("tpEvento")), m_tpDFe, ok);
    r.nSeqEvento = static_cast<qint8>(l.rInteiro(QStringLiteral("nSeqEvento")));
    r.xEvento = l.rTexto(QStringLiteral("xEvento"));
    r.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
    r.nProt = l.rTexto(QStringLiteral("nProt"));
}

// Fills the same resDFe as lerResumo, but gathers the values from several parts of the full
// document. The three possible wrappers are tried in turn and the first one found is used.
void TRetDistDFeInt::lerDocumentoProcessado(TLeitor& l, TdocZipCollectionItem& item) {
    QString grupo = l.rExtrai(1, m_tpDFe.toLower() + QStringLiteral("Proc"));
    if (grupo.isEmpty())
        grupo = l.rExtrai(1, m_tpDFe.toLower() + QStringLiteral("OSProc"));
    if (grupo.isEmpty())
        grupo = l.rExtrai(1, QStringLiteral("GTVeProc"));
    if (grupo.isEmpty())
        return;
    bool ok = false;
    item.XML = declaracao + grupo;
    TresDFe& r = item.resDFe;
    // The CT-e element is spelled "infCte", with a small "te", so it cannot be put together from
    // m_tpDFe like "infNFe". The extraction is made for the Id attribute read next.
    l.rExtrai(1,
              m_tpDFe == QLatin1String("CTe") ? QStringLiteral("infCte") : QStringLiteral("inf") + m_tpDFe);
    const QString id = l.rAtributoTexto(QStringLiteral("Id"));
    // The Id is the type followed by the key: for "NFe" and 44 digits the match is at 0, the cut
    // starts at 3 and takes the 44 digits. An empty Id gives an empty key.
    r.chDFe = id.mid(id.indexOf(m_tpDFe) + m_tpDFe.size(), 44);
    if (!l.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
        r.CNPJCPF = l.rCampoCNPJCPF();
        r.xNome = l.rTexto(QStringLiteral("xNome"));
        r.IE = l.rTexto(QStringLiteral("IE"));
    }
    if (!l.rExtrai(1, QStringLiteral("ide")).isEmpty()) {
        r.dhEmi = l.rDataHora(QStringLiteral("dhEmi"));
        // Without a valid dhEmi the plain date in dEmi is used, as the start of that day in local
        // time. If neither is valid, dhEmi stays invalid.
        if (!r.dhEmi.isValid()) {
            const QDate d = l.rData(QStringLiteral("dEmi"));
            if (d.isValid())
                r.dhEmi = d.startOfDay();
        }
        r.tpNF = TextoParaTipoNF(l.rTexto(QStringLiteral("tpNF")), ok);
    }
    if (!l.rExtrai(1, QStringLiteral("total")).isEmpty())
        r.vNF = l.rDecimal(QStringLiteral("vNF"));
    // A document whose total group is absent, or gives zero, may carry its value as vTPrest in
    // vPrest; a vNF already found is not replaced.
    if (r.vNF == 0 && !l.rExtrai(1, QStringLiteral("vPrest")).isEmpty())
        r.vNF = l.rDecimal(QStringLiteral("vTPrest"));
    if (!l.rExtrai(1, QStringLiteral("infProt")).isEmpty()) {
        r.digVal = l.rTexto(QStringLiteral("digVal"));
        r.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
        r.nProt = l.rTexto(QStringLiteral("nProt"));
        // A status that is not listed leaves cSitDFe at the value it had, so a new situation needs
        // a case here.
        switch (l.rInteiro(QStringLiteral("cStat"))) {
        case 100:
            r.cSitDFe = TSituacaoDFe::snAutorizado;
            break;
        case 101:
            r.cSitDFe = TSituacaoDFe::snCancelado;
            break;
        case 110:
            r.cSitDFe = TSituacaoDFe::snDenegado;
            break;
        case 132:
            r.cSitDFe = TSituacaoDFe::snEncerrado;
            break;
        default:
            break;
        }
    }
}

// Works from the outside in: level 1 is the processed event, level 2 its detail and its answer,
// level 3 the groups within the detail. The general fields have to be read before the first level
// 2 extraction moves the reader on.
void TRetDistDFeInt::lerEventoProcessado(TLeitor& l, TdocZipCollectionItem& item) {
    const QString grupo = l.rExtrai(1, QStringLiteral("procEvento") + m_tpDFe);
    if (grupo.isEmpty())
        return;
    bool ok = false;
    item.XML = declaracao + grupo;
    TprocEvento& p = item.procEvento;
    p.Id = l.rAtributoTexto(QStringLiteral("Id"));
    p.cOrgao = l.rInteiro(QStringLiteral("cOrgao"));
    p.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
    p.CNPJ = l.rTexto(QStringLiteral("CNPJ"));
    p.chDFe = l.rTexto(QStringLiteral("ch") + m_tpDFe);
    p.dhEvento = l.rDataHora(QStringLiteral("dhEvento"));
    p.tpEvento = TextoParaTipoEvento(l.rTexto(QStringLiteral("tpEvento")), m_tpDFe, ok);
    p.nSeqEvento = l.rInteiro(QStringLiteral("nSeqEvento"));
    p.verEvento = l.rTexto(QStringLiteral("verEvento"));
    // The level 3 groups are looked for only when the detail exists, so an event without one keeps
    // the defaults in detEvento.
    if (!l.rExtrai(2, QStringLiteral("detEvento")).isEmpty()) {
        TprocEvento_DetEvento& d = p.detEvento;
        d.versao = l.rAtributoTexto(QStringLiteral("versao"));
        d.nProt = l.rTexto(QStringLiteral("nProt"));
        d.xJust = l.rTexto(QStringLiteral("xJust"));
        d.xCorrecao = l.rTexto(QStringLiteral("xCorrecao"));
        d.descEvento = l.rTexto(QStringLiteral("descEvento"));
        d.tpAutor = l.rInteiro(QStringLiteral("tpAutor"));
        d.verAplic = l.rTexto(QStringLiteral("verAplic"));
        // chCTe, nProt and dhRecbto read here belong to the CT-e named in the event; the nProt
        // read above is the event detail's own, so the order of these reads matters.
        if (!l.rExtrai(3, QStringLiteral("CTe")).isEmpty()) {
            d.CTe.chCTe = l.rTexto(QStringLiteral("chCTe"));
            d.CTe.modal = TextoParaModal(l.rTexto(QStringLiteral("modal")), ok);
            d.CTe.dhEmi = l.rDataHora(QStringLiteral("dhEmi"));
            d.CTe.nProt = l.rTexto(QStringLiteral("nProt"));
            d.CTe.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
        }
        if (!l.rExtrai(3, QStringLiteral("emit")).isEmpty()) {
            d.emit.CNPJ = l.rTexto(QStringLiteral("CNPJ"));
            d.emit.IE = l.rTexto(QStringLiteral("IE"));
            d.emit.xNome = l.rTexto(QStringLiteral("xNome"));
        }
        // Items are asked for by number from 1 until one comes back empty, and each one found adds
        // an entry, so the list keeps the order of the document.
        for (int i = 1; !l.rExtrai(3, QStringLiteral("itensAverbados"), QString(), i).isEmpty(); ++i) {
            TitensAverbados& a = d.itensAverbados.emplace_back();
            a.dhEmbarque = l.rDataHora(QStringLiteral("dhEmbarque"));
            a.dhAverbacao = l.rDataHora(QStringLiteral("dhAverbacao"));
            a.nDue = l.rTexto(QStringLiteral("nDue"));
            a.nItem = l.rInteiro(QStringLiteral("nItem"));
            a.nItemDue = l.rInteiro(QStringLiteral("nItemDue"));
            a.qItem = l.rInteiro(QStringLiteral("qItem"));
            a.motAlteracao = l.rInteiro(QStringLiteral("motAlteracao"));
        }
    }
    // The answer may be named plainly or with the type at the end, such as "retEventoCTe"; the
    // second name is tried only when the first finds nothing.
    if (l.rExtrai(2, QStringLiteral("retEvento")).isEmpty())
        l.rExtrai(2, QStringLiteral("retEvento") + m_tpDFe);
    // Tests the reader's group and not a returned text, because either of the two searches may
    // have filled it. With no answer in the event, RetinfEvento keeps its defaults.
    if (l.Grupo.isEmpty())
        return;
    // The distributed event keeps neither the recipient's e-mail nor the author's body.
    const TRetEventoLido lido = LerRetEvento(l, m_tpDFe);
    TprocEvento_RetInfEvento& r = p.RetinfEvento;
    // The shared reader gives the event type as text, so the key and the type are set here after
    // the common copy, the type by way of the converter for m_tpDFe.
    CopiarRetEventoLido(lido, r);
    r.chDFe = lido.chDFe;
    r.tpEvento = TextoParaTipoEvento(lido.tpEvento, m_tpDFe, ok);
}
