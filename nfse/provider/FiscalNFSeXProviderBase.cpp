/*
 * Runs an NFS-e query from start to end and gives the providers their common settings and helpers.
 * ConsultaNFSe builds, signs, validates, sends and reads, calling virtual steps that a provider
 * replaces; they share one Response object, owned by the component, and an error item found
 * between the steps before sending ends the query. DefinirConfiguracao must have run first, since
 * the later steps read the element names, schemas, signing flags and addresses it sets. The
 * provider's reader passes each returned note to GuardarNFSeRetornada and then to
 * SalvarNFSeRetornada, which settles its file.
 */
#include "FiscalNFSeXProviderBase.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXFuncoes.h"
#include "FiscalNFSeXWebservice.h"
#include "FiscalText.h"
#include "StrToInt64.h"

namespace nfse {

namespace {

// Reaches the component's NFS-e interface from its general base class. The dynamic_cast gives null
// both for a null owner and for one that lacks the interface, so both end in the same exception.
IFiscalNFSeXDono& dono(TFiscalDFe* owner) {
    auto* d = dynamic_cast<IFiscalNFSeXDono*>(owner);
    if (!d)
        throw EFiscalDFeException(QStringLiteral("Componente FiscalNFSeX não informado"));
    return *d;
}

// Pairs the two tables row by row and turns the values into the integers StrToEnumValue takes. N
// is deduced from both arrays, so tables of different lengths do not compile; rows in the wrong
// order do.
template <typename E, size_t N>
E converter(bool& ok, const QString& s, const QStringView (&textos)[N], const E (&valores)[N]) {
    int ordinais[N];
    for (size_t i = 0; i < N; ++i)
        ordinais[i] = static_cast<int>(valores[i]);
    return static_cast<E>(StrToEnumValue(ok, s, textos, ordinais));
}

} // namespace

// Only a null owner is refused here; the interface is checked when dono is first needed. The
// settings are not filled either: called from a base constructor, the virtual DefinirConfiguracao
// would not reach the derived provider.
TFiscalNFSeXProvider::TFiscalNFSeXProvider(TFiscalDFe* owner)
    : AOwner(owner) {
    if (!AOwner)
        throw EFiscalDFeException(QStringLiteral("Componente FiscalNFSeX não informado"));
}

void TFiscalNFSeXProvider::SetStatus(TStatusFiscalNFSe status) {
    dono(AOwner).SetStatus(status);
}

// Gives the exchange files of a query their common prefix. Two valid dates make 16 digits.
// Otherwise it is the two numbers padded to 15 digits and the page padded to 6: numbers 15 and 20
// on page 1 give 36 digits ending in 20000001. A number that cannot be read counts as 0, and one
// longer than 15 digits is kept whole.
QString TFiscalNFSeXProvider::PrefixoDaConsulta(const TInfConsultaNFSe& inf) {
    if (inf.DataInicial.isValid() && inf.DataFinal.isValid())
        return inf.DataInicial.toString(QStringLiteral("yyyyMMdd")) +
               inf.DataFinal.toString(QStringLiteral("yyyyMMdd"));
    // 64-bit numbers: two queries with long numbers must not share their files.
    auto numero = [](const QString& t) {
        return QString::number(lerInt64(t, false).value_or(0)).rightJustified(15, u'0');
    };
    return numero(inf.NumeroIniNFSe) + numero(inf.NumeroFinNFSe) +
           QString::number(inf.Pagina).rightJustified(6, u'0');
}

// The order of the steps is fixed: building sets ArquivoEnvio and Metodo, on which the others
// depend. Each early return sets the idle status first, so the component is not left showing a
// query in progress.
void TFiscalNFSeXProvider::ConsultaNFSe() {
    TNFSeConsultaNFSeResponse& r = ConsultaNFSeResponse();
    SetStatus(TStatusFiscalNFSe::stNFSeConsulta);
    MontarConsultaNFSe(r);
    if (r.Erros().Count() > 0) {
        SetStatus(TStatusFiscalNFSe::stNFSeIdle);
        return;
    }
    AssinarConsultaNFSeMsg(r);
    if (r.Erros().Count() > 0) {
        SetStatus(TStatusFiscalNFSe::stNFSeIdle);
        return;
    }
    // Comes after the signing because signing rewrites ArquivoEnvio; what is checked against the
    // schema is then the same text that is sent.
    ValidarMensagem(r, r.Metodo);
    if (r.Erros().Count() > 0) {
        SetStatus(TStatusFiscalNFSe::stNFSeIdle);
        return;
    }

    // Declared outside the try so that the catch can still ask it for the envelopes. It stays null
    // when CriarServicoWeb itself throws.
    std::unique_ptr<TFiscalNFSeXWebservice> ws;
    bool substituido = false;
    try {
        SetStatus(TStatusFiscalNFSe::stNFSeEnvioWebService);
        ws = CriarServicoWeb(r.Metodo);
        ws->SetPrefixo(PrefixoDaConsulta(r.InfConsultaNFSe()));
        const QString& cabecalho = FConfigMsgDados.DadosCabecalho;
        QByteArray retorno;
        // Metodo, not the kind the caller asked for, decides the call. tpConsulta is then set to
        // match, so that the reading follows the message really sent: a period query sent as a
        // range is read as a range.
        switch (r.Metodo) {
        case TMetodo::tmConsultarNFSePorFaixa:
            r.InfConsultaNFSe().tpConsulta = TtpConsulta::tcPorFaixa;
            retorno = ws->ConsultarNFSePorFaixa(cabecalho, r.ArquivoEnvio);
            break;
        case TMetodo::tmConsultarNFSeServicoPrestado:
            r.InfConsultaNFSe().tpConsulta = TtpConsulta::tcServicoPrestado;
            retorno = ws->ConsultarNFSeServicoPrestado(cabecalho, r.ArquivoEnvio);
            break;
        default:
            r.InfConsultaNFSe().tpConsulta = TtpConsulta::tcPorNumero;
            retorno = ws->ConsultarNFSe(cabecalho, r.ArquivoEnvio);
            break;
        }
        // The extracted answer is UTF-8 markup, or the service's own text as it was decoded.
        r.ArquivoRetorno = QString::fromUtf8(retorno);
        // Means only that the service answered. LerRetornoConsultaNFSe can still turn it to false
        // from what the answer says.
        r.Sucesso = true;
        r.EnvelopeEnvio = QString::fromUtf8(ws->Envio());
        r.EnvelopeRetorno = DecodificarResposta(ws->Retorno());
        substituido = ws->RespostaComSubstituicao();
    } catch (const std::exception& e) {
        // After a failed call the envelopes are kept as far as the service got, which lets the
        // user see what was sent and what came back.
        if (ws) {
            r.EnvelopeEnvio = QString::fromUtf8(ws->Envio());
            r.EnvelopeRetorno = DecodificarResposta(ws->Retorno());
        }
        adicionarErro(r, QStringLiteral("X999"), QStringLiteral("Erro de Conexão: ") + mensagemDe(e));
    }
    // The service is no longer needed for the reading; its envelopes and the substitution flag
    // were copied out above.
    ws.reset();

    if (r.Sucesso) {
        SetStatus(TStatusFiscalNFSe::stNFSeAguardaProcesso);
        LerRetornoConsultaNFSe(r);
        // After the reading, which judges the answer by its own messages alone.
        if (substituido) {
            // An alert and not an error, since the answer was read: the count of Erros stays as
            // the reading left it.
            TNFSeEventoCollectionItem& alerta = r.Alertas().New();
            alerta.Descricao = QStringLiteral(
                "A resposta declarada em UTF-8 tinha bytes inválidos: foi lida como UTF-8 e cada "
                "byte inválido virou o caractere de substituição (\uFFFD).");
        }
    }
    SetStatus(TStatusFiscalNFSe::stNFSeIdle);
}

// The default for a provider without this query. The X001 makes ConsultaNFSe stop before signing.
void TFiscalNFSeXProvider::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    adicionarErro(Response, QStringLiteral("X001"),
                  QStringLiteral("Serviço não implementado pelo Provedor."));
}

