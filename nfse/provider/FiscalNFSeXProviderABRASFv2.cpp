/*
 * Builds, signs and reads the queries of the ABRASF 2 layout. The base class's ConsultaNFSe calls
 * the three overrides in turn, and each picks the range or the services-rendered steps from
 * tpConsulta. Building writes the criteria into Params.Xml, then wraps them with the issuer and
 * the page; the message travels in Response.ArquivoEnvio. Both kinds share one reading,
 * LerRetorno, which takes the messages first and then hands the returned notes to LerCompNfse. An
 * error added to Response.Erros while building or signing stops the query before it is sent.
 */
#include "FiscalNFSeXProviderABRASFv2.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalText.h"
#include "NFSeNamespaces.h"
#include "StrToInt64.h"

namespace nfse {

namespace {

// The time of day is dropped, so a period always goes out as whole days.
QString data(const QDateTime& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The error item is also the stop signal: ConsultaNFSe looks at Erros after building and again
// after signing, so an X001 from either step means that nothing is sent.
void naoImplementado(TNFSeWebserviceResponse& r) {
    adicionarErro(r, QStringLiteral("X001"), QStringLiteral("Serviço não implementado pelo Provedor."));
}

} // namespace

// The base call comes first because it resets the element names, the schemas and the general
// settings; a value set before it would be lost. A derived provider follows the same pattern with
// this method.
void TFiscalNFSeProviderABRASFv2::DefinirConfiguracao() {
    TFiscalNFSeXProvider::DefinirConfiguracao();
    FpFormatoDataRecebimento = TFiscalTipoCampo::tcDatHor;
    FpFormatoDataEmissao = TFiscalTipoCampo::tcDatHor;
    FpFormatoDataHora = TFiscalTipoCampo::tcDatHor;
    TConfigGeral& g = ConfigGeral();
    g.Layout = TLayout::loABRASF;
    g.ModoEnvio = TmodoEnvio::meLoteSincrono;
    g.ConsultaPorFaixa = true;
    g.ConsultaPorFaixaPreencherNumNfseFinal = false;
    // Gives every message element the same namespace, XmlRps included. ParametrosDaMensagem then
    // finds both namespaces equal and writes a single declaration, unless a provider changes an
    // xmlns afterwards.
    DefinirNameSpace(QLatin1String(ns::AbrasfV2));
    TConfigWebServices& w = ConfigWebServices();
    w.VersaoDados = QStringLiteral("2.00");
    w.VersaoAtrib = QStringLiteral("2.00");
    w.AtribVerLote = QStringLiteral("versao");
    TConfigMsgDados& m = ConfigMsgDados();
    m.XmlRps.InfElemento = QStringLiteral("InfDeclaracaoPrestacaoServico");
    m.XmlRps.DocElemento = QStringLiteral("Rps");
    // With an empty argument the header takes XmlRps.xmlns, and it copies both versions into its
    // text. It must therefore come after DefinirNameSpace and the two version lines; a provider
    // that changes one of these later has to build the header again.
    m.DadosCabecalho = GerarCabecalhoPadrao(QString());
    m.GerarNSLoteRps = false;
}

// The step chosen here also sets Response.Metodo, from which ConsultaNFSe later picks the schema
// and the web service call. A new kind of query needs a case here, in AssinarConsultaNFSeMsg and
// in LerRetornoConsultaNFSe, or it ends in X001.
void TFiscalNFSeProviderABRASFv2::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    switch (Response.InfConsultaNFSe().tpConsulta) {
    case TtpConsulta::tcPorFaixa:
    case TtpConsulta::tcPorPeriodo:
        MontarConsultaNFSePorFaixa(Response);
        break;
    case TtpConsulta::tcServicoPrestado:
        MontarConsultaNFSeServicoPrestado(Response);
        break;
    default:
        naoImplementado(Response);
        break;
    }
}

// Runs before ConsultaNFSe rewrites tpConsulta, so a period query still arrives as tcPorPeriodo
// and needs its own label here.
void TFiscalNFSeProviderABRASFv2::AssinarConsultaNFSeMsg(TNFSeConsultaNFSeResponse& Response) {
    switch (Response.InfConsultaNFSe().tpConsulta) {
    case TtpConsulta::tcPorFaixa:
    case TtpConsulta::tcPorPeriodo:
        AssinarConsultaNFSePorFaixaMsg(Response);
        break;
    case TtpConsulta::tcServicoPrestado:
        AssinarConsultaNFSeServicoPrestadoMsg(Response);
        break;
    default:
        naoImplementado(Response);
        break;
    }
}

// By now ConsultaNFSe has set tpConsulta again from Metodo: a query built as tcPorPeriodo comes in
// as tcPorFaixa.
void TFiscalNFSeProviderABRASFv2::LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    switch (Response.InfConsultaNFSe().tpConsulta) {
    case TtpConsulta::tcPorFaixa:
    case TtpConsulta::tcPorPeriodo:
        LerRetornoConsultaNFSePorFaixa(Response);
        break;
    case TtpConsulta::tcServicoPrestado:
        LerRetornoConsultaNFSeServicoPrestado(Response);
        break;
    default:
        naoImplementado(Response);
        break;
    }
}

