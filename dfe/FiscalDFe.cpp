/*
 * Finds the web service address, layout version and schema file for a fiscal document service, and
 * saves document XML to disk. Lookups read an INI text kept in FPIniParams, parsed on first use,
 * and go from a section named after model, state and environment through its redirections until an
 * address turns up. Versions are in-out parameters: the caller passes the one it wants and gets
 * back the one found. Failures end in GerarException, which returns normally when the log handler
 * has dealt with the error, so the code after each call must cope with that.
 */
#include "FiscalDFe.h"

#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "SaveFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A version written in a key or a file name: "." or "," as decimal mark, 0 when not a number.
double lerVersao(const QString& texto) {
    bool ok = false;
    const double v = QString(texto).replace(u',', u'.').trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// Always two decimals with a point, whatever the locale: 4 gives "4.00" and 3.1 gives "3.10". INI
// keys and schema file names are matched against this form.
QString versaoTexto(double versao) {
    return QString::number(versao, 'f', 2);
}

} // namespace

// A null configuration is replaced by a default one, so FPConfiguracoes is set from the start. The
// SSL object then receives its certificate, proxy, timeout and library settings from it.
TFiscalDFe::TFiscalDFe(std::unique_ptr<TConfiguracoes> configuracoes)
    : FPConfiguracoes(configuracoes ? std::move(configuracoes) : std::make_unique<TConfiguracoes>())
    , FSSL(std::make_unique<TDFeSSL>()) {
    FPConfiguracoes->SetOwner(this);
    TConfiguracoes& c = *FPConfiguracoes;
    FSSL->SetURLPFX(c.Certificados().URLPFX());
    FSSL->SetArquivoPFX(c.Certificados().ArquivoPFX());
    FSSL->SetDadosPFX(c.Certificados().DadosPFX());
    FSSL->SetNumeroSerie(c.Certificados().NumeroSerie());
    FSSL->SetSenha(c.Certificados().Senha());
    FSSL->ProxyHost = c.WebServices().ProxyHost();
    FSSL->ProxyPass = c.WebServices().ProxyPass();
    FSSL->ProxyPort = c.WebServices().ProxyPort();
    FSSL->ProxyUser = c.WebServices().ProxyUser();
    FSSL->TimeOut = c.WebServices().TimeOut();
    FSSL->ArquivoCA = c.WebServices().ArquivoCA();
    FSSL->PastaCertificados = c.Certificados().PastaCertificados();
    FSSL->ModuloPKCS11 = c.Certificados().ModuloPKCS11();
    FSSL->SetTimeOutPorThread(c.WebServices().TimeOutPorThread());
    FSSL->SetSSLCryptLib(c.Geral().SSLCryptLib());
    FSSL->SetSSLHttpLib(c.Geral().SSLHttpLib());
    FSSL->SetSSLXmlSignLib(c.Geral().SSLXmlSignLib());
    c.Arquivos().IniServicos(); // fixes the services file name now
}

// The explicit resets fix the order: the SSL object goes first, while the configuration that fed
// it still exists.
TFiscalDFe::~TFiscalDFe() {
    FSSL.reset();
    FPConfiguracoes.reset();
}

// With true the text is parsed once and later calls return at once; with false it is parsed again,
// which is how changed Params take effect.
void TFiscalDFe::CarregarIniServicos(bool ApenasSeNaoCarregado) {
    if (ApenasSeNaoCarregado && FPIniParamsCarregado)
        return;
    TWebServicesConf& ws = FPConfiguracoes->WebServices();
    // A list holding one empty line counts as empty too. Params that already have content are used
    // as they stand and not read again.
    if (ws.Params.isEmpty() || (ws.Params.size() == 1 && ws.Params.first().isEmpty()))
        ws.LerParams();
    FPIniParams = IniFile::fromData(ws.Params.join(u'\n').toUtf8());
    FPIniParamsCarregado = true;
}

// An empty name makes LerServicoDeParams skip the schema step, so the version then comes from the
// INI alone.
QString TFiscalDFe::NomeSchemaDoServico(const QString&) const {
    return QString();
}