// The default reads nothing, so Sucesso and the notes stay as they are until a provider brings its
// own reading.
void TFiscalNFSeXProvider::LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse&) {}

// Throws instead of returning null because ConsultaNFSe uses the result at once. It is called
// inside the try there, so the user gets an X999 item with this text.
std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeXProvider::CriarServicoWeb(TMetodo) {
    throw EFiscalDFeException(QStringLiteral("Serviço não implementado para este provedor."));
}

// For services that cannot go on without an address. The message names the environment in use,
// because the address of one may be filled in while the other's is empty.
QString TFiscalNFSeXProvider::UrlObrigatoria(TMetodo aMetodo) {
    const QString url = ObterUrlServico(aMetodo);
    if (!url.isEmpty())
        return url;
    const bool homologacao = configuracoes(AOwner).WebServices().AmbienteCodigo() == 2;
    throw EFiscalDFeException(homologacao
                                  ? QStringLiteral("Não informado a URL de Homologação, favor entrar em "
                                                   "contato com a Prefeitura ou Provedor.")
                                  : QStringLiteral("Não informado a URL de Produção, favor entrar em contato "
                                                   "com a Prefeitura ou Provedor."));
}

// Does nothing when the provider has validation switched off. Otherwise a refusal becomes an error
// item, which makes ConsultaNFSe stop before the service is created.
void TFiscalNFSeXProvider::ValidarMensagem(TNFSeWebserviceResponse& Response, TMetodo aMetodo) {
    if (!FConfigSchemas.Validar)
        return;
    // The namespace is kept in the SSL object, which is shared, so it is set for this message just
    // before Validar uses that object.
    DefinirNameSpaceDoMetodo(aMetodo);
    QString nome;
    switch (aMetodo) {
    case TMetodo::tmConsultarNFSePorFaixa:
        nome = FConfigSchemas.ConsultarNFSePorFaixa;
        break;
    case TMetodo::tmConsultarNFSeServicoPrestado:
        nome = FConfigSchemas.ConsultarNFSeServicoPrestado;
        break;
    default:
        nome = FConfigSchemas.ConsultarNFSe;
        break;
    }
    // Three asterisks in place of a schema name mark a service the provider does not offer. The
    // query then ends with X001 and no file of that name is looked for.
    if (nome == u"***") {
        adicionarErro(Response, QStringLiteral("X001"),
                      QStringLiteral("Serviço não implementado pelo Provedor."));
        return;
    }
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    QString caminho;
    // With MontarPathSchema the folder is built from the provider and the version; without it the
    // schemas lie directly in the configured folder. That folder is joined to the file name as it
    // stands, so it has to end with its separator.
    if (conf.Geral().MontarPathSchema) {
        caminho = GetSchemaPath().trimmed();
        if (!caminho.endsWith(u'/'))
            caminho += u'/';
    } else {
        caminho = conf.Arquivos().PathSchemas();
    }
    QString msg;
    AOwner->SSL().Validar(Response.ArquivoEnvio, caminho + nome, msg);
    // The text in msg is the sign of failure here: empty means that the message passed.
    if (!msg.isEmpty())
        adicionarErro(Response, QStringLiteral("X800"), QStringLiteral("Erro de Validação: ") + msg);
}

