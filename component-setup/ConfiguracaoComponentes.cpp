// Set-up of the fiscal components for the active company, before every use.

#include "ConfiguracaoComponentes.h"
#include "FiscalDFeWebService.h"

#include "Base64Servidor.h"
#include "Exception.h"
#include "JsonRows.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "pcnConversaoNFe.h"
#include "pcteConversaoCTe.h"

#include <QDir>
#include <QFileInfo>

namespace ConfiguracaoComponentes {

namespace {

QString texto(const TFDMemTable& t, const char* coluna) {
    if (t.IsEmpty())
        return QString();
    const TField* campo = t.FindField(QString::fromLatin1(coluna));
    return campo ? campo->AsString() : QString();
}

// The company folder: the CNPJ without its mask, and nothing that could leave the data folder.
QString pastaDaEmpresa(const QString& pastaDados, const QString& cnpjComMascara) {
    const QString cnpj =
        TQDUtils::RemoveCaracter(cnpjComMascara, {QChar(u'.'), QChar(u'/'), QChar(u'*'), QChar(u'-')})
            .trimmed();
    if (cnpj.isEmpty() || cnpj.contains(u'\\') || cnpj.contains(u':'))
        throw EFalhaConfiguracao(
            QStringLiteral("Erro. CNPJ da empresa ativa inválido para a pasta de arquivos."));
    return QDir(pastaDados).filePath(cnpj);
}

void criarPastas(const QStringList& pastas) {
    for (const QString& pasta : pastas)
        if (!QDir().mkpath(pasta))
            throw EFalhaConfiguracao(QStringLiteral("Erro. Não foi possível criar a pasta %1.")
                                         .arg(QDir::toNativeSeparators(pasta)));
}

QString comBarra(const QString& pasta) {
    return QDir::cleanPath(pasta) + QLatin1Char('/');
}

TpcnTipoAmbiente ambienteDe(const TFDMemTable& configEmpresa) {
    return texto(configEmpresa, "CONFIG_AMBIENTE_WEBSERVICE") == QLatin1String("P")
               ? TpcnTipoAmbiente::taProducao
               : TpcnTipoAmbiente::taHomologacao;
}

} // namespace

QString pastaEmpresa(const Origem& origem, const QString& cnpj) {
    return pastaDaEmpresa(origem.pastaDados, cnpj);
}

void configurarCertificado(TConfiguracoes& c, const Origem& origem, const TDadosBasico& dados,
                           const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa) {
    c.WebServices().SetArquivoCA(origem.arquivoCA);
    c.Certificados().SetPastaCertificados(origem.pastaCertificados);
    c.Certificados().SetModuloPKCS11(origem.moduloPKCS11);
    if (texto(configEmpresa, "CONFIG_USA_CERTIF_BD") != QLatin1String("S")) {
        c.Certificados().SetNumeroSerie(texto(configEmpresa, "EMP_CERTIFICADO"));
        // A file of the store opens with the password imported with it; a certificate on a token
        // or card takes the password of the company registration as its PIN. A run with no PIN known
        // fails on the token with its own message.
        QString pin;
        if (const QString cifrada = texto(configEmpresa, "EMP_SENHA_CERTIFICADO"); !cifrada.isEmpty()) {
            try {
                pin = TQDUtils::Criptografia(QStringLiteral("D"), cifrada, origem.chaveSenhaCertificado);
            } catch (const std::exception&) {
                // Unreadable: no PIN, and a token then says it needs one; the folder's files do not.
                pin.clear();
            }
        }
        c.Certificados().SetSenha(pin);
        if (texto(configEmpresa, "CONFIG_USAR_CAPICOM") != QLatin1String("S")) {
            c.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
            c.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
            c.Geral().SetSSLLib(TSSLLib::libWinCrypt);
            c.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        } else {
            // The component refuses these libraries; its message is what the caller gets.
            c.Geral().SetSSLCryptLib(TSSLCryptLib::cryCapicom);
            c.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinINet);
            c.Geral().SetSSLLib(TSSLLib::libCapicom);
            c.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom);
        }
        return;
    }
    try {
        TRestEntityTarvelin entidade(origem.servidor, QString(), QString());
        entidade.ler(
            dadosEmpresa,
            QStringLiteral(
                "SELECT EMP_ID,EMP_SENHA_CERTIFICADO,EMP_ARQ_CERTIFICADO FROM EMPRESA WHERE EMP_ID = ") +
                SqlText::Id(SqlText::IdDeTexto(dados.EmpresaAtivaID)));
    } catch (const std::exception& e) {
        throw EFalhaConfiguracao(
            QStringLiteral("Ocorreu um erro ao dados da empresa, usando certificado pelo BD. ") +
                mensagemDe(e),
            CertificadoIlegivel);
    }
    dadosEmpresa.First();
    const QString senhaCifrada = texto(dadosEmpresa, "EMP_SENHA_CERTIFICADO");
    if (senhaCifrada.isEmpty())
        throw EFalhaConfiguracao(
            QStringLiteral("Erro. Não foi definida a senha do certificado no cadastro da empresa."),
            SemSenha);
    // Stored as the Base64 text of the PFX file (and sent as Base64 of that, which the read decodes
    // once). The stored text is decoded as every Base64 from the server is, line breaks skipped, so
    // a certificate the company window opens opens here too; anything else is refused, not guessed
    // at.
    const auto armazenado = bytesDoBlob(*dadosEmpresa.FieldByName(QStringLiteral("EMP_ARQ_CERTIFICADO")));
    const auto pfx = armazenado ? decodificarBlob(*armazenado) : std::nullopt;
    if (!pfx || pfx->isEmpty())
        throw EFalhaConfiguracao(
            QStringLiteral(
                "Erro. O certificado gravado no cadastro da empresa não está no formato esperado."),
            CertificadoIlegivel);
    QString senha;
    try {
        senha = TQDUtils::Criptografia(QStringLiteral("D"), senhaCifrada, origem.chaveSenhaCertificado);
    } catch (const std::exception&) {
        throw EFalhaConfiguracao(
            QStringLiteral("Erro. A senha do certificado gravada no cadastro da empresa não pôde ser lida."),
            CertificadoIlegivel);
    }
    c.Certificados().SetDadosPFX(*pfx);
    c.Certificados().SetSenha(senha);
    c.Geral().SetSSLLib(TSSLLib::libWinCrypt);
    c.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    c.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    c.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    c.WebServices().SetSSLType(dados.TypeTLS);
    // Opened now, so a wrong password or a damaged file is told by the set-up, before any send.
    if (TFiscalDFe* componente = c.Owner()) {
        try {
            componente->SSL().CarregarCertificado();
        } catch (const std::exception& e) {
            throw EFalhaConfiguracao(mensagemDe(e), CertificadoIlegivel);
        }
    }
}