// Both prefixes come back with their colon, ready to stand before a name. With Prefixo "a",
// PrefixoTS "b" and two different namespaces, NameSpace gets two declarations and the prefixes are
// "a:" and "b:". With both prefixes empty the names stay bare.
TNFSeParamsResponse TFiscalNFSeProviderABRASFv2::ParametrosDaMensagem(const TDocElement& mensagem) {
    const TConfigMsgDados& m = ConfigMsgDados();
    const QString& ns = mensagem.xmlns;
    const QString& nsRps = m.XmlRps.xmlns;
    TNFSeParamsResponse p;
    if (!ns.isEmpty()) {
        p.NameSpace = declaracao(m.Prefixo, ns);
        if (!m.Prefixo.isEmpty())
            p.Prefixo = m.Prefixo + u':';
    }
    if (!nsRps.isEmpty()) {
        // A second namespace is declared only when a prefix can tell it from the first. With both
        // prefixes empty there would be two default declarations on one element, which XML does
        // not allow.
        if (nsRps != ns && (!m.Prefixo.isEmpty() || !m.PrefixoTS.isEmpty())) {
            p.NameSpace += declaracao(m.PrefixoTS, nsRps);
            if (!m.PrefixoTS.isEmpty())
                p.Prefixo2 = m.PrefixoTS + u':';
        } else if (!m.PrefixoTS.isEmpty()) {
            p.Prefixo2 = m.PrefixoTS + u':';
        }
    }
    return p;
}

void TFiscalNFSeProviderABRASFv2::MontarConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response) {
    TNFSeParamsResponse params = ParametrosDaMensagem(ConfigMsgDados().ConsultarNFSePorFaixa);
    Response.Metodo = TMetodo::tmConsultarNFSePorFaixa;
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    const QString& o = params.Prefixo;
    const QString& i = params.Prefixo2;
    const QString n1 = fiscaltext::onlyDigits(q.NumeroIniNFSe);
    const QString n2 = fiscaltext::onlyDigits(q.NumeroFinNFSe);
    QString faixa = elemento(i + QStringLiteral("NumeroNfseInicial"), n1);
    // From 15 to 15 only NumeroNfseInicial is written; from 15 to 20 both are. The comparison is
    // between texts, so "015" and "15" count as different. ConsultaPorFaixaPreencherNumNfseFinal
    // makes a provider write the final number in either case.
    if (n1 != n2 || ConfigGeral().ConsultaPorFaixaPreencherNumNfseFinal)
        faixa += elemento(i + QStringLiteral("NumeroNfseFinal"), n2);
    params.Xml = elemento(o + QStringLiteral("Faixa"), faixa);
    GerarDadosConsultaNFSePorFaixa(Response, params);
}