// A reference into the component, not a copy: the caller's parameters are read from it and the
// results stay there after the query.
TNFSeConsultaNFSeResponse& TFiscalNFSeXProvider::ConsultaNFSeResponse() {
    return dono(AOwner).WebServicesNFSe().ConsultaNFSe;
}

// Sets the defaults shared by the providers and copies the user's choices from the configuration.
// A derived class calls this first and then changes what differs, as calling it again puts the
// defaults back.
void TFiscalNFSeXProvider::DefinirConfiguracao() {
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    TGeralConfNFSe& geral = conf.Geral();

    TConfigGeral& g = FConfigGeral;
    g.UseCertificateHTTP = true;
    g.UseAuthorizationHeader = false;
    g.NumMaxRpsGerar = 1;
    g.NumMaxRpsEnviar = 50;
    g.ModoEnvio = TmodoEnvio::meAutomatico;
    g.TabServicosExt = false;
    g.Identificador = QStringLiteral("Id");
    g.ConsultaSitLote = false;
    g.ConsultaLote = true;
    g.ConsultaNFSe = true;
    g.QuebradeLinha = QStringLiteral(";");
    g.CancPreencherMotivo = false;
    g.CancPreencherSerieNfse = false;
    g.CancPreencherCodVerificacao = false;
    g.DetalharServico = false;
    g.Provedor = geral.Provedor;
    g.Versao = geral.Versao;
    g.xMunicipio = geral.xMunicipio();
    g.Ambiente = conf.WebServices().AmbienteCodigo() == 1 ? TFiscalTipoAmbiente::taProducao
                                                          : TFiscalTipoAmbiente::taHomologacao;
    g.CodIBGE = QString::number(geral.CodigoMunicipio());

    TConfigMsgDados& m = FConfigMsgDados;
    m.Prefixo.clear();
    m.PrefixoTS.clear();
    m.UsarNumLoteConsLote = false;
    // Each element is put back to its initial state before the names are given, so nothing a
    // provider set in an earlier call survives, its xmlns included.
    for (TDocElement* e : m.Elementos())
        *e = TDocElement();
    // The second name is the message's root and the first the element inside it that the signing
    // refers to; AssinarConsultaNFSeMsg hands both to the signer.
    const auto nomes = [](TDocElement& e, const char* inf, const char* doc) {
        e.InfElemento = QLatin1String(inf);
        e.DocElemento = QLatin1String(doc);
    };
    nomes(m.XmlRps, "InfRps", "Rps");
    nomes(m.LoteRps, "LoteRps", "EnviarLoteRpsEnvio");
    nomes(m.LoteRpsSincrono, "LoteRps", "EnviarLoteRpsSincronoEnvio");
    nomes(m.ConsultarSituacao, "", "ConsultarSituacaoLoteRpsEnvio");
    nomes(m.ConsultarLote, "", "ConsultarLoteRpsEnvio");
    nomes(m.ConsultarNFSeRps, "", "ConsultarNfseRpsEnvio");
    nomes(m.ConsultarNFSe, "", "ConsultarNfseEnvio");
    nomes(m.ConsultarNFSePorFaixa, "", "ConsultarNfseFaixaEnvio");
    nomes(m.ConsultarNFSeServicoPrestado, "", "ConsultarNfseServicoPrestadoEnvio");
    nomes(m.ConsultarNFSeServicoTomado, "", "ConsultarNfseServicoTomadoEnvio");
    nomes(m.CancelarNFSe, "InfPedidoCancelamento", "Pedido");
    nomes(m.GerarNFSe, "", "GerarNfseEnvio");
    nomes(m.SubstituirNFSe, "SubstituicaoNfse", "SubstituirNfseEnvio");

    FConfigAssinar = TConfigAssinar();
    FConfigAssinar.IncluirURI = true;
    FConfigAssinar.AssinaturaAdicional = false;
    FConfigAssinar.Assinaturas = geral.Assinaturas;

    // One file name for all the services, with validation switched on. A provider with separate
    // schemas, or with none, has to change this after the base call.
    DefinirNomesSchemas(QStringLiteral("nfse.xsd"));
    FConfigWebServices.AtribVerLote.clear();
    // Comes last, after the settings that are handed to it have received their defaults.
    CarregarEnderecos();
}