namespace {

// The NF-e and CT-e services table; the NFS-e component keeps its own municipality table.
void configurarServicosECertificado(TConfiguracoes& c, const Origem& origem, const TDadosBasico& dados,
                                    const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa) {
    if (!origem.arquivoServicos.isEmpty()) {
        c.Arquivos().SetIniServicos(origem.arquivoServicos);
    } else if (!origem.pastaDados.isEmpty()) {
        // The services table the installation keeps in the data folder, as the other settings
        // files, wins over the one beside the program.
        const QString noDados =
            QDir(origem.pastaDados).filePath(c.WebServices().ResourceName + QStringLiteral(".ini"));
        if (QFileInfo::exists(noDados))
            c.Arquivos().SetIniServicos(noDados);
    }
    configurarCertificado(c, origem, dados, configEmpresa, dadosEmpresa);
}

// The management window answers a code where the consultation logs a text; a failure without a
// code (a folder that cannot be made) reaches its caller as it is.
template <typename Preparar>
int comCodigo(const TFDMemTable& configEmpresa, Preparar preparar) {
    if (configEmpresa.IsEmpty() || texto(configEmpresa, "EMP_CERTIFICADO").isEmpty())
        return SemConfiguracao;
    try {
        preparar();
        return Pronto;
    } catch (const EFalhaConfiguracao& e) {
        if (e.codigo() == Pronto)
            throw;
        return e.codigo();
    }
}

} // namespace

QString pastaSchemas(const Origem& origem, const QString& nome) {
    // The data folder first (an installation may keep its own), then beside the program, where
    // the build and the installation put them.
    for (const QString& raiz : {origem.pastaDados, origem.pastaPrograma}) {
        if (raiz.isEmpty())
            continue;
        const QString pasta = QDir(raiz).filePath(QStringLiteral("Schemas/") + nome);
        if (QFileInfo(pasta).isDir())
            return pasta;
    }
    return QString();
}