namespace {

QString mensagemDeConsulta(const QString& raiz, const TNFSeParamsResponse& p, int pagina,
                           const QString& cpfCnpj, const QString& inscricao) {
    const QString& o = p.Prefixo;
    const QString& i = p.Prefixo2;
    return u'<' + o + raiz + p.NameSpace + u'>' +
           elemento(o + QStringLiteral("Prestador"),
                    elemento(i + QStringLiteral("CpfCnpj"), cpfCnpj) + inscricao) +
           p.Xml + elemento(o + QStringLiteral("Pagina"), QString::number(pagina)) + QStringLiteral("</") +
           o + raiz + u'>';
}

} // namespace

// Only wraps: Params.Xml already holds the range. The issuer comes from the configuration, not
// from the query, so a query always asks for the configured company's notes.
void TFiscalNFSeProviderABRASFv2::GerarDadosConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response,
                                                                 const TNFSeParamsResponse& Params) {
    const TEmitenteConfNFSe& emitente = configuracoes(AOwner).Geral().Emitente;
    Response.ArquivoEnvio =
        mensagemDeConsulta(QStringLiteral("ConsultarNfseFaixaEnvio"), Params,
                           Response.InfConsultaNFSe().Pagina, GerarTagCpfCnpj(emitente.CNPJ, Params.Prefixo2),
                           GerarTagInscMunicipal(emitente.InscMun, Params.Prefixo2));
}

// Each criterion is optional and is left out when its data is missing. They are appended in the
// order the ABRASF 2 schema expects, number, period, Tomador, Intermediario, because a schema
// sequence rejects the same elements in another order.
void TFiscalNFSeProviderABRASFv2::MontarConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response) {
    TNFSeParamsResponse params = ParametrosDaMensagem(ConfigMsgDados().ConsultarNFSeServicoPrestado);
    Response.Metodo = TMetodo::tmConsultarNFSeServicoPrestado;
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    const QString& o = params.Prefixo;
    const QString& i = params.Prefixo2;
    QString xml;
    const QString numero = fiscaltext::onlyDigits(q.NumeroIniNFSe);
    if (!numero.isEmpty())
        xml += elemento(o + QStringLiteral("NumeroNfse"), numero);
    // One valid date is not enough: the period needs both ends, and with one missing the whole
    // element is left out.
    if (q.DataInicial.isValid() && q.DataFinal.isValid())
        xml += elemento(o + QStringLiteral("PeriodoEmissao"),
                        elemento(i + QStringLiteral("DataInicial"), data(q.DataInicial)) +
                            elemento(i + QStringLiteral("DataFinal"), data(q.DataFinal)));
    // The CNPJ decides whether the person goes in. A municipal registration given without it is
    // ignored.
    const auto pessoa = [&](const char* nome, const QString& cnpj, const QString& im) {
        if (!cnpj.isEmpty())
            xml += elemento(o + QLatin1String(nome),
                            elemento(i + QStringLiteral("CpfCnpj"), GerarTagCpfCnpj(cnpj, i)) +
                                GerarTagInscMunicipal(im, i));
    };
    pessoa("Tomador", q.CNPJTomador, q.IMTomador);
    pessoa("Intermediario", q.CNPJInter, q.IMInter);
    params.Xml = xml;
    GerarDadosConsultaNFSeServicoPrestado(Response, params);
}

void TFiscalNFSeProviderABRASFv2::GerarDadosConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response,
                                                                        const TNFSeParamsResponse& Params) {
    const TEmitenteConfNFSe& emitente = configuracoes(AOwner).Geral().Emitente;
    Response.ArquivoEnvio =
        mensagemDeConsulta(QStringLiteral("ConsultarNfseServicoPrestadoEnvio"), Params,
                           Response.InfConsultaNFSe().Pagina, GerarTagCpfCnpj(emitente.CNPJ, Params.Prefixo2),
                           GerarTagInscMunicipal(emitente.InscMun, Params.Prefixo2));
}