// The lines of Params are joined and parsed as an INI table, then looked up with the city code and
// the provider's name. The addresses land in FConfigWebServices, where ObterUrlServico finds them.
void TFiscalNFSeXProvider::CarregarEnderecos() {
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    const IniFile tabela = IniFile::fromData(conf.WebServices().Params.join(QLatin1Char('\n')).toUtf8());
    CarregarEnderecosDaTabela(tabela, conf.Geral().CodigoMunicipio(), conf.Geral().xProvedor(),
                              conf.Geral().Provedor == TnfseProvedor::proPadraoNacional, FConfigWebServices,
                              FConfigGeral);
}

// The result is the schema folder, the provider's name and the version, the last two each closed
// by a slash. ValidarMensagem adds the file name to it.
QString TFiscalNFSeXProvider::GetSchemaPath() {
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    // The folder is the provider's own name whatever letter case the table uses ("SigIss" finds
    // "SigISS/"), since paths are case-sensitive here.
    QString nome = ProvedorToStr(conf.Geral().Provedor);
    // Without a known provider the name as written in the configuration is used, so its folder can
    // still be found.
    if (conf.Geral().Provedor == TnfseProvedor::proNenhum || nome.isEmpty())
        nome = conf.Geral().xProvedor();
    QString path = conf.Arquivos().PathSchemas() + nome;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + VersaoNFSeToStr(conf.Geral().Versao) + u'/';
}

