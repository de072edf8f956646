#include "pcnDistDFeInt.h"

#include "Exception.h"
#include "FiscalText.h"
#include "Inflate.h"
#include "pcnAuxiliar.h"

namespace {

using T = TpcnTipoCampo;

const QString declaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

QString str(TLeitor& l, const char* tag) {
    return l.rCampo(T::tcStr, QLatin1String(tag)).toString();
}

QString str(TLeitor& l, const QString& tag) {
    return l.rCampo(T::tcStr, tag).toString();
}

int inteiro(TLeitor& l, const char* tag) {
    return static_cast<int>(l.rCampo(T::tcInt, QLatin1String(tag)).toLongLong());
}

QDateTime dataHora(TLeitor& l, const char* tag) {
    return l.rCampo(T::tcDatHor, QLatin1String(tag)).toDateTime();
}

double decimal(TLeitor& l, const char* tag) {
    return l.rCampo(T::tcDe2, QLatin1String(tag)).toDouble();
}

// The local name of a document's first element; empty when there is none.
QString elementoRaiz(const QString& documento) {
    qsizetype at = 0;
    while ((at = documento.indexOf(u'<', at)) >= 0) {
        if (at + 1 < documento.size() && documento[at + 1] != u'?' && documento[at + 1] != u'!')
            break;
        ++at;
    }
    if (at < 0)
        return QString();
    qsizetype fim = at + 1;
    while (fim < documento.size() && !documento[fim].isSpace() && documento[fim] != u'>' &&
           documento[fim] != u'/')
        ++fim;
    const QString nome = documento.mid(at + 1, fim - at - 1);
    return nome.mid(nome.indexOf(u':') + 1);
}

} // namespace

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
    return InteiroParaTextoComZeros(ok && valor <= 999999999999999ULL ? static_cast<qint64>(valor) : 0, 15);
}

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
    if (!NSU.isEmpty()) {
        Gerador.wGrupo(QStringLiteral("consNSU"));
        Gerador.wCampo(T::tcStr, QStringLiteral("A10"), QStringLiteral("NSU"), 15, 15, 1, NSUParaTexto(NSU),
                       QStringLiteral("NSU específico"));
        Gerador.wGrupo(QStringLiteral("/consNSU"));
    } else if (!Chave.isEmpty()) {
        Gerador.wGrupo(m_tagconsChDFe);
        Gerador.wCampo(T::tcStr, QStringLiteral("A12"), m_tagchDFe, 44, 44, 1, Chave,
                       QStringLiteral("Chave do DFe"));
        if (!ChaveAcessoValida(Chave))
            Gerador.wAlerta(QStringLiteral("A12"), m_tagchDFe, QStringLiteral("Chave do DFe"),
                            QStringLiteral("Chave do DFe inválida"));
        Gerador.wGrupo(u'/' + m_tagconsChDFe);
    } else {
        Gerador.wGrupo(QStringLiteral("distNSU"));
        Gerador.wCampo(T::tcStr, QStringLiteral("A08"), QStringLiteral("ultNSU"), 15, 15, 1,
                       NSUParaTexto(ultNSU), QStringLiteral("Último NSU recebido pela Empresa"));
        Gerador.wGrupo(QStringLiteral("/distNSU"));
    }
    Gerador.wGrupo(QStringLiteral("/distDFeInt"));
    if (!m_tagGrupoMsg.isEmpty())
        Gerador.wGrupo(u'/' + m_tagGrupoMsg);
    return Gerador.ListaDeAlertas.isEmpty();
}

bool TRetDistDFeInt::LerXml() {
    XML = Leitor.Arquivo;
    if (Leitor.rExtrai(1, QStringLiteral("retDistDFeInt")).isEmpty())
        return false;
    versao = Leitor.rAtributo(QStringLiteral("versao")).toString();
    bool ok = false;
    tpAmb = TextoParaAmbiente(str(Leitor, "tpAmb"), ok);
    verAplic = str(Leitor, "verAplic");
    cStat = inteiro(Leitor, "cStat");
    xMotivo = str(Leitor, "xMotivo");
    dhResp = dataHora(Leitor, "dhResp");
    ultNSU = str(Leitor, "ultNSU");
    maxNSU = str(Leitor, "maxNSU");

    // One pass over the documents: a page holds up to fifty, and asking the reader for the n-th
    // one each time would scan the page again for every document.
    const QString lote = Leitor.Grupo;
    const QString fechamento = QStringLiteral("</docZip>");
    for (qsizetype pos = 0;;) {
        const qsizetype a = lote.indexOf(QLatin1String("<docZip"), pos, Qt::CaseInsensitive);
        const qsizetype b = a < 0 ? -1 : lote.indexOf(fechamento, a, Qt::CaseInsensitive);
        if (b < 0)
            return true;
        pos = b + fechamento.size();
        TLeitor doc;
        doc.Arquivo = lote.mid(a, pos - a);
        const QString grupo = doc.rExtrai(1, QStringLiteral("docZip"));
        if (grupo.isEmpty())
            continue;
        TdocZipCollectionItem& item = docZip.emplace_back();
        item.NSU = doc.rAtributo(QStringLiteral("NSU")).toString();
        item.schema = TextoParaSchemaDFe(doc.rAtributo(QStringLiteral("schema")).toString());
        const qsizetype inicio = grupo.indexOf(u'>') + 1;
        const qsizetype fim = grupo.lastIndexOf(QLatin1String("</"));
        item.InfZip = grupo.mid(inicio, fim < inicio ? -1 : fim - inicio);

        // Base64 may come broken into lines.
        QByteArray base64 = item.InfZip.toLatin1();
        base64.replace(' ', "").replace('\r', "").replace('\n', "").replace('\t', "");
        const auto bytes = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            throw Exception(QStringLiteral("Conteúdo Base64 inválido no documento de NSU %1.").arg(item.NSU));
        const auto documento = descompactar(bytes.decoded, limiteDocumento);
        if (!documento)
            throw Exception(
                QStringLiteral("Não foi possível descompactar o documento de NSU %1.").arg(item.NSU));
        lerDocumento(QString::fromUtf8(*documento), item);
    }
}

