#include "fintelISS.Provider.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "MontagemProvedor.h"
#include "NFSeNamespaces.h"
#include "SchemaMunicipio.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS200(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderfintelISS200>(dono);
}

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS202(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderfintelISS202>(dono);
}

void TFiscalNFSeProviderfintelISS200::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv2::DefinirConfiguracao();
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    TConfigWebServices& w = ConfigWebServices();
    // Layout 2.00 municipalities receive the messages of version 2.02 too.
    w.VersaoDados = QStringLiteral("2.02");
    w.VersaoAtrib = QStringLiteral("2.02");
    w.AtribVerLote = QStringLiteral("versao");
    DefinirNameSpace(QLatin1String(ns::AbrasfV2));
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(QString());
    DefinirNomesSchemas(QStringLiteral("nfseV202.xsd"));
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderfintelISS200::CriarLeitor() {
    return std::make_unique<TNFSeR_fintelISS200>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderfintelISS200::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebservicefintelISS200>(
        AOwner, aMetodo, UrlObrigatoria(aMetodo), QStringLiteral("POST"), QStringLiteral("text/xml"));
}

QString TFiscalNFSeProviderfintelISS200::GetSchemaPath() {
    const QString instalada = TFiscalNFSeProviderABRASFv2::GetSchemaPath() + ConfigGeral().CodIBGE + u'/';
    TConfiguracoesNFSe& conf = configuracoes(AOwner);
    const QString dados = conf.Arquivos().PastaDados();
    if (QFileInfo(instalada).isDir() || dados.isEmpty())
        return instalada;
    // A municipality the build did not know (added by the installation's table) gets its copy of
    // the ABRASF 2.02 schema in the data folder, made once, when first queried. The copies stay out
    // of the data folder's "Schemas" tree: that tree, once present, is where every provider looks
    // for its schemas, and a tree holding only these copies would hide the program's own.
    const QString versao = VersaoNFSeToStr(conf.Geral().Versao);
    const QString copia = QDir(dados).filePath(QStringLiteral("SchemasMunicipios/NFSe/fintelISS/") + versao +
                                               u'/' + ConfigGeral().CodIBGE) +
                          u'/';
    const QString arquivo = copia + QStringLiteral("nfseV202.xsd");
    if (QFileInfo::exists(arquivo))
        return copia;
    QString opcao;
    if (dynamic_cast<const TFiscalNFSeProviderfintelISS202*>(this)) {
        const QString ns = ConfigWebServices().Producao.XMLNameSpace;
        opcao = ns.isEmpty() ? QStringLiteral("--sem-namespace") : QStringLiteral("--namespace=") + ns;
    }
    const QString origem = conf.Arquivos().PathSchemas() + QStringLiteral("ABRASF/2.02/nfse_v2_02.xsd");
    const QString erro = GerarSchemaMunicipio(origem, arquivo, opcao);
    if (!erro.isEmpty())
        throw EFiscalDFeException(QStringLiteral("Não foi possível gerar o schema do município ") +
                                  ConfigGeral().CodIBGE + QStringLiteral(": ") + erro);
    return copia;
}

void TFiscalNFSeProviderfintelISS202::DefinirConfiguracao() {
    TFiscalNFSeProviderfintelISS200::DefinirConfiguracao();
    ConfigGeral().DetalharServico = true;
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = false;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    TConfigWebServices& w = ConfigWebServices();
    w.VersaoDados = QStringLiteral("2.02");
    w.VersaoAtrib = QStringLiteral("2.02");
    w.AtribVerLote.clear();
    // The production namespace serves homologation too: the municipality has one schema.
    const QString municipio = w.Producao.XMLNameSpace;
    ConfigMsgDados().XmlRps.xmlns = municipio;
    DefinirNameSpace(municipio);
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(municipio);
    DefinirNomesSchemas(QStringLiteral("nfseV202.xsd"));
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderfintelISS202::CriarLeitor() {
    return std::make_unique<TNFSeR_fintelISS202>(*this);
}

QByteArray TFiscalNFSeXWebservicefintelISS200::Enviar(const char* operacao, const char* resposta,
                                                      const QString& ACabecalho, const QString& AMSG) {
    FPMsgOrig = AMSG;
    const QString servico = QLatin1String(ns::FintelIssServico);
    const QString op = QStringLiteral("web:") + QLatin1String(operacao);
    const QString corpo = u'<' + op + QStringLiteral("><web:cabecalho>") + EscaparMarcacao(ACabecalho) +
                          QStringLiteral("</web:cabecalho><web:xml>") + EscaparMarcacao(AMSG) +
                          QStringLiteral("</web:xml></") + op + u'>';
    return Executar(servico + u'/' + QLatin1String(operacao), corpo,
                    {QLatin1String(operacao) + QStringLiteral("Result"), QLatin1String(resposta)},
                    {QStringLiteral("xmlns:web=\"") + servico + u'"'});
}

QByteArray TFiscalNFSeXWebservicefintelISS200::ConsultarNFSePorFaixa(const QString& ACabecalho,
                                                                     const QString& AMSG) {
    return Enviar("ConsultarNfseFaixa", "ConsultarNfseFaixaResposta", ACabecalho, AMSG);
}

QByteArray TFiscalNFSeXWebservicefintelISS200::ConsultarNFSeServicoPrestado(const QString& ACabecalho,
                                                                            const QString& AMSG) {
    return Enviar("ConsultarNfseServicoPrestado", "ConsultarNfseServicoPrestadoResposta", ACabecalho, AMSG);
}

namespace {

// The service marks absent values with xsi:nil: each goes with the blank before it, so the reader
// sees an absent value as an empty one.
QString semNil(QString texto) {
    static const QRegularExpression nil(QStringLiteral(R"re(\s+xsi:nil\s*=\s*["']true["'])re"));
    return texto.remove(nil);
}

} // namespace

QString TFiscalNFSeXWebservicefintelISS200::TratarXmlRetornado(const QByteArray& aXML) {
    return semNil(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML));
}

// The answer escaped inside the Result element is only markup once it is extracted: its marks go
// then.
QByteArray TFiscalNFSeXWebservicefintelISS200::ExtrairRetorno(const QByteArray& ARetorno,
                                                              const QStringList& responseTag) {
    return semNil(QString::fromUtf8(TFiscalNFSeXWebserviceSoap11::ExtrairRetorno(ARetorno, responseTag)))
        .toUtf8();
}

} // namespace nfse