// Only looks up: an empty result means there is no address, and UrlObrigatoria is the one that
// turns this into an exception. The switch has no default, so a compiler that checks enum switches
// can point out a new TMetodo without a case.
QString TFiscalNFSeXProvider::ObterUrlServico(TMetodo metodo) {
    const TWebserviceInfo& w = configuracoes(AOwner).WebServices().AmbienteCodigo() == 2
                                   ? FConfigWebServices.Homologacao
                                   : FConfigWebServices.Producao;
    switch (metodo) {
    case TMetodo::tmRecepcionar:
        return w.Recepcionar;
    case TMetodo::tmConsultarSituacao:
        return w.ConsultarSituacao;
    case TMetodo::tmConsultarLote:
        return w.ConsultarLote;
    case TMetodo::tmConsultarNFSePorRps:
        return w.ConsultarNFSeRps;
    case TMetodo::tmConsultarNFSe:
        return w.ConsultarNFSe;
    case TMetodo::tmConsultarNFSePorFaixa:
        return w.ConsultarNFSePorFaixa;
    case TMetodo::tmConsultarNFSeServicoPrestado:
        return w.ConsultarNFSeServicoPrestado;
    case TMetodo::tmConsultarNFSeServicoTomado:
        return w.ConsultarNFSeServicoTomado;
    case TMetodo::tmCancelarNFSe:
        return w.CancelarNFSe;
    case TMetodo::tmGerar:
        return w.GerarNFSe;
    case TMetodo::tmRecepcionarSincrono:
        return w.RecepcionarSincrono;
    case TMetodo::tmSubstituirNFSe:
        return w.SubstituirNFSe;
    case TMetodo::tmAbrirSessao:
        return w.AbrirSessao;
    case TMetodo::tmFecharSessao:
        return w.FecharSessao;
    case TMetodo::tmTeste:
        return w.TesteEnvio;
    case TMetodo::tmGerarToken:
        return w.GerarToken;
    case TMetodo::tmEnviarEvento:
        return w.EnviarEvento;
    case TMetodo::tmConsultarEvento:
        return w.ConsultarEvento;
    case TMetodo::tmConsultarDFe:
        return w.ConsultarDFe;
    case TMetodo::tmConsultarParam:
        return w.ConsultarParam;
    // These two are not services with an address of their own, so they fall through to the empty
    // result.
    case TMetodo::tmGerarLote:
    case TMetodo::tmTodos:
        break;
    }
    return QString();
}

// Four queries use the namespace of their own message, which a provider may have changed one by
// one. The other methods use the one last given to DefinirNameSpace.
void TFiscalNFSeXProvider::DefinirNameSpaceDoMetodo(TMetodo metodo) {
    const TConfigMsgDados& m = FConfigMsgDados;
    QString ns;
    switch (metodo) {
    case TMetodo::tmConsultarNFSe:
        ns = m.ConsultarNFSe.xmlns;
        break;
    case TMetodo::tmConsultarNFSePorFaixa:
        ns = m.ConsultarNFSePorFaixa.xmlns;
        break;
    case TMetodo::tmConsultarNFSeServicoPrestado:
        ns = m.ConsultarNFSeServicoPrestado.xmlns;
        break;
    case TMetodo::tmConsultarNFSeServicoTomado:
        ns = m.ConsultarNFSeServicoTomado.xmlns;
        break;
    default:
        ns = FDefaultNameSpaceURI;
        break;
    }
    AOwner->SSL().NameSpaceURI = ns;
}

// Overwrites the namespace of every message, so a provider in which one message differs must set
// that one after this call. The default is kept too, for the methods that DefinirNameSpaceDoMetodo
// does not list.
void TFiscalNFSeXProvider::DefinirNameSpace(const QString& ns) {
    for (TDocElement* e : FConfigMsgDados.Elementos())
        e->xmlns = ns;
    FDefaultNameSpaceURI = ns;
}

// Naming the schemas also switches validation on again, so a provider that wants none must clear
// Validar after this call and not before.
void TFiscalNFSeXProvider::DefinirNomesSchemas(const QString& nome) {
    for (QString* n : FConfigSchemas.Nomes())
        *n = nome;
    FConfigSchemas.Validar = true;
}