void TRetDistDFeInt::lerDocumento(const QString& documento, TdocZipCollectionItem& item) {
    TLeitor l;
    l.Arquivo = documento;
    bool ok = false;

    // Each document is one of four kinds; its root element says which, so the others are not
    // searched for (a known root skips three scans of a document that may be large).
    const QString raiz = elementoRaiz(documento);
    const auto tipo = [&](std::initializer_list<QString> nomes) {
        for (const QString& nome : nomes)
            if (raiz.compare(nome, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const QString resumo = QStringLiteral("res") + m_tpDFe;
    const QString completo = m_tpDFe.toLower() + QStringLiteral("Proc");
    const QString completoOS = m_tpDFe.toLower() + QStringLiteral("OSProc");
    const QString evento = QStringLiteral("procEvento") + m_tpDFe;
    const bool conhecido = !raiz.isEmpty() && tipo({resumo, QStringLiteral("resEvento"), completo, completoOS,
                                                    QStringLiteral("GTVeProc"), evento});
    const auto procurar = [&](std::initializer_list<QString> nomes) { return !conhecido || tipo(nomes); };

    QString grupo = procurar({resumo}) ? l.rExtrai(1, resumo) : QString();
    if (!grupo.isEmpty()) {
        item.XML = declaracao + grupo;
        TresDFe& r = item.resDFe;
        r.chDFe = str(l, QStringLiteral("ch") + m_tpDFe);
        r.CNPJCPF = l.rCampoCNPJCPF();
        r.xNome = str(l, "xNome");
        r.IE = str(l, "IE");
        r.dhEmi = dataHora(l, "dhEmi");
        r.tpNF = TextoParaTipoNF(str(l, "tpNF"), ok);
        r.vNF = decimal(l, "vNF");
        r.digVal = str(l, "digVal");
        r.dhRecbto = dataHora(l, "dhRecbto");
        r.nProt = str(l, "nProt");
        r.cSitDFe = TextoParaSituacaoDFe(str(l, "cSitNFe"), ok);
    }

    grupo = procurar({QStringLiteral("resEvento")}) ? l.rExtrai(1, QStringLiteral("resEvento")) : QString();
    if (!grupo.isEmpty()) {
        item.XML = declaracao + grupo;
        TresEvento& r = item.resEvento;
        r.cOrgao = inteiro(l, "cOrgao");
        r.CNPJCPF = l.rCampoCNPJCPF();
        r.chDFe = str(l, QStringLiteral("ch") + m_tpDFe);
        r.dhEvento = dataHora(l, "dhEvento");
        r.tpEvento = TextoParaTipoEvento(str(l, "tpEvento"), m_tpDFe, ok);
        r.nSeqEvento = static_cast<qint8>(inteiro(l, "nSeqEvento"));
        r.xEvento = str(l, "xEvento");
        r.dhRecbto = dataHora(l, "dhRecbto");
        r.nProt = str(l, "nProt");
    }

    grupo.clear();
    if (procurar({completo, completoOS, QStringLiteral("GTVeProc")})) {
        grupo = l.rExtrai(1, completo);
        if (grupo.isEmpty())
            grupo = l.rExtrai(1, completoOS);
        if (grupo.isEmpty())
            grupo = l.rExtrai(1, QStringLiteral("GTVeProc"));
    }
    if (!grupo.isEmpty()) {
        item.XML = declaracao + grupo;
        TresDFe& r = item.resDFe;
        l.rExtrai(1, m_tpDFe == QLatin1String("CTe") ? QStringLiteral("infCte")
                                                     : QStringLiteral("inf") + m_tpDFe);
        const QString id = l.rAtributo(QStringLiteral("Id")).toString();
        r.chDFe = id.mid(id.indexOf(m_tpDFe) + m_tpDFe.size(), 44);
        if (!l.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
            r.CNPJCPF = l.rCampoCNPJCPF();
            r.xNome = str(l, "xNome");
            r.IE = str(l, "IE");
        }
        if (!l.rExtrai(1, QStringLiteral("ide")).isEmpty()) {
            r.dhEmi = dataHora(l, "dhEmi");
            if (!r.dhEmi.isValid()) {
                const QDate d = l.rCampo(T::tcDat, QStringLiteral("dEmi")).toDate();
                if (d.isValid())
                    r.dhEmi = d.startOfDay();
            }
            r.tpNF = TextoParaTipoNF(str(l, "tpNF"), ok);
        }
        if (!l.rExtrai(1, QStringLiteral("total")).isEmpty())
            r.vNF = decimal(l, "vNF");
        if (r.vNF == 0 && !l.rExtrai(1, QStringLiteral("vPrest")).isEmpty())
            r.vNF = decimal(l, "vTPrest");
        if (!l.rExtrai(1, QStringLiteral("infProt")).isEmpty()) {
            r.digVal = str(l, "digVal");
            r.dhRecbto = dataHora(l, "dhRecbto");
            r.nProt = str(l, "nProt");
            switch (inteiro(l, "cStat")) {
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

    grupo = procurar({evento}) ? l.rExtrai(1, evento) : QString();
    if (!grupo.isEmpty()) {
        item.XML = declaracao + grupo;
        TprocEvento& p = item.procEvento;
        p.Id = l.rAtributo(QStringLiteral("Id")).toString();
        p.cOrgao = inteiro(l, "cOrgao");
        p.tpAmb = TextoParaAmbiente(str(l, "tpAmb"), ok);
        p.CNPJ = str(l, "CNPJ");
        p.chDFe = str(l, QStringLiteral("ch") + m_tpDFe);
        p.dhEvento = dataHora(l, "dhEvento");
        p.tpEvento = TextoParaTipoEvento(str(l, "tpEvento"), m_tpDFe, ok);
        p.nSeqEvento = inteiro(l, "nSeqEvento");
        p.verEvento = str(l, "verEvento");
        if (!l.rExtrai(2, QStringLiteral("detEvento")).isEmpty()) {
            TprocEvento_DetEvento& d = p.detEvento;
            d.versao = l.rAtributo(QStringLiteral("versao")).toString();
            d.nProt = str(l, "nProt");
            d.xJust = str(l, "xJust");
            d.xCorrecao = str(l, "xCorrecao");
            d.descEvento = str(l, "descEvento");
            d.tpAutor = inteiro(l, "tpAutor");
            d.verAplic = str(l, "verAplic");
            if (!l.rExtrai(3, QStringLiteral("CTe")).isEmpty()) {
                d.CTe.chCTe = str(l, "chCTe");
                d.CTe.modal = TextoParaModal(str(l, "modal"), ok);
                d.CTe.dhEmi = dataHora(l, "dhEmi");
                d.CTe.nProt = str(l, "nProt");
                d.CTe.dhRecbto = dataHora(l, "dhRecbto");
            }
            if (!l.rExtrai(3, QStringLiteral("emit")).isEmpty()) {
                d.emit.CNPJ = str(l, "CNPJ");
                d.emit.IE = str(l, "IE");
                d.emit.xNome = str(l, "xNome");
            }
            for (int i = 1; !l.rExtrai(3, QStringLiteral("itensAverbados"), QString(), i).isEmpty(); ++i) {
                TitensAverbados& a = d.itensAverbados.emplace_back();
                a.dhEmbarque = dataHora(l, "dhEmbarque");
                a.dhAverbacao = dataHora(l, "dhAverbacao");
                a.nDue = str(l, "nDue");
                a.nItem = inteiro(l, "nItem");
                a.nItemDue = inteiro(l, "nItemDue");
                a.qItem = inteiro(l, "qItem");
                a.motAlteracao = inteiro(l, "motAlteracao");
            }
        }
        if (l.rExtrai(2, QStringLiteral("retEvento")).isEmpty())
            l.rExtrai(2, QStringLiteral("retEvento") + m_tpDFe);
        if (!l.Grupo.isEmpty()) {
            TprocEvento_RetInfEvento& r = p.RetinfEvento;
            r.Id = l.rAtributo(QStringLiteral("Id")).toString();
            r.tpAmb = TextoParaAmbiente(str(l, "tpAmb"), ok);
            r.verAplic = str(l, "verAplic");
            r.cOrgao = inteiro(l, "cOrgao");
            r.cStat = inteiro(l, "cStat");
            r.xMotivo = str(l, "xMotivo");
            r.chDFe = str(l, QStringLiteral("ch") + m_tpDFe);
            r.tpEvento = TextoParaTipoEvento(str(l, "tpEvento"), m_tpDFe, ok);
            r.xEvento = str(l, "xEvento");
            r.nSeqEvento = inteiro(l, "nSeqEvento");
            r.CNPJDest = str(l, "CNPJDest");
            r.dhRegEvento = dataHora(l, "dhRegEvento");
            r.nProt = str(l, "nProt");
        }
    }
}
