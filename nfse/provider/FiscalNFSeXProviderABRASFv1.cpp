/*
 * Builds the query for issued service notes in the ABRASF 1 layout and turns the answer into
 * notes, summaries and errors. On the way out, MontarConsultaNFSe settles the namespace prefixes
 * and filters, then GerarDadosConsultaNFSe wraps them in the request root with the issuer's
 * identification. On the way back, LerRetornoConsultaNFSe empties the component's note list,
 * collects the provider's messages and passes the note entries to LerCompNfse. The response object
 * carries the state throughout: request text, answer text, errors and summaries.
 * DefinirConfiguracao supplies the namespaces and versions of the layout.
 */
#include "FiscalNFSeXProviderABRASFv1.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalText.h"
#include "NFSeNamespaces.h"
#include "StrToInt64.h"

namespace nfse {

// The base runs first so that the values assigned here are the ones that remain. ConsultaPorFaixa
// is false in step with RecusarTipoConsulta, which turns range queries down.
void TFiscalNFSeProviderABRASFv1::DefinirConfiguracao() {
    TFiscalNFSeXProvider::DefinirConfiguracao();
    FpFormatoDataRecebimento = TFiscalTipoCampo::tcDatHor;
    FpFormatoDataEmissao = TFiscalTipoCampo::tcDatHor;
    FpFormatoDataHora = TFiscalTipoCampo::tcDatHor;
    TConfigGeral& g = ConfigGeral();
    g.Layout = TLayout::loABRASF;
    g.ModoEnvio = TmodoEnvio::meLoteAssincrono;
    g.ConsultaSitLote = true;
    g.ConsultaPorFaixa = false;
    DefinirNameSpace(QLatin1String(ns::AbrasfV1));
    ConfigWebServices().VersaoDados = QStringLiteral("1.00");
    ConfigWebServices().VersaoAtrib = QStringLiteral("1.00");
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(QString());
}

// True means the query was refused and X001 has been added, so the caller must stop. Only range
// queries and queries for services taken are refused; other kinds pass without a change to the
// response.
bool TFiscalNFSeProviderABRASFv1::RecusarTipoConsulta(TNFSeConsultaNFSeResponse& Response) {
    const TtpConsulta tipo = Response.InfConsultaNFSe().tpConsulta;
    if (tipo != TtpConsulta::tcPorFaixa && tipo != TtpConsulta::tcServicoTomado)
        return false;
    adicionarErro(Response, QStringLiteral("X001"),
                  QStringLiteral("Serviço não implementado pelo Provedor."));
    return true;
}

void TFiscalNFSeProviderABRASFv1::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    if (RecusarTipoConsulta(Response))
        return;
    // Set only after the refusal test, so a refused query leaves both Metodo and ArquivoEnvio as
    // they were.
    Response.Metodo = TMetodo::tmConsultarNFSe;
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    const TConfigMsgDados& m = ConfigMsgDados();
    const QString& n1 = m.ConsultarNFSe.xmlns;
    const QString& n2 = m.XmlRps.xmlns;
    // p prefixes the message's own elements, t the shared types inside them, and d gathers the
    // namespace declarations for the root. With Prefixo "a", PrefixoTS "b" and two different
    // namespaces, p is "a:", t is "b:" and d declares both. When the two namespaces are equal, d
    // declares only the first. With no ConsultarNFSe namespace, p stays empty even if Prefixo is
    // set.
    QString p, t, d;
    if (!n1.isEmpty()) {
        d = declaracao(m.Prefixo, n1);
        if (!m.Prefixo.isEmpty())
            p = m.Prefixo + u':';
    }
    if (!n2.isEmpty()) {
        if (n2 != n1 && (!m.Prefixo.isEmpty() || !m.PrefixoTS.isEmpty())) {
            d += declaracao(m.PrefixoTS, n2);
            if (!m.PrefixoTS.isEmpty())
                t = m.PrefixoTS + u':';
        } else if (!m.PrefixoTS.isEmpty()) {
            t = m.PrefixoTS + u':';
        }
    }

    // The filters are independent and add up, in a fixed element order: number, period, customer,
    // intermediary. A number without digits adds no element.
    QString xml;
    const QString numero = fiscaltext::onlyDigits(q.NumeroIniNFSe);
    if (!numero.isEmpty())
        xml += elemento(p + QStringLiteral("NumeroNfse"), numero);
    // Both dates must be valid; a single one is dropped and the query goes out without a period.
    if (q.DataInicial.isValid() && q.DataFinal.isValid())
        xml += elemento(p + QStringLiteral("PeriodoEmissao"),
                        elemento(p + QStringLiteral("DataInicial"),
                                 q.DataInicial.toString(QStringLiteral("yyyy-MM-dd"))) +
                            elemento(p + QStringLiteral("DataFinal"),
                                     q.DataFinal.toString(QStringLiteral("yyyy-MM-dd"))));
    if (!q.CNPJTomador.isEmpty())
        xml += elemento(p + QStringLiteral("Tomador"),
                        elemento(t + QStringLiteral("CpfCnpj"), GerarTagCpfCnpj(q.CNPJTomador, t)) +
                            GerarTagInscMunicipal(q.IMTomador, t));
    // The document number decides whether the block exists: a company name given without it is not
    // sent. The name is free text, hence the XML escaping.
    if (!q.CNPJInter.isEmpty()) {
        QString inter;
        if (!q.RazaoInter.isEmpty())
            inter += elemento(t + QStringLiteral("RazaoSocial"), fiscaltext::escapeXml(q.RazaoInter));
        inter += elemento(t + QStringLiteral("CpfCnpj"), GerarTagCpfCnpj(q.CNPJInter, t)) +
                 GerarTagInscMunicipal(q.IMInter, t);
        xml += elemento(p + QStringLiteral("IntermediarioServico"), inter);
    }