void prepararNFe(TFiscalNFe& NFe, const Origem& origem, const TDadosBasico& dados,
                 const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa, Janela janela) {
    const QString empresa = pastaDaEmpresa(origem.pastaDados, dados.EmpresaAtivaCNPJ);
    const QString download = QDir(empresa).filePath(QStringLiteral("Download"));
    const QString salvar = QDir(empresa).filePath(QStringLiteral("Salvar"));
    const QString evento = QDir(empresa).filePath(QStringLiteral("Evento"));
    const QString temp = QDir(empresa).filePath(QStringLiteral("Temp"));
    const QString schemas = pastaSchemas(origem, QStringLiteral("NFe"));
    if (schemas.isEmpty())
        throw EFalhaConfiguracao(QStringLiteral("Pasta schema não localizada."), SemSchema);
    criarPastas({empresa, download, salvar, evento, temp});

    TConfiguracoesNFe& c = NFe.Configuracoes();
    c.Arquivos().SetPastaDados(origem.pastaDados);
    c.WebServices().Ambiente = ambienteDe(configEmpresa);
    c.WebServices().SetUF(dados.EmpresaAtivaUF);
    c.Arquivos().SetPathSalvar(comBarra(salvar));
    c.Arquivos().DownloadDFe.PathDownload = comBarra(download);
    c.Arquivos().PathEvento = comBarra(evento);
    c.Arquivos().SetPathSchemas(comBarra(schemas));
    bool ok = false;
    const TpcnVersaoDF versao = TextoParaVersaoDF(texto(configEmpresa, "EMP_VERSAO_SCHEMA"), ok);
    c.Geral().VersaoDF = ok ? versao : TpcnVersaoDF::ve200;
    c.Geral().ExibirErroSchema = true;
    c.WebServices().SetTimeOut(45000);
    c.WebServices().SetTentativas(10);
    c.WebServices().SetIntervaloTentativas(2000);
    if (janela == Janela::Consulta) {
        c.WebServices().Salvar = true;
        c.Geral().Salvar = true;
        // The pass syncs its documents together at its sync points (before a ciência, at the batch's
        // end), before the rows and the NSU that record them.
        NFe.SincroniaDosDocumentos = Sincronia::Adiada;
    }
    c.WebServices().SetSSLType(dados.TypeTLS);
    configurarServicosECertificado(c, origem, dados, configEmpresa, dadosEmpresa);
}

void prepararCTe(TFiscalCTe& CTe, const Origem& origem, const TDadosBasico& dados,
                 const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa, Janela janela) {
    const QString empresa = pastaDaEmpresa(origem.pastaDados, dados.EmpresaAtivaCNPJ);
    const QString download = QDir(empresa).filePath(QStringLiteral("Download"));
    const QString salvar = QDir(empresa).filePath(QStringLiteral("Salvar"));
    const QString temp = QDir(empresa).filePath(QStringLiteral("Temp"));
    const QString schemas = pastaSchemas(origem, QStringLiteral("CTe"));
    if (schemas.isEmpty())
        throw EFalhaConfiguracao(QStringLiteral("Pasta schema CT-e não localizada."), SemSchema);
    criarPastas({empresa, download, salvar, temp});

    TConfiguracoesCTe& c = CTe.Configuracoes();
    c.Arquivos().SetPastaDados(origem.pastaDados);
    c.WebServices().Ambiente = ambienteDe(configEmpresa);
    c.WebServices().SetUF(dados.EmpresaAtivaUF);
    // The management window names the store's certificate whatever the mode; a stored PFX set
    // below takes its place.
    if (janela == Janela::Gerenciar)
        c.Certificados().SetNumeroSerie(texto(configEmpresa, "EMP_CERTIFICADO"));
    c.Arquivos().SetPathSalvar(comBarra(salvar));
    c.Arquivos().DownloadDFe.PathDownload = comBarra(download);
    c.Arquivos().SetPathSchemas(comBarra(schemas));
    bool ok = false;
    const TVersaoCTe versao = TextoParaVersaoCTe(texto(configEmpresa, "EMP_VERSAO_SHEMA_CTE"), ok);
    c.Geral().VersaoDF = ok ? versao : TVersaoCTe::ve200;
    c.Geral().ExibirErroSchema = true;
    c.WebServices().SetTimeOut(45000);
    c.WebServices().SetTentativas(10);
    c.WebServices().SetIntervaloTentativas(2000);
    if (janela == Janela::Consulta) {
        c.WebServices().Salvar = false;
        c.Geral().Salvar = false;
        CTe.SincroniaDosDocumentos = Sincronia::Adiada;
    }
    c.WebServices().SetSSLType(dados.TypeTLS);
    configurarServicosECertificado(c, origem, dados, configEmpresa, dadosEmpresa);
}

int configurarNFe(TFiscalNFe& NFe, const Origem& origem, const TDadosBasico& dados,
                  const TFDMemTable& configEmpresa) {
    TFDMemTable dadosEmpresa;
    return comCodigo(configEmpresa, [&] {
        prepararNFe(NFe, origem, dados, configEmpresa, dadosEmpresa, Janela::Gerenciar);
    });
}

int configurarCTe(TFiscalCTe& CTe, const Origem& origem, const TDadosBasico& dados,
                  const TFDMemTable& configEmpresa) {
    TFDMemTable dadosEmpresa;
    return comCodigo(configEmpresa, [&] {
        prepararCTe(CTe, origem, dados, configEmpresa, dadosEmpresa, Janela::Gerenciar);
    });
}

} // namespace ConfiguracaoComponentes
