#include "pcteEnvEventoCTe.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

namespace {
using T = TpcnTipoCampo;
}

namespace cte {

TInfEventoCollectionItem& TInfEventoCollection::New() {
    m_itens.push_back(std::make_unique<TInfEventoCollectionItem>());
    return *m_itens.back();
}

} // namespace cte

bool TEventoCTe::GerarXML() {
    bool ok = false;
    VersaoDF = TextoParaVersaoCTe(Versao, ok);
    TGerador& g = Gerador;
    g.ArquivoFormatoXML.clear();
    g.ListaDeAlertas.clear();
    if (Evento.Count() == 0)
        return false;
    const QString ns = QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(cte::nameSpace));
    g.wGrupo(QStringLiteral("eventoCTe %1 versao=\"%2\"").arg(ns, Versao));

    cte::TInfEventoCollectionItem& item = Evento.Items(0);
    cte::TInfEvento& e = item.InfEvento;
    const QString chave = fiscaltext::onlyDigits(e.chCTe);
    const int largura = VersaoDF == TVersaoCTe::ve400 ? 3 : 2;
    e.Id = QStringLiteral("ID") + e.TipoEvento() + chave +
           QString::number(e.nSeqEvento).rightJustified(largura, u'0');
    g.wGrupo(QStringLiteral("infEvento Id=\"%1\"").arg(e.Id));
    if (e.Id.size() < 54)
        g.wAlerta(QStringLiteral("EP04"), QStringLiteral("ID"), QString(),
                  QStringLiteral("ID de Evento inválido"));

    g.wCampo(T::tcInt, QStringLiteral("EP05"), QStringLiteral("cOrgao"), 1, 2, 1, e.cOrgao());
    g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("tpAmb"), 1, 1, 1, AmbienteParaTexto(e.tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    const QString autor = fiscaltext::onlyDigits(e.CNPJ);
    if (autor.size() == 11) {
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("CPF"), 11, 11, 1, autor,
                 QStringLiteral("CPF"));
        if (!CPFValido(autor))
            g.wAlerta(QStringLiteral("HP11"), QStringLiteral("CPF"), QStringLiteral("CPF"),
                      QStringLiteral("Conteúdo inválido"));
    } else if (autor.size() == 14) {
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("CNPJ"), 14, 14, 1, autor,
                 QStringLiteral("CNPJ(MF)"));
        if (!CNPJValido(autor))
            g.wAlerta(QStringLiteral("HP10"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"),
                      QStringLiteral("Conteúdo inválido"));
    }
    g.wCampo(T::tcStr, QStringLiteral("EP08"), QStringLiteral("chCTe"), 44, 44, 1, chave,
             QStringLiteral("Chave do DFe"));
    if (!ChaveAcessoValida(chave))
        g.wAlerta(QStringLiteral("EP08"), QStringLiteral("chCTe"), QStringLiteral("Chave do DFe"),
                  QStringLiteral("Chave de CTe inválida"));
    if (VersaoDF == TVersaoCTe::ve200)
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("dhEvento"), 1, 27, 1,
                 e.dhEvento.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    else
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("dhEvento"), 1, 27, 1,
                 DataHoraParaXML(e.dhEvento) + FusoHorarioParaXML(CUFParaSigla(e.cOrgao()), e.dhEvento),
                 QStringLiteral("Data de emissão"));
    g.wCampo(T::tcInt, QStringLiteral("EP10"), QStringLiteral("tpEvento"), 6, 6, 1, e.TipoEvento().toInt());
    g.wCampo(T::tcInt, QStringLiteral("EP11"), QStringLiteral("nSeqEvento"), 1, largura, 1, e.nSeqEvento);

    g.wGrupo(QStringLiteral("detEvento versaoEvento=\"%1\"").arg(Versao));
    const cte::TDetEvento& d = e.detEvento;
    switch (e.tpEvento) {
    case TpcnTpEvento::tePrestDesacordo:
        g.wGrupo(QStringLiteral("evPrestDesacordo"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 33, 33, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("indDesacordoOper"), 1, 1, 1,
                 QStringLiteral("1"));
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("xObs"), 15, 255, 1, d.xOBS);
        g.wGrupo(QStringLiteral("/evPrestDesacordo"));
        break;
    case TpcnTpEvento::teCancPrestDesacordo:
        g.wGrupo(QStringLiteral("evCancPrestDesacordo"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 46, 46, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProtEvPrestDes"), 1, 15, 1, d.nProt);
        g.wGrupo(QStringLiteral("/evCancPrestDesacordo"));
        break;
    case TpcnTpEvento::teCancelamento:
        g.wGrupo(QStringLiteral("evCancCTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 12, 12, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        g.wGrupo(QStringLiteral("/evCancCTe"));
        break;
    case TpcnTpEvento::teMultiModal:
        g.wGrupo(QStringLiteral("evRegMultimodal"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 23, 23, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("xRegistro"), 15, 1000, 1, d.xRegistro);
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("nDoc"), 1, 43, 0, d.nDoc);
        g.wGrupo(QStringLiteral("/evRegMultimodal"));
        break;
    default:
        break;
    }
    g.wGrupo(QStringLiteral("/detEvento"));
    g.wGrupo(QStringLiteral("/infEvento"));
    if (!item.signature.URI.isEmpty()) {
        item.signature.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
        item.signature.GerarXML();
        g.ArquivoFormatoXML += item.signature.Gerador.ArquivoFormatoXML;
    }
    g.wGrupo(QStringLiteral("/eventoCTe"));
    return g.ListaDeAlertas.isEmpty();
}