    // Prefixo and Prefixo2 already include their colon, because the next method joins them
    // directly to element names.
    TNFSeParamsResponse params;
    params.Xml = xml;
    params.TagEnvio = m.ConsultarNFSe.DocElemento;
    params.Prefixo = p;
    params.Prefixo2 = t;
    params.NameSpace = d;
    GerarDadosConsultaNFSe(Response, params);
}

// The issuer comes from the configuration, not from the query. NameSpace is joined straight onto
// the root's tag name, so its text has to start with its own space.
void TFiscalNFSeProviderABRASFv1::GerarDadosConsultaNFSe(TNFSeConsultaNFSeResponse& Response,
                                                         const TNFSeParamsResponse& Params) {
    const TEmitenteConfNFSe& emitente = configuracoes(AOwner).Geral().Emitente;
    Response.ArquivoEnvio =
        u'<' + Params.Prefixo + Params.TagEnvio + Params.NameSpace + u'>' +
        elemento(Params.Prefixo + QStringLiteral("Prestador"),
                 elemento(Params.Prefixo2 + QStringLiteral("Cnpj"), fiscaltext::onlyDigits(emitente.CNPJ)) +
                     GerarTagInscMunicipal(emitente.InscMun, Params.Prefixo2)) +
        Params.Xml + QStringLiteral("</") + Params.Prefixo + Params.TagEnvio + u'>';
}

void TFiscalNFSeProviderABRASFv1::LerMensagensRetorno(const TFiscalXmlNode& RootNode,
                                                      TNFSeWebserviceResponse& Response,
                                                      const QString& AListTag, const QString& AMessageTag) {
    // Each fallback is tried only when the previous list is absent, not when it is empty. Without
    // any list the root itself is searched, which finds messages placed directly under it.
    TFiscalXmlNode lista = TFiscalXmlDocument::Filho(RootNode, AListTag);
    if (!lista)
        lista = TFiscalXmlDocument::Filho(RootNode, QStringLiteral("ListaMensagemRetornoLote"));
    if (!lista)
        lista = TFiscalXmlDocument::Filho(RootNode, QStringLiteral("Listamensagemretorno"));
    if (!lista)
        lista = RootNode;
    std::vector<TFiscalXmlNode> mensagens = TFiscalXmlDocument::Filhos(lista, AMessageTag);
    if (mensagens.empty())
        mensagens = TFiscalXmlDocument::Filhos(lista, QStringLiteral("tcMensagemRetorno"));
    for (const TFiscalXmlNode& msg : mensagens) {
        const QString texto = LerConteudoElemento(TFiscalXmlDocument::Filho(msg, QStringLiteral("Mensagem")));
        // A message without text is skipped even if it has a code, so it does not count as an
        // error.
        if (texto.isEmpty())
            continue;
        TNFSeEventoCollectionItem& e = Response.Erros().New();
        e.Codigo = LerConteudoElemento(TFiscalXmlDocument::Filho(msg, QStringLiteral("Codigo")));
        e.Descricao = texto;
        e.Correcao = LerConteudoElemento(TFiscalXmlDocument::Filho(msg, QStringLiteral("Correcao")));
    }
}