// Returns finished text: a version or namespace changed later does not reach a header already
// stored. The three values go into one arg call, which fills the places in a single pass, so a
// value that holds "%2" is not expanded in turn.
QString TFiscalNFSeXProvider::GerarCabecalhoPadrao(const QString& ns) {
    using fiscaltext::escapeXml;
    const QString xmlns = ns.isEmpty() ? FConfigMsgDados.XmlRps.xmlns : ns;
    return QStringLiteral("<cabecalho versao=\"%1\" xmlns=\"%2\"><versaoDados>%3</versaoDados></cabecalho>")
        .arg(escapeXml(FConfigWebServices.VersaoAtrib), escapeXml(xmlns),
             escapeXml(FConfigWebServices.VersaoDados));
}

// The number of digits chooses the tag after punctuation is removed: 14 digits give Cnpj, and any
// other number, such as the 11 of a CPF, gives Cpf. With no digits there is no tag at all. The
// value needs no escaping because only digits are left.
QString TFiscalNFSeXProvider::GerarTagCpfCnpj(const QString& CpfCnpj, const QString& prefixo) {
    const QString digitos = fiscaltext::onlyDigits(CpfCnpj);
    if (digitos.isEmpty())
        return QString();
    const QString tag = prefixo + (digitos.size() == 14 ? QStringLiteral("Cnpj") : QStringLiteral("Cpf"));
    return u'<' + tag + u'>' + digitos + QStringLiteral("</") + tag + u'>';
}

// Unlike the CNPJ, the registration is written as the user typed it, so it has to be escaped. An
// empty one gives no tag.
QString TFiscalNFSeXProvider::GerarTagInscMunicipal(const QString& InscMun, const QString& prefixo) {
    if (InscMun.isEmpty())
        return QString();
    const QString tag = prefixo + QStringLiteral("InscricaoMunicipal");
    return u'<' + tag + u'>' + fiscaltext::escapeXml(InscMun) + QStringLiteral("</") + tag + u'>';
}

// Covers only the ConsultarNFSe message and its flag. A provider whose queries use other messages
// has to override it, or their own flags are not looked at.
void TFiscalNFSeXProvider::AssinarConsultaNFSeMsg(TNFSeConsultaNFSeResponse& Response) {
    if (!FConfigAssinar.ConsultarNFSe)
        return;
    // The name of the attribute that identifies the signed element: the configured Identificador
    // when a URI is included in the signature, and otherwise "ID".
    const QString idAttr = FConfigAssinar.IncluirURI ? FConfigGeral.Identificador : QStringLiteral("ID");
    const QString& doc = FConfigMsgDados.ConsultarNFSe.DocElemento;
    const QString raiz = FConfigMsgDados.Prefixo.isEmpty() ? doc : FConfigMsgDados.Prefixo + u':' + doc;
    try {
        Response.ArquivoEnvio =
            AOwner->SSL().Assinar(Response.ArquivoEnvio, raiz, FConfigMsgDados.ConsultarNFSe.InfElemento,
                                  QString(), QString(), QString(), idAttr);
    } catch (const std::exception& e) {
        TNFSeEventoCollectionItem& erro = Response.Erros().New();
        erro.Codigo = QStringLiteral("X801");
        erro.Descricao = QStringLiteral("Erro ao Assinar: ") + mensagemDe(e);
    }
}

// The reader writes straight into aNFSe through a pointer, so after a false result the note may
// already be partly filled. Its kind and the treated XML can be taken only after LerXml, which
// sets or may change them.
bool TFiscalNFSeXProvider::LerXML(const QString& aXML, TNFSe& aNFSe, TtpXML& ATipo, QString& aXmlTratado) {
    std::unique_ptr<TNFSeRClass> leitor = CriarLeitor();
    leitor->NFSe = &aNFSe;
    leitor->Arquivo = aXML;
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    leitor->Ambiente = conf.WebServices().AmbienteCodigo() == 1 ? TFiscalTipoAmbiente::taProducao
                                                                : TFiscalTipoAmbiente::taHomologacao;
    leitor->Provedor = conf.Geral().Provedor;
    const bool ok = leitor->LerXml();
    ATipo = leitor->tpXML;
    aXmlTratado = leitor->Arquivo;
    return ok;
}

// The base code tables: the empty text is a real row, and the last matching row wins.
TnfseSimNao TFiscalNFSeXProvider::StrToSimNao(bool& ok, const QString& s) {
    using E = TnfseSimNao;
    static constexpr QStringView t[] = {u"1", u"2", u""};
    static constexpr E v[] = {E::snSim, E::snNao, E::snNao};
    return converter(ok, s, t, v);
}