// The root name given to the signer comes from DocElemento, while the message's root is written as
// a literal in the GerarDados methods. The two must stay equal, prefix included, or the signer is
// told of a root that the message does not have.
void TFiscalNFSeProviderABRASFv2::Assinar(TNFSeConsultaNFSeResponse& Response, const TDocElement& mensagem) {
    const TConfigAssinar& a = ConfigAssinar();
    const TConfigMsgDados& m = ConfigMsgDados();
    const QString idAttr = a.IncluirURI ? ConfigGeral().Identificador : QStringLiteral("ID");
    const QString raiz = m.Prefixo.isEmpty() ? mensagem.DocElemento : m.Prefixo + u':' + mensagem.DocElemento;
    try {
        // ArquivoEnvio is replaced only when the signing returns. If it throws, the unsigned text
        // stays there, but the X801 keeps ConsultaNFSe from sending it.
        Response.ArquivoEnvio = AOwner->SSL().Assinar(Response.ArquivoEnvio, raiz, mensagem.InfElemento,
                                                      QString(), QString(), QString(), idAttr);
    } catch (const std::exception& e) {
        adicionarErro(Response, QStringLiteral("X801"), QStringLiteral("Erro ao Assinar: ") + mensagemDe(e));
    }
}

// Each kind of query has its own signing flag, and with the flag off the message goes on unsigned
// and without an error.
void TFiscalNFSeProviderABRASFv2::AssinarConsultaNFSePorFaixaMsg(TNFSeConsultaNFSeResponse& Response) {
    if (ConfigAssinar().ConsultarNFSePorFaixa)
        Assinar(Response, ConfigMsgDados().ConsultarNFSePorFaixa);
}

void TFiscalNFSeProviderABRASFv2::AssinarConsultaNFSeServicoPrestadoMsg(TNFSeConsultaNFSeResponse& Response) {
    if (ConfigAssinar().ConsultarNFSeServicoPrestado)
        Assinar(Response, ConfigMsgDados().ConsultarNFSeServicoPrestado);
}

void TFiscalNFSeProviderABRASFv2::LerRetornoConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response) {
    LerRetorno(Response);
}

void TFiscalNFSeProviderABRASFv2::LerRetornoConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response) {
    LerRetorno(Response);
}

// Looks in three places: the list named by AListTag, ListaMensagemRetornoLote and
// ListaMensagemAlertaRetorno. The split between Erros and Alertas matters to LerRetorno, which
// takes the number of items in Erros as the measure of success.
void TFiscalNFSeProviderABRASFv2::LerMensagensRetorno(const TFiscalXmlNode& RootNode,
                                                      TNFSeWebserviceResponse& Response,
                                                      const QString& AListTag, const QString& AMessageTag) {
    struct Mensagem {
        QString codigo, texto, correcao;
    };
    const auto mensagensDe = [&AMessageTag](const TFiscalXmlNode& lista) {
        std::vector<Mensagem> saida;
        if (!lista)
            return saida;
        std::vector<TFiscalXmlNode> nos = TFiscalXmlDocument::Filhos(lista, AMessageTag);
        // A list without message children is read as being a message itself. This is what makes
        // the lone MensagemRetorno found below work, as its Codigo and Mensagem stand directly in
        // it.
        if (nos.empty())
            nos.push_back(lista);
        for (const TFiscalXmlNode& no : nos) {
            Mensagem m{LerConteudoElemento(TFiscalXmlDocument::Filho(no, QStringLiteral("Codigo"))),
                       LerConteudoElemento(TFiscalXmlDocument::Filho(no, QStringLiteral("Mensagem"))),
                       LerConteudoElemento(TFiscalXmlDocument::Filho(no, QStringLiteral("Correcao")))};
            // An entry without text is dropped even when it has a code, so an empty message
            // element does not turn a good answer into a failed one.
            if (!m.texto.isEmpty())
                saida.push_back(m);
        }
        return saida;
    };
    const auto guardar = [&Response](const Mensagem& m, bool alerta) {
        TNFSeEventoCollectionItem& e = alerta ? Response.Alertas().New() : Response.Erros().New();
        e.Codigo = m.codigo;
        e.Descricao = m.texto;
        e.Correcao = m.correcao;
    };
    TFiscalXmlNode lista = TFiscalXmlDocument::Filho(RootNode, AListTag);
    if (!lista)
        lista = TFiscalXmlDocument::Filho(RootNode, QStringLiteral("MensagemRetorno"));
    // A code such as "L000" goes to Alertas and leaves Sucesso untouched; a code without that text
    // goes to Erros.
    for (const Mensagem& m : mensagensDe(lista))
        guardar(m, m.codigo.contains(QLatin1String("L000")));
    for (const Mensagem& m :
         mensagensDe(TFiscalXmlDocument::Filho(RootNode, QStringLiteral("ListaMensagemRetornoLote"))))
        guardar(m, m.codigo.contains(QLatin1String("L000")));
    for (const Mensagem& m :
         mensagensDe(TFiscalXmlDocument::Filho(RootNode, QStringLiteral("ListaMensagemAlertaRetorno"))))
        guardar(m, true);
}