// Clears the list before looking at the answer, so references to earlier notes die even when the
// answer is empty or cannot be parsed.
void TFiscalNFSeProviderABRASFv1::LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    TFiscalXmlDocument documento;
    const QString semNota = QStringLiteral("Não foi retornado nenhuma NFSe.");
    try {
        TNotasFiscais& notas = NotasFiscais();
        notas.Clear();
        if (Response.ArquivoRetorno.isEmpty()) {
            adicionarErro(Response, QStringLiteral("X201"),
                          QStringLiteral("WebService retornou um XML vazio."));
            Response.Sucesso = false;
            return;
        }
        documento.LoadFromXml(Response.ArquivoRetorno);
        const TFiscalXmlNode raiz = documento.Root();
        LerMensagensRetorno(raiz, Response);
        // Messages do not stop the reading: an answer with one message and no ListaNfse ends with
        // two errors, that message and X202.
        Response.Sucesso = Response.Erros().Count() == 0;

        const TFiscalXmlNode lista = TFiscalXmlDocument::Filho(raiz, QStringLiteral("ListaNfse"));
        if (!lista) {
            adicionarErro(Response, QStringLiteral("X202"),
                          QStringLiteral("Lista de NFSe não encontrada! (ListaNfse)"));
            Response.Sucesso = false;
            return;
        }
        std::vector<TFiscalXmlNode> entradas = TFiscalXmlDocument::Filhos(lista, QStringLiteral("CompNfse"));
        if (entradas.empty())
            entradas = TFiscalXmlDocument::Filhos(lista, QStringLiteral("ComplNfse"));
        if (entradas.empty()) {
            // Sucesso keeps the value the messages gave it; an empty list adds X203 without
            // changing it.
            adicionarErro(Response, QStringLiteral("X203"), semNota);
            return;
        }
        // Two entries of one answer are two notes, whatever numbers they carry.
        TNotasFiscais::Resposta resposta(notas);
        // Counts from 1 across all outer and inner entries: two CompNfse with two tcCompNfse each
        // give positions 1 to 4.
        int posicao = 0;
        auto ler = [&](const TFiscalXmlNode& holder) {
            ++posicao;
            const bool lida = LerCompNfse(TFiscalXmlDocument::Filho(holder, QStringLiteral("Nfse")), holder,
                                          Response, posicao);
            if (lida)
                Response.Situacao = QStringLiteral("4");
            return lida;
        };
        for (const TFiscalXmlNode& entrada : entradas) {
            const std::vector<TFiscalXmlNode> internas =
                TFiscalXmlDocument::Filhos(entrada, QStringLiteral("tcCompNfse"));
            // Becomes false only when an entry lacks Nfse or InfNfse. That ends the whole reading
            // with X203, while notes read before it stay in the list.
            bool seguir = true;
            if (internas.empty())
                seguir = ler(entrada);
            else
                for (const TFiscalXmlNode& interna : internas)
                    if (!(seguir = ler(interna)))
                        break;
            if (!seguir) {
                adicionarErro(Response, QStringLiteral("X203"), semNota);
                return;
            }
        }
    } catch (const std::exception& e) {
        adicionarErro(Response, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
        Response.Sucesso = false;
    }
}

// ANode is the Nfse element and ANodeArray the element around it, whose full XML is kept so that
// Nfse's siblings are not lost. False means the structure is missing; a note that fails to load
// still returns true.
bool TFiscalNFSeProviderABRASFv1::LerCompNfse(const TFiscalXmlNode& ANode, const TFiscalXmlNode& ANodeArray,
                                              TNFSeConsultaNFSeResponse& Response, int posicao) {
    if (!ANode)
        return false;
    const TFiscalXmlNode inf = TFiscalXmlDocument::Filho(ANode, QStringLiteral("InfNfse"));
    if (!inf)
        return false;
    const QString numero = LerConteudoElemento(TFiscalXmlDocument::Filho(inf, QStringLiteral("Numero")));
    const QString codigo =
        LerConteudoElemento(TFiscalXmlDocument::Filho(inf, QStringLiteral("CodigoVerificacao")));
    QString numeroRps, serieRps;
    if (const TFiscalXmlNode rps = TFiscalXmlDocument::Filho(inf, QStringLiteral("IdentificacaoRps"))) {
        numeroRps = LerConteudoElemento(TFiscalXmlDocument::Filho(rps, QStringLiteral("Numero")));
        serieRps = LerConteudoElemento(TFiscalXmlDocument::Filho(rps, QStringLiteral("Serie")));
    }
    // Filled before the note is loaded, so an unreadable note still has its summary. The fields
    // set on Response itself are overwritten by each entry and end up describing the last one.
    TNFSeResumoCollectionItem& resumo = Response.Resumos().New();
    resumo.NumeroNota = numero;
    resumo.CodigoVerificacao = codigo;
    resumo.NumeroRps = numeroRps;
    resumo.SerieRps = serieRps;
    Response.NumeroNota = numero;
    Response.CodigoVerificacao = codigo;
    Response.NumeroRps = numeroRps;
    Response.SerieRps = serieRps;

    TNotasFiscais& notas = NotasFiscais();
    // An RPS number of "12" searches by RPS; "0" or a text that is no integer searches by note
    // number. Either search may reorder the list, so indexes taken earlier may no longer fit.
    TNotaFiscal* nota = lerInt64(numeroRps.trimmed(), false).value_or(0) > 0 ? notas.FindByRps(numeroRps)
                                                                             : notas.FindByNFSe(numero);
    const QString xml = TFiscalXmlDocument::OuterXml(ANodeArray);
    // Taken after the search and before the load, to tell a note added by the failed load from one
    // that was already there. Only an added note is removed, and it is the last because Add
    // appends.
    const int antes = notas.Count();
    TNotaFiscal* guardada = nullptr;
    try {
        guardada = &GuardarNFSeRetornada(nota, xml);
    } catch (const std::exception& e) {
        // A note that cannot be read is reported and left out; the next notes are still read.
        if (notas.Count() > antes)
            notas.Delete(notas.Count() - 1);
        adicionarErro(Response, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
        Response.Sucesso = false;
        return true;
    }
    // Outside the try above: an exception here reaches the caller's catch and ends the reading,
    // whereas a load failure skips just one note.
    SalvarNFSeRetornada(*guardada, posicao);
    return true;
}

} // namespace nfse