// Takes the text between the first separator and ".xsd". If the separator were "_v",
// "nfe_v4.00.xsd" would give "4.00"; a name without the separator gives an empty text, which later
// reads as version 0.
QString TFiscalDFe::VersaoDoNomeSchema(const QString& NomeArquivo) const {
    const qsizetype at = NomeArquivo.indexOf(FPSeparadorVersaoSchema);
    if (at < 0)
        return QString();
    const QString resto = NomeArquivo.mid(at + FPSeparadorVersaoSchema.size());
    const qsizetype xsd = resto.indexOf(QLatin1String(".xsd"));
    return xsd < 0 ? resto : resto.left(xsd);
}

QString TFiscalDFe::VersaoSchemaParaTexto(double Versao) const {
    return Versao > 0 ? versaoTexto(Versao) : QString();
}

double TFiscalDFe::TextoParaVersaoSchema(const QString& Texto) const {
    return lerVersao(Texto);
}

// Looks for the exact file first, ignoring case, and leaves Versao alone when it is there.
// Otherwise it takes the highest version not above the one asked for: with 4.00 wanted and files
// for 2.00 and 3.10, it returns the 3.10 file and sets Versao to 3.1. A newer schema is not used
// in place of an older one.
QString TFiscalDFe::LocalizarArquivoSchema(const QString& NomeSchema, double& Versao) {
    if (NomeSchema.isEmpty())
        return QString();
    const QString pasta = FPConfiguracoes->Arquivos().PathSchemas();
    // The listing is cached for one folder and dropped when the configured folder changes. A file
    // added later to the same folder is not noticed while the cached list has entries.
    if (pasta != FPathSchemas) {
        FListaDeSchemas.clear();
        FPathSchemas = pasta;
    }
    if (FListaDeSchemas.isEmpty()) {
        FListaDeSchemas = QDir(pasta).entryList({QStringLiteral("*.xsd")}, QDir::Files, QDir::Name);
        if (FListaDeSchemas.isEmpty()) {
            GerarException(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta);
            // Reached only when the log handler took care of the error; Versao is then unchanged.
            return QString();
        }
        FListaDeSchemas.sort();
    }
    const QString desejado = Versao != 0 ? NomeSchema + FPSeparadorVersaoSchema +
                                               VersaoSchemaParaTexto(Versao) + QStringLiteral(".xsd")
                                         : NomeSchema + QStringLiteral(".xsd");
    // Folder and name are simply joined, here and at the end, so PathSchemas has to end with a
    // separator.
    for (const QString& nome : FListaDeSchemas)
        if (nome.compare(desejado, Qt::CaseInsensitive) == 0)
            return pasta + nome;

    QString escolhido;
    double melhor = 0;
    if (Versao > 0) {
        for (const QString& nome : FListaDeSchemas) {
            if (!nome.startsWith(NomeSchema + FPSeparadorVersaoSchema))
                continue;
            const double v = TextoParaVersaoSchema(VersaoDoNomeSchema(nome));
            if (v > 0 && v <= Versao && v > melhor) {
                melhor = v;
                escolhido = nome;
            }
        }
    }
    // Stays 0 when nothing fits, which the caller reads as no schema found.
    Versao = melhor;
    return escolhido.isEmpty() ? QString() : pasta + escolhido;
}