// Does the reading for both kinds of query. Failures end as items in Response instead of leaving
// as standard exceptions, so ConsultaNFSe can go on to set its idle status.
void TFiscalNFSeProviderABRASFv2::LerRetorno(TNFSeConsultaNFSeResponse& Response) {
    TFiscalXmlDocument documento;
    const QString semNota = QStringLiteral("Não foi retornado nenhuma NFSe.");
    try {
        TNotasFiscais& notas = NotasFiscais();
        // The notes of an earlier query go first, even when this answer turns out to be empty or
        // unreadable, so old notes are not taken for its result.
        notas.Clear();
        if (Response.ArquivoRetorno.isEmpty()) {
            adicionarErro(Response, QStringLiteral("X201"),
                          QStringLiteral("WebService retornou um XML vazio."));
            Response.Sucesso = false;
            return;
        }
        documento.LoadFromXml(Response.ArquivoRetorno);
        const TFiscalXmlNode raiz = documento.Root();
        // Messages are read before the list is looked for: a refusal may come without ListaNfse,
        // and its own messages then stand beside the X202.
        LerMensagensRetorno(raiz, Response);
        const TFiscalXmlNode lista = TFiscalXmlDocument::Filho(raiz, QStringLiteral("ListaNfse"));
        if (!lista) {
            adicionarErro(Response, QStringLiteral("X202"),
                          QStringLiteral("Lista de NFSe não encontrada! (ListaNfse)"));
            Response.Sucesso = false;
            return;
        }
        LerMensagensRetorno(lista, Response);
        // Decided from the messages of the root and of the list, before any note is read. An X203
        // added below does not change it, while a note that fails inside LerCompNfse sets it to
        // false.
        Response.Sucesso = Response.Erros().Count() == 0;
        const std::vector<TFiscalXmlNode> entradas =
            TFiscalXmlDocument::Filhos(lista, QStringLiteral("CompNfse"));
        if (entradas.empty()) {
            adicionarErro(Response, QStringLiteral("X203"), semNota);
            return;
        }
        // Two entries of one answer are two notes, whatever numbers they carry.
        TNotasFiscais::Resposta resposta(notas);
        int posicao = 0;
        for (const TFiscalXmlNode& entrada : entradas) {
            // Counted before an entry can be skipped, so it is the place in the answer: if the
            // second of three entries has no Nfse, the third still gets 3. SalvarNFSeRetornada may
            // use it in a file name.
            ++posicao;
            // An entry without its note is passed over: the notes after it are still the company's.
            const TFiscalXmlNode nfse = TFiscalXmlDocument::Filho(entrada, QStringLiteral("Nfse"));
            if (!nfse)
                continue;
            // False ends the reading here, and the notes already taken stay in the collection.
            if (!LerCompNfse(nfse, entrada, Response, posicao)) {
                adicionarErro(Response, QStringLiteral("X203"), semNota);
                return;
            }
        }
    } catch (const std::exception& e) {
        adicionarErro(Response, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
        Response.Sucesso = false;
    }
}

// The checks that return false come before the collection or the Response is touched, so a refused
// entry leaves no trace in them. Past those checks the result is true, even when an exception was
// reported.
bool TFiscalNFSeProviderABRASFv2::LerCompNfse(const TFiscalXmlNode& NfseNode,
                                              const TFiscalXmlNode& CompNfseNode,
                                              TNFSeConsultaNFSeResponse& Response, int posicao) {
    const TFiscalXmlNode inf = TFiscalXmlDocument::Filho(NfseNode, QStringLiteral("InfNfse"));
    if (!inf)
        return false;
    // The declaration is looked for under two names, but in both cases it must hold an
    // InfDeclaracaoPrestacaoServico.
    TFiscalXmlNode declaracao = TFiscalXmlDocument::Filho(inf, QStringLiteral("DeclaracaoPrestacaoServico"));
    if (!declaracao)
        declaracao = TFiscalXmlDocument::Filho(inf, QStringLiteral("Rps"));
    const TFiscalXmlNode infDeclaracao =
        declaracao ? TFiscalXmlDocument::Filho(declaracao, QStringLiteral("InfDeclaracaoPrestacaoServico"))
                   : TFiscalXmlNode();
    if (!infDeclaracao)
        return false;

    TNotasFiscais& notas = NotasFiscais();
    // Remembered so that the catch can tell whether this entry added a note. A note that was
    // found, not added, must not be deleted when the reading fails.
    const int antes = notas.Count();
    try {
        const QString numero = LerConteudoElemento(TFiscalXmlDocument::Filho(inf, QStringLiteral("Numero")));
        const QString codigo =
            LerConteudoElemento(TFiscalXmlDocument::Filho(inf, QStringLiteral("CodigoVerificacao")));
        const QDateTime emissao =
            NodeContent(TFiscalXmlDocument::Filho(inf, QStringLiteral("DataEmissao")), FpFormatoDataEmissao)
                .toDateTime();
        QString numeroRps, serieRps;
        const TFiscalXmlNode id =
            TFiscalXmlDocument::Filho(TFiscalXmlDocument::Filho(infDeclaracao, QStringLiteral("Rps")),
                                      QStringLiteral("IdentificacaoRps"));
        if (id) {
            numeroRps = LerConteudoElemento(TFiscalXmlDocument::Filho(id, QStringLiteral("Numero")));
            serieRps = LerConteudoElemento(TFiscalXmlDocument::Filho(id, QStringLiteral("Serie")));
        }

        // A positive RPS number is searched by RPS, and otherwise the search goes by the note's
        // own number. An RPS number that is empty, "0" or not numeric says nothing about which
        // note it is, so it must not be used to match.
        TNotaFiscal* nota = lerInt64(numeroRps.trimmed(), false).value_or(0) > 0 ? notas.FindByRps(numeroRps)
                                                                                 : notas.FindByNFSe(numero);
        // The whole CompNfse is kept as the note's XML, not just the Nfse inside it.
        TNotaFiscal& guardada = GuardarNFSeRetornada(nota, TFiscalXmlDocument::OuterXml(CompNfseNode));

        TNFSeResumoCollectionItem& resumo = Response.Resumos().New();
        resumo.NumeroNota = numero;
        resumo.Data = emissao;
        resumo.CodigoVerificacao = codigo;
        resumo.NumeroRps = numeroRps;
        resumo.SerieRps = serieRps;
        // These fields hold one note only, so after several notes they show the last one read.
        // Resumos has an item for each.
        Response.NumeroNota = numero;
        Response.CodigoVerificacao = codigo;
        Response.NumeroRps = numeroRps;
        Response.SerieRps = serieRps;
        SalvarNFSeRetornada(guardada, posicao);
    } catch (const std::exception& e) {
        // A note that cannot be read is reported and left out; the next notes are still read.
        if (notas.Count() > antes)
            notas.Delete(notas.Count() - 1);
        adicionarErro(Response, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
        Response.Sucesso = false;
    }
    return true;
}

} // namespace nfse