TnfseRegimeEspecialTributacao TFiscalNFSeXProvider::StrToRegimeEspecialTributacao(bool& ok,
                                                                                  const QString& s) {
    using E = TnfseRegimeEspecialTributacao;
    // The first row is the empty text, so here the row index equals the code: "6" is row 6,
    // retMicroempresarioEmpresaPP. A row added in only one of the tables would shift the pairs and
    // does not compile.
    static constexpr QStringView t[] = {u"",  u"1", u"2",  u"3",  u"4",  u"5",  u"6", u"7",
                                        u"8", u"9", u"10", u"11", u"12", u"13", u"14"};
    static constexpr E v[] = {E::retNenhum,
                              E::retMicroempresaMunicipal,
                              E::retEstimativa,
                              E::retSociedadeProfissionais,
                              E::retCooperativa,
                              E::retMicroempresarioIndividual,
                              E::retMicroempresarioEmpresaPP,
                              E::retLucroReal,
                              E::retLucroPresumido,
                              E::retSimplesNacional,
                              E::retImune,
                              E::retEmpresaIndividualRELI,
                              E::retEmpresaPP,
                              E::retMicroEmpresario,
                              E::retOutros};
    return converter(ok, s, t, v);
}

TnfseSituacaoTributaria TFiscalNFSeXProvider::StrToSituacaoTributaria(bool& ok, const QString& s) {
    using E = TnfseSituacaoTributaria;
    static constexpr QStringView t[] = {u"1", u"2", u"3", u""};
    static constexpr E v[] = {E::stRetencao, E::stNormal, E::stSubstituicao, E::stNenhum};
    return converter(ok, s, t, v);
}

TnfseResponsavelRetencao TFiscalNFSeXProvider::StrToResponsavelRetencao(bool& ok, const QString& s) {
    using E = TnfseResponsavelRetencao;
    // Two rows carry the same text, so their order decides the result: as the last match wins, the
    // fourth row is the one that counts. Sorting this table would change what is read.
    static constexpr QStringView t[] = {u"1", u"", u"2", u""};
    static constexpr E v[] = {E::rtTomador, E::rtPrestador, E::rtIntermediario, E::rtNenhum};
    return converter(ok, s, t, v);
}

TnfseExigibilidadeISS TFiscalNFSeXProvider::StrToExigibilidadeISS(bool& ok, const QString& s) {
    using E = TnfseExigibilidadeISS;
    // There is no row for an empty text here, so a missing value is not matched by this table.
    static constexpr QStringView t[] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"};
    static constexpr E v[] = {E::exiExigivel,
                              E::exiNaoIncidencia,
                              E::exiIsencao,
                              E::exiExportacao,
                              E::exiImunidade,
                              E::exiSuspensaDecisaoJudicial,
                              E::exiSuspensaProcessoAdministrativo,
                              E::exiISSFixo};
    return converter(ok, s, t, v);
}

TTipoRPS TFiscalNFSeXProvider::StrToTipoRPS(bool& ok, const QString& s) {
    using E = TTipoRPS;
    // The code "0" stands last, out of numeric order; the pairs go by position, so trNone must
    // stay last as well.
    static constexpr QStringView t[] = {u"1", u"2", u"3", u"0"};
    static constexpr E v[] = {E::trRPS, E::trNFConjugada, E::trCupom, E::trNone};
    return converter(ok, s, t, v);
}

TTributacao TFiscalNFSeXProvider::StrToTributacao(bool& ok, const QString& s) {
    using E = TTributacao;
    // The codes are letters and follow no alphabetical order. Each is tied to its value by
    // position alone: "H" is the eighth text and gives ttTributavelSN, the eighth value.
    static constexpr QStringView t[] = {u"C", u"E", u"F", u"K", u"N", u"T", u"G", u"H", u"M"};
    static constexpr E v[] = {E::ttIsentaISS,         E::ttNaoIncidencianoMunic, E::ttImune,
                              E::ttExigibilidadeSusp, E::ttNaoTributavel,        E::ttTributavel,
                              E::ttTributavelFixo,    E::ttTributavelSN,         E::ttMEI};
    return converter(ok, s, t, v);
}

