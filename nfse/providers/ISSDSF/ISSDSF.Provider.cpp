/*
 * Queries the ISSDSF service for the notes of a period and stores the notes it returns. The
 * configuration set up first holds the names, prefixes and namespaces from which the request is
 * composed. The service object wraps that request in a SOAP 1.1 body, sends it and unwraps the
 * answer. The answer is then searched for messages and notes, and each note is matched with those
 * already loaded before it is stored. Missing dates, foreign answers and unreadable notes are
 * reported as errors in the response object, which the steps share.
 */
#include "ISSDSF.Provider.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "FiscalText.h"
#include "ISSDSF.LerXml.h"
#include "MunicipioTOM.h"
#include "NFSeNamespaces.h"

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSDSF(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderISSDSF>(dono);
}

// The inherited configuration comes first, so that the values below replace its own.
void TFiscalNFSeProviderISSDSF::DefinirConfiguracao() {
    TFiscalNFSeProviderProprio::DefinirConfiguracao();
    TConfigGeral& g = ConfigGeral();
    g.QuebradeLinha = QStringLiteral("<br >");
    g.ModoEnvio = TmodoEnvio::meLoteSincrono;
    g.DetalharServico = true;
    g.CancPreencherMotivo = true;

    TConfigAssinar& a = ConfigAssinar();
    a.LoteRps = true;
    a.ConsultarNFSeRps = true;
    a.ConsultarNFSe = true;
    a.CancelarNFSe = true;
    a.ConsultarLote = false;

    ConfigWebServices().VersaoDados = QStringLiteral("1.00");
    ConfigWebServices().VersaoAtrib = QStringLiteral("1.00");

    // The general namespace is set before the one of the types, so that XmlRps ends up with its
    // own. MontarConsultaNFSe compares the two and declares the second only when it differs from
    // that of LoteRps.
    DefinirNameSpace(QLatin1String(ns::IssDsfLote));
    TConfigMsgDados& m = ConfigMsgDados();
    m.Prefixo = QStringLiteral("ns1");
    m.PrefixoTS = QStringLiteral("tipos");
    m.UsarNumLoteConsLote = true;
    m.XmlRps.xmlns = QLatin1String(ns::IssDsfTipos);
    // The first name is the inner element and the second the root of the document.
    // MontarConsultaNFSe takes its root name from the ConsultarNFSe entry, so a change there
    // changes the request.
    const auto nomes = [](TDocElement& e, const char* inf, const char* doc) {
        e.InfElemento = QLatin1String(inf);
        e.DocElemento = QLatin1String(doc);
    };
    nomes(m.LoteRps, "Lote", "ReqEnvioLoteRPS");
    nomes(m.LoteRpsSincrono, "Lote", "ReqEnvioLoteRPS");
    nomes(m.ConsultarLote, "", "ReqConsultaLote");
    nomes(m.ConsultarNFSeRps, "Lote", "ReqConsultaNFSeRPS");
    nomes(m.ConsultarNFSe, "Lote", "ReqConsultaNotas");
    nomes(m.CancelarNFSe, "Lote", "ReqCancelamentoNFSe");

    // The general value goes in before the names of single schemas, so that it cannot replace
    // them.
    DefinirNomesSchemas(QStringLiteral("***"));
    TConfigSchemas& s = ConfigSchemas();
    s.Recepcionar = QStringLiteral("ReqEnvioLoteRPS.xsd");
    s.RecepcionarSincrono = QStringLiteral("ReqEnvioLoteRPS.xsd");
    s.Teste = QStringLiteral("ReqEnvioLoteRPS.xsd");
    s.ConsultarLote = QStringLiteral("ReqConsultaLote.xsd");
    s.ConsultarNFSeRps = QStringLiteral("ReqConsultaNFSeRPS.xsd");
    s.ConsultarNFSe = QStringLiteral("ReqConsultaNotas.xsd");
    s.CancelarNFSe = QStringLiteral("ReqCancelamentoNFSe.xsd");
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderISSDSF::CriarLeitor() {
    return std::make_unique<TNFSeR_ISSDSF>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderISSDSF::CriarServicoWeb(TMetodo aMetodo) {
    const QString url = UrlObrigatoria(aMetodo);
    // Environment code 2 takes the namespace of Homologacao, any other code that of Producao. The
    // namespace depends on the environment, so it is handed to the service together with the
    // address.
    const TWebserviceInfo& w = configuracoes(AOwner).WebServices().AmbienteCodigo() == 2
                                   ? ConfigWebServices().Homologacao
                                   : ConfigWebServices().Producao;
    return std::make_unique<TFiscalNFSeXWebserviceISSDSF>(AOwner, aMetodo, url, QStringLiteral("POST"),
                                                          w.NameSpace);
}

// Both dates are required. The first one missing is reported and ends the method before
// ArquivoEnvio is written, so a call without either date reports only X115.
void TFiscalNFSeProviderISSDSF::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    if (!q.DataInicial.isValid()) {
        adicionarErro(Response, QStringLiteral("X115"), QStringLiteral("Data Inicial não informada."));
        return;
    }
    if (!q.DataFinal.isValid()) {
        adicionarErro(Response, QStringLiteral("X116"), QStringLiteral("Data Final não informada."));
        return;
    }
    Response.Metodo = TMetodo::tmConsultarNFSe;

    const TConfigMsgDados& m = ConfigMsgDados();
    QString prefixo, declaracoes;
    // The root gets a prefix only together with its declaration, because a prefix that is not
    // declared makes the XML invalid for a namespace-aware parser. With the prefix ns1 the root is
    // ns1:ReqConsultaNotas; without a namespace it is plain ReqConsultaNotas.
    if (!m.LoteRps.xmlns.isEmpty()) {
        declaracoes = declaracao(m.Prefixo, m.LoteRps.xmlns);
        if (!m.Prefixo.isEmpty())
            prefixo = m.Prefixo + u':';
    }
    if (!m.XmlRps.xmlns.isEmpty() && m.XmlRps.xmlns != m.LoteRps.xmlns)
        declaracoes += declaracao(m.PrefixoTS, m.XmlRps.xmlns);
    // The service's published schema location, whatever namespaces the configuration holds.
    declaracoes += QStringLiteral(" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                  "xsi:schemaLocation=\"") +
                   QLatin1String(ns::IssDsfLote) + u' ' + QLatin1String(ns::IssDsfEsquemaConsultaNotas) +
                   u'"';

    TGeralConfNFSe& geral = configuracoes(AOwner).Geral();
    const QString raiz = prefixo + m.ConsultarNFSe.DocElemento;
    const QString formato = QStringLiteral("yyyy-MM-dd");
    // The header fields carry no prefix, unlike the root. The city goes out as a TOM code,
    // converted from the configured IBGE code, and the issuer's numbers go out as digits only:
    // "12.345-6" becomes "123456".
    const QString cabecalho =
        elemento(QStringLiteral("CodCidade"), IBGEToCodMunicipioTOM(geral.CodigoMunicipio())) +
        elemento(QStringLiteral("CPFCNPJRemetente"), fiscaltext::onlyDigits(geral.Emitente.CNPJ)) +
        elemento(QStringLiteral("InscricaoMunicipalPrestador"),
                 fiscaltext::onlyDigits(geral.Emitente.InscMun)) +
        elemento(QStringLiteral("dtInicio"), q.DataInicial.toString(formato)) +
        elemento(QStringLiteral("dtFim"), q.DataFinal.toString(formato)) +
        elemento(QStringLiteral("Versao"), QStringLiteral("1"));
    Response.ArquivoEnvio = u'<' + raiz + declaracoes + u'>' +
                            elemento(QStringLiteral("Cabecalho"), cabecalho) + QStringLiteral("</") + raiz +
                            u'>';
}

// Errors come under the names the caller gives, alerts under fixed ones; one lambda reads both, so
// they follow the same rules. The entries are added to the collections of the response, which are
// not cleared here.
void TFiscalNFSeProviderISSDSF::LerMensagens(const TFiscalXmlNode& RootNode,
                                             TNFSeWebserviceResponse& Response, const QString& AListTag,
                                             const QString& AMessageTag) {
    auto ler = [&RootNode](const QString& grupoNome, const QString& itemNome, TNFSeEventoCollection& destino,
                           bool comCorrecao) {
        TFiscalXmlNode grupo = TFiscalXmlDocument::Filho(RootNode, grupoNome);
        // Without the enclosing group the messages are looked for directly under the given node.
        if (!grupo)
            grupo = RootNode;
        for (const TFiscalXmlNode& item : TFiscalXmlDocument::Filhos(grupo, itemNome)) {
            const QString codigo =
                LerConteudoElemento(TFiscalXmlDocument::Filho(item, QStringLiteral("Codigo")));
            const QString descricao =
                LerConteudoElemento(TFiscalXmlDocument::Filho(item, QStringLiteral("Descricao")));
            // An entry with neither code nor description is skipped, so it does not count when the
            // caller decides on success.
            if (codigo.isEmpty() && descricao.isEmpty())
                continue;
            TNFSeEventoCollectionItem& e = destino.New();
            e.Codigo = codigo;
            // Without a description, the whole message is what the service said.
            e.Descricao = descricao.isEmpty() ? LerConteudoElemento(item) : descricao;
            // An error that names its RPS gets the number as a hint, for example "RPS 15". Alerts
            // are read without it.
            if (comCorrecao)
                if (const TFiscalXmlNode chave = TFiscalXmlDocument::Filho(item, QStringLiteral("ChaveRPS")))
                    e.Correcao =
                        QStringLiteral("RPS ") +
                        LerConteudoElemento(TFiscalXmlDocument::Filho(chave, QStringLiteral("NumeroRPS")));
        }
    };
    ler(AListTag, AMessageTag, Response.Erros(), true);
    ler(QStringLiteral("Alertas"), QStringLiteral("Alerta"), Response.Alertas(), false);
}

QString TFiscalNFSeProviderISSDSF::LerNumeroRps(const TFiscalXmlNode& ANode) {
    return LerConteudoElemento(TFiscalXmlDocument::Filho(
        TFiscalXmlDocument::Filho(ANode, QStringLiteral("ChaveRPS")), QStringLiteral("NumeroRPS")));
}

QString TFiscalNFSeProviderISSDSF::LerNumeroNFSe(const TFiscalXmlNode& ANode) {
    return LerConteudoElemento(TFiscalXmlDocument::Filho(
        TFiscalXmlDocument::Filho(ANode, QStringLiteral("ChaveNFe")), QStringLiteral("NumeroNFe")));
}

// Each way to fail has its own code: X201 for an empty answer, X202 for one without
// RetornoConsultaNotas, X203 for a list without notes and X999 for an exception. The inner try
// covers the storing of a single note, the outer one everything else from the parsing on.
void TFiscalNFSeProviderISSDSF::LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    if (Response.ArquivoRetorno.isEmpty()) {
        adicionarErro(Response, QStringLiteral("X201"), QStringLiteral("WebService retornou um XML vazio."));
        // An answer that brought nothing is no success, as for the ABRASF providers.
        Response.Sucesso = false;
        return;
    }
    TFiscalXmlDocument documento;
    try {
        documento.LoadFromXml(Response.ArquivoRetorno);
        const TFiscalXmlNode raiz = documento.Root();
        // The transport takes the answer out of consultarNotaReturn, so it is usually the root.
        TFiscalXmlNode resposta = raiz;
        if (!raiz || raiz.localName() != "RetornoConsultaNotas")
            resposta = TFiscalXmlDocument::Filho(raiz, QStringLiteral("RetornoConsultaNotas"));
        if (!resposta) {
            // An answer that is not the service's: no notes, and the caller is told why.
            adicionarErro(Response, QStringLiteral("X202"),
                          QStringLiteral("Lista de NFSe não encontrada! (RetornoConsultaNotas)"));
            Response.Sucesso = false;
            return;
        }
        LerMensagens(resposta, Response, QStringLiteral("Erros"), QStringLiteral("Erro"));
        // An alert alone already makes Sucesso false. The notes are still read after that, so a
        // response without success may have brought notes.
        Response.Sucesso = Response.Erros().Count() == 0 && Response.Alertas().Count() == 0;

        const TFiscalXmlNode lista = TFiscalXmlDocument::Filho(resposta, QStringLiteral("Notas"));
        // Without a Notas element the answer consists of its messages only, and no further error
        // is added.
        if (!lista)
            return;
        const std::vector<TFiscalXmlNode> entradas =
            TFiscalXmlDocument::Filhos(lista, QStringLiteral("Nota"));
        if (entradas.empty()) {
            adicionarErro(Response, QStringLiteral("X203"),
                          QStringLiteral("Não foi retornado nenhuma NFSe."));
            return;
        }
        TNotasFiscais& notas = NotasFiscais();
        // Two Nota of one answer are two notes, whatever numbers (or none) they carry.
        TNotasFiscais::Resposta deUmaResposta(notas);
        int posicao = 0;
        for (const TFiscalXmlNode& entrada : entradas) {
            // The count goes up before the note is read, so a note that fails keeps its place: if
            // the second of three cannot be read, the third is still saved with position 3.
            ++posicao;
            // A loaded note is looked for by its RPS number first and by its NFS-e number only if
            // that finds nothing. Without a match nota stays null and is passed on like that.
            TNotaFiscal* nota = notas.FindByRps(LerNumeroRps(entrada));
            if (!nota)
                nota = notas.FindByNFSe(LerNumeroNFSe(entrada));
            // The count taken before the call shows whether it appended a note before it failed.
            // Only such a note is removed; a note that was loaded earlier stays in the list.
            const int antes = notas.Count();
            TNotaFiscal* guardada = nullptr;
            try {
                guardada = &GuardarNFSeRetornada(nota, TFiscalXmlDocument::OuterXml(entrada));
            } catch (const std::exception& e) {
                // A note that cannot be read is reported and left out; the next notes are read.
                if (notas.Count() > antes)
                    notas.Delete(notas.Count() - 1);
                adicionarErro(Response, QStringLiteral("X999"),
                              QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
                Response.Sucesso = false;
                continue;
            }
            // Saving is outside the inner try: an exception here goes to the outer catch and ends
            // the loop, and the notes stored up to then remain.
            SalvarNFSeRetornada(*guardada, posicao);
        }
    } catch (const std::exception& e) {
        adicionarErro(Response, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
        Response.Sucesso = false;
    }
}

// The media type is fixed here, and the service namespace is kept for NameSpace, which needs it
// when the query is sent.
TFiscalNFSeXWebserviceISSDSF::TFiscalNFSeXWebserviceISSDSF(TFiscalDFe* AOwner, TMetodo AMetodo,
                                                           const QString& AURL, const QString& AMethod,
                                                           const QString& ANameSpaceServico)
    : TFiscalNFSeXWebserviceSoap11(AOwner, AMetodo, AURL, AMethod, QStringLiteral("text/xml"))
    , FNameSpaceServico(ANameSpaceServico) {}

// The address is escaped because it stands inside a quoted attribute. The prefix lot has to match
// the one ConsultarNFSe writes in the body.
QString TFiscalNFSeXWebserviceISSDSF::NameSpace() const {
    return QStringLiteral("xmlns:lot=\"") + fiscaltext::escapeXml(FNameSpaceServico) + u'"';
}

QByteArray TFiscalNFSeXWebserviceISSDSF::ConsultarNFSe(const QString&, const QString& AMSG) {
    FPMsgOrig = AMSG;
    // CDATA carries the request as text, so its markup does not become part of the envelope. The
    // header parameter is not used, and the action is passed empty.
    const QString corpo = QStringLiteral("<lot:consultarNota><mensagemXml>") + EnvolverEmCData(AMSG) +
                          QStringLiteral("</mensagemXml></lot:consultarNota>");
    // The answer document travels escaped inside consultarNotaReturn; the transport reads it once
    // more, so text that the service escaped twice stays text.
    return Executar(QString(), corpo,
                    {QStringLiteral("consultarNotaReturn"), QStringLiteral("RetornoConsultaNotas")},
                    {NameSpace()});
}

} // namespace nfse