// Keys have the form NAME_version. The exact version wins; failing that, the highest one below it,
// so asking for 4.00 where only 2.00 and 3.10 exist gives the 3.10 entry. With no usable version,
// the key without a suffix is read and Versao becomes 0. A missing section leaves URL empty and
// Versao untouched.
void TFiscalDFe::LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico,
                                         double& Versao, QString& URL) {
    URL.clear();
    CarregarIniServicos(true);
    if (!FPIniParams->SectionExists(NomeSessao))
        return;
    const QString prefixo = NomeServico.toUpper() + u'_';
    const QString exata = FPIniParams->ReadString(NomeSessao, prefixo + versaoTexto(Versao), QString());
    double encontrada = 0;
    QString chave;
    if (!exata.isEmpty()) {
        encontrada = Versao;
        URL = exata;
    } else {
        for (const QString& k : FPIniParams->ReadSection(NomeSessao)) {
            if (!k.toUpper().startsWith(prefixo))
                continue;
            const double v = lerVersao(k.mid(prefixo.size()));
            if (v > 0 && v <= Versao && v > encontrada) {
                encontrada = v;
                chave = k;
            }
        }
        if (encontrada > 0)
            URL = FPIniParams->ReadString(NomeSessao, chave, QString());
    }
    Versao = encontrada;
    if (encontrada <= 0)
        URL = FPIniParams->ReadString(NomeSessao, NomeServico, QString());
}

// The same search for values that are not addresses, such as the service namespace and the SOAP
// action.
void TFiscalDFe::LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao,
                             QString& Valor) {
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Valor);
}

void TFiscalDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF,
                                    TpcnTipoAmbiente TipoAmbiente, const QString& NomeServico, double& Versao,
                                    QString& URL) {
    QString servico, acao;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, acao);
}

void TFiscalDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF,
                                    TpcnTipoAmbiente TipoAmbiente, const QString& NomeServico, double& Versao,
                                    QString& URL, QString& Servico, QString& SoapAction) {
    if (ModeloDFe.isEmpty() || UF.isEmpty()) {
        GerarException(ModeloDFe.isEmpty() ? QStringLiteral("ModeloDFe não pode ser vazio")
                                           : QStringLiteral("UF não pode ser vazia"));
        return;
    }
    CarregarIniServicos(true);
    const QString recurso = FPConfiguracoes->WebServices().ResourceName;
    // Model "NFe", state "SP" and production give "NFe_SP_P"; any other environment ends in H.
    QString sessao =
        ModeloDFe + u'_' + UF + u'_' + (TipoAmbiente == TpcnTipoAmbiente::taProducao ? u'P' : u'H');
    double versao = Versao;

    // Reads the address from the current section. The WSDL and SoapAction entries there name
    // further sections, searched for the same service starting from the version already found, so
    // the version kept at the end is that of the last search.
    auto lerNaSessao = [&] {
        LerServicoChaveDeParams(sessao, NomeServico, versao, URL);
        double v = versao;
        LerDeParams(FPIniParams->ReadString(sessao, QStringLiteral("WSDL"), QString()), NomeServico, v,
                    Servico);
        LerDeParams(FPIniParams->ReadString(sessao, QStringLiteral("SoapAction"), QString()), NomeServico, v,
                    SoapAction);
        versao = v;
    };
    lerNaSessao();

    QString visitadas;
    // Follows the "Usar" entry from section to section until one has the address. The visited
    // names stop a loop: if A points to B and B back to A, the third turn finds A already listed
    // and raises the error.
    while (URL.isEmpty()) {
        if (!sessao.isEmpty()) {
            if (visitadas.contains(sessao)) {
                GerarException(
                    QStringLiteral("Redirecionamento circular detectado: Sessão \"%1\" no arquivo \"%2\"")
                        .arg(sessao, recurso));
                return;
            }
            visitadas += u';' + sessao;
        }
        if (!FPIniParams->SectionExists(sessao)) {
            GerarException(
                QStringLiteral("Sessão \"%1\", não encontrada no arquivo \"%2\"").arg(sessao, recurso));
            return;
        }
        const QString usar = FPIniParams->ReadString(sessao, QStringLiteral("Usar"), QString());
        if (usar.isEmpty()) {
            GerarException(
                QStringLiteral("URL para o serviço \"%1\" não encontrada na sessão \"%2\" no arquivo \"%3\"")
                    .arg(NomeServico, sessao, recurso));
            return;
        }
        sessao = usar;
        // The failed search may have set the version to 0, and no versioned key would qualify in
        // the next section, so each section starts again from the requested version.
        versao = Versao;
        lerNaSessao();
    }

    const QString schema = NomeSchemaDoServico(NomeServico);
    if (!schema.isEmpty()) {
        // Starts from the requested version, not from the one of the address: if the address key
        // is 3.10 but the 4.00 schema exists, 4.00 is the result.
        double versaoSchema = Versao;
        LocalizarArquivoSchema(schema, versaoSchema);
        if (versaoSchema > 0)
            versao = versaoSchema; // the schema file on disk decides the layout version
    }
    // A version of 0 means the entry had no version suffix; the caller's own version then stands.
    if (versao > 0)
        Versao = versao;
}