// A provider with its own layout starts from all the base defaults, schema validation included,
// and only the Layout is set here.
void TFiscalNFSeProviderProprio::DefinirConfiguracao() {
    TFiscalNFSeXProvider::DefinirConfiguracao();
    ConfigGeral().Layout = TLayout::loProprio;
}

// Each own layout has its own form of messages, so there is no common reading to offer. Until a
// provider supplies one, messages passed here add nothing to the Response.
void TFiscalNFSeProviderProprio::LerMensagens(const TFiscalXmlNode&, TNFSeWebserviceResponse&, const QString&,
                                              const QString&) {}

// Throws when the component has no collection of notes, so callers can use the reference without a
// check.
TNotasFiscais& TFiscalNFSeXProvider::NotasFiscais() {
    TNotasFiscais* notas = dono(AOwner).NotasFiscaisNFSe();
    if (!notas)
        throw EFiscalNFSeException(QStringLiteral("AOwner deve ser do tipo TFiscalNFSeX"));
    return *notas;
}

// A note that was found keeps its place in the collection and gets the returned XML. Otherwise the
// XML is loaded as a new note, and the last item is taken to be that note, which relies on
// LoadFromString adding at the end.
TNotaFiscal& TFiscalNFSeXProvider::GuardarNFSeRetornada(TNotaFiscal* nota, const QString& xml) {
    if (nota) {
        nota->SetXmlNfse(xml);
        return *nota;
    }
    TNotasFiscais& notas = NotasFiscais();
    notas.LoadFromString(xml, false);
    return notas.Items(notas.Count() - 1);
}

// Settles the note's file name, its Confirmada mark and, when saving is on, the file itself. Two
// notes of one answer must not end with the same name, or the second would overwrite the first;
// the steps below see to that.
void TFiscalNFSeXProvider::SalvarNFSeRetornada(TNotaFiscal& nota, int posicao) {
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    // A note that cannot be the issuer's own (no number, another CNPJ, a number or series that is
    // not plain) gets no file: its name could be a real note's, and the exchange files keep the
    // answer as it came.
    if (RecusaDaNota(nota.NFSe(), conf.Geral().Emitente.CNPJ) != TRecusaNota::Nenhuma) {
        // Both are reset because the note may have been in the collection before and still carry
        // the values of an earlier save.
        nota.NomeArq.clear();
        nota.Confirmada = false;
        return;
    }
    QString pasta = conf.Arquivos().GetPathNFSe(QDateTime(), conf.Geral().Emitente.CNPJ,
                                                conf.Geral().Emitente.DadosEmitente.InscricaoEstadual);
    if (!pasta.endsWith(u'/'))
        pasta += u'/';
    // Digits, letters and "_" only (the number and series were checked, the long form is digits).
    const IFiscalNFSeXDono& d = dono(AOwner);
    const QString nome = d.NomeArquivoNFSe(nota.NFSe());
    QString arquivo = ArquivoDaNotaNFSe(AOwner, pasta, nota.NFSe());
    TNotasFiscais& notas = NotasFiscais();
    // Notes are compared by address, so a note does not count its own earlier name as taken.
    auto tomado = [&](const QString& caminho) {
        for (int i = 0; i < notas.Count(); ++i)
            if (&notas.Items(i) != &nota && notas.Items(i).NomeArq == caminho)
                return true;
        return false;
    };
    // A note of this answer that had this file by the name an older installation gave it has just
    // seen it moved to that note's own name.
    for (int i = 0; i < notas.Count(); ++i) {
        TNotaFiscal& outra = notas.Items(i);
        if (&outra != &nota && outra.NomeArq == arquivo && d.NomeArquivoNFSe(outra.NFSe()) != nome)
            outra.NomeArq = ArquivoDaNotaNFSe(AOwner, pasta, outra.NFSe());
    }
    // A "-" never occurs in a note's own name, so this one cannot be another note's.
    if (tomado(arquivo))
        arquivo = pasta + nome + u'-' + QString::number(posicao) + QStringLiteral("-nfse.xml");
    // The name and the mark are set even when saving is off, so NomeArq does not prove that the
    // file exists.
    nota.NomeArq = arquivo;
    nota.Confirmada = true;
    if (conf.Arquivos().Salvar)
        AOwner->Gravar(arquivo, nota.XmlNfse(), QString(), true);
}

} // namespace nfse