// VersaoBase is a local copy that the lookup overwrites, so the result is the version found, or
// the base itself when nothing replaced it.
double TFiscalDFe::LerVersaoDeParams(const QString& ModeloDFe, const QString& UF,
                                     TpcnTipoAmbiente TipoAmbiente, const QString& NomeServico,
                                     double VersaoBase) {
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return VersaoBase;
}

QString TFiscalDFe::LerURLDeParams(const QString& ModeloDFe, const QString& UF, TpcnTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double VersaoBase) {
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return url;
}

// Replaces an existing file. False is returned only for an error the log handler has dealt with;
// otherwise the failure is thrown.
bool TFiscalDFe::Gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                        bool ConteudoEhUTF8) {
    Q_UNUSED(ConteudoEhUTF8); // text is always written as UTF-8, once
    return !gravar(NomeArquivo, ConteudoXML, aPath, true).isEmpty();
}

QString TFiscalDFe::GravarSemSobrescrever(const QString& NomeArquivo, const QString& ConteudoXML) {
    return gravar(NomeArquivo, ConteudoXML, QString(), false);
}

QString TFiscalDFe::gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                           bool substituir) {
    try {
        const QFileInfo info(NomeArquivo);
        if (info.fileName().isEmpty())
            throw EFiscalDFeException(QStringLiteral("Nome de arquivo não informado"));
        // A bare file name makes info.path() return ".", which would look like a chosen folder and
        // block the fallbacks, hence the test for a slash. The folder in the name comes first,
        // then aPath, then PathSalvar.
        QString pasta = NomeArquivo.contains(u'/') ? info.path() : QString();
        if (pasta.trimmed().isEmpty())
            pasta = aPath;
        if (pasta.trimmed().isEmpty())
            pasta = FPConfiguracoes->Arquivos().PathSalvar();
        pasta = pasta.trimmed();
        QString conteudo = ConteudoXML;
        conteudo.remove(QLatin1String("<-><->"));
        conteudo = ComDeclaracaoUTF8(conteudo);
        const QString caminho = QDir(pasta).filePath(info.fileName());
        if (!substituir)
            return saveNewFileAtomically(caminho, conteudo.toUtf8(), Sincronia::Adiada);
        saveFileAtomically(caminho, conteudo.toUtf8(), SincroniaDosDocumentos);
        return caminho;
    } catch (const std::exception& e) {
        // The missing file name raised above also arrives here, so both kinds of failure carry the
        // same leading text, followed by the cause.
        GerarException(QStringLiteral("Erro ao salvar."), &e);
        return QString();
    }
}

// Clears the flag first, so an error counts as handled only if the handler sets it during this
// call. Without a handler, or with an empty message, it stays false.
void TFiscalDFe::FazerLog(const QString& Msg, bool& Tratado) {
    Tratado = false;
    if (!Msg.isEmpty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

// The log line gets the "ERRO: " prefix, the exception does not. Since a handler can mark the
// error as handled and suppress the throw, callers have to return or give a fallback value right
// after this call.
void TFiscalDFe::GerarException(const QString& Msg, const std::exception* E) {
    QString texto = Msg;
    if (E)
        texto += QStringLiteral("\r\n") + mensagemDe(*E);
    bool tratado = false;
    FazerLog(QStringLiteral("ERRO: ") + texto, tratado);
    if (!tratado)
        throw EFiscalDFeException(texto);
}
