/*
 * Front end of the service note component: it selects a provider, prepares queries for it and
 * derives identifiers and file names for notes. The query methods share one request object inside
 * m_webService: NovaConsulta clears it and sets the kind, the method fills in its filters, and
 * ConsultarNFSe starts the provider, which takes no arguments. SetProvider must therefore have
 * produced a provider before a query is run. The naming methods use the note and the configuration
 * and need no provider.
 */
#include "FiscalNFSeX.h"

#include "FiscalNFSeXClass.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXProviderManager.h"
#include "StrToInt64.h"

#include "FiscalDFeException.h"

namespace nfse {

namespace {

// Decimal digits left-padded with zeros to `largura`; a longer text keeps its first digits.
QString comLargura(std::int64_t valor, int largura) {
    // With width 2, 7 becomes "07" and 123 is cut to "12".
    return QString::number(valor).trimmed().rightJustified(largura, u'0', true);
}

} // namespace

// Joins state, year and month, taxpayer digits, model and number without separators. State 35,
// January 2024, a 14-digit CNPJ, model 56 and number 123 give "35" + "2401" + the CNPJ + "56" +
// "000000000000123", 37 characters. CpfCnpj is inserted as it comes, so an 11-digit CPF gives 34,
// and an invalid date adds nothing.
QString MontarNumID(int cUF, const QString& CpfCnpj, int Modelo, const QDateTime& Emissao,
                    std::int64_t Numero) {
    return comLargura(cUF, 2) + Emissao.toString(QStringLiteral("yyMM")) + CpfCnpj + comLargura(Modelo, 2) +
           comLargura(Numero, 15);
}

TFiscalNFSeX::TFiscalNFSeX()
    : TFiscalDFe(std::make_unique<TConfiguracoesNFSe>())
    , m_notas(std::make_unique<TNotasFiscais>(this))
    , m_webService(std::make_unique<FiscalNFSeXWebservices::TWebServices>()) {
    SSL().NameSpaceURI = GetNameSpaceURI();
}

// The provider keeps a plain pointer back to the component: release it before the base goes.
TFiscalNFSeX::~TFiscalNFSeX() {
    // The notes list was built with a pointer to this component, so it is emptied while the
    // provider and the configuration still exist.
    m_notas->Clear();
    m_provider.reset();
}

void TFiscalNFSeX::LerCidades() {
    CarregarIniServicos(true);
}

void TFiscalNFSeX::SetProvider() {
    // The old provider is dropped before the new one is requested. If GetProvider raises, none
    // stays selected, and later queries stop in ExigirProvedor instead of going to the former
    // municipality's provider.
    m_provider.reset();
    m_provider = TFiscalNFSeXProviderManager::GetProvider(this);
    // The manager may return null, which leaves the component without a provider; the service
    // table setting is passed on only when there is one.
    if (m_provider)
        m_provider->ConfigGeral().TabServicosExt = Configuracoes().Arquivos().TabServicosExt;
}

// Null while no provider is selected. The object belongs to the provider, so don't keep the
// pointer across a call to SetProvider.
const TConfigGeral* TFiscalNFSeX::ConfigGeralDoProvedor() const {
    return m_provider ? &m_provider->ConfigGeral() : nullptr;
}

void TFiscalNFSeX::ExigirProvedor() const {
    if (!m_provider)
        throw EFiscalNFSeException(QStringLiteral("Nenhum provedor selecionado"));
}

// Starts a request from a cleared response, so that filters of the previous query don't leak into
// this one. The returned reference points into m_webService, where the filters must be in place
// before ConsultarNFSe is called; another call to NovaConsulta discards them.
TInfConsultaNFSe& TFiscalNFSeX::NovaConsulta(TtpConsulta tpConsulta, TtpRetorno tpRetorno) {
    TNFSeConsultaNFSeResponse& r = m_webService->ConsultaNFSe;
    r.Clear();
    TInfConsultaNFSe& inf = r.InfConsultaNFSe();
    inf.tpRetorno = tpRetorno;
    inf.tpConsulta = tpConsulta;
    return inf;
}

// A single number is sent as a range whose two ends are equal: "15" becomes 15 to 15.
void TFiscalNFSeX::ConsultarNFSePorNumero(const QString& aNumero, int aPagina) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcPorNumero);
    inf.NumeroIniNFSe = aNumero;
    inf.NumeroFinNFSe = aNumero;
    inf.Pagina = aPagina;
    ConsultarNFSe();
}

// Both ends go through as given; neither their order nor their format is checked here.
void TFiscalNFSeX::ConsultarNFSePorFaixa(const QString& aNumeroInicial, const QString& aNumeroFinal,
                                         int aPagina) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcPorFaixa);
    inf.NumeroIniNFSe = aNumeroInicial;
    inf.NumeroFinNFSe = aNumeroFinal;
    inf.Pagina = aPagina;
    ConsultarNFSe();
}

// The batch number is an additional filter beside the dates, and tpPeriodo tells the provider
// which kind of date they refer to.
void TFiscalNFSeX::ConsultarNFSePorPeriodo(const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                           int aPagina, const QString& aNumeroLote, TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcPorPeriodo);
    inf.DataInicial = aDataInicial;
    inf.DataFinal = aDataFinal;
    inf.tpPeriodo = aTipoPeriodo;
    inf.Pagina = aPagina;
    inf.NumeroLote = aNumeroLote;
    ConsultarNFSe();
}

// The key travels in the number fields under the by-number kind, so a provider receives it just as
// it would a note number. No page is set; it stays as NovaConsulta left it.
void TFiscalNFSeX::ConsultarNFSePorChave(const QString& aChave) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcPorNumero);
    inf.NumeroIniNFSe = aChave;
    inf.NumeroFinNFSe = aChave;
    ConsultarNFSe();
}

namespace {

// Sets the page and date filters shared by the queries on provided and taken services. It leaves
// number and party fields alone, so it can run before or after those are filled.
void periodo(TInfConsultaNFSe& inf, int aPagina, const QDateTime& aDataInicial, const QDateTime& aDataFinal,
             TtpPeriodo aTipoPeriodo) {
    inf.Pagina = aPagina;
    inf.DataInicial = aDataInicial;
    inf.DataFinal = aDataFinal;
    inf.tpPeriodo = aTipoPeriodo;
}

} // namespace

// The queries on provided services all use the kind tcServicoPrestado; what tells them apart is
// which filter fields are filled. Here that is the number, as an equal-ended range, together with
// the period.
void TFiscalNFSeX::ConsultarNFSeServicoPrestadoPorNumero(const QString& aNumero, int aPagina,
                                                         const QDateTime& aDataInicial,
                                                         const QDateTime& aDataFinal,
                                                         TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoPrestado);
    inf.NumeroIniNFSe = aNumero;
    inf.NumeroFinNFSe = aNumero;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

// With no number or party set, page and period are the only filters.
void TFiscalNFSeX::ConsultarNFSeServicoPrestadoPorPeriodo(const QDateTime& aDataInicial,
                                                          const QDateTime& aDataFinal, int aPagina,
                                                          TtpPeriodo aTipoPeriodo) {
    periodo(NovaConsulta(TtpConsulta::tcServicoPrestado), aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeServicoPrestadoPorTomador(const QString& aCNPJ, const QString& aInscMun,
                                                          int aPagina, const QDateTime& aDataInicial,
                                                          const QDateTime& aDataFinal,
                                                          TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoPrestado);
    inf.CNPJTomador = aCNPJ;
    inf.IMTomador = aInscMun;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeServicoPrestadoPorIntermediario(const QString& aCNPJ, const QString& aInscMun,
                                                                int aPagina, const QDateTime& aDataInicial,
                                                                const QDateTime& aDataFinal,
                                                                TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoPrestado);
    inf.CNPJInter = aCNPJ;
    inf.IMInter = aInscMun;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

// From here on the kind is tcServicoTomado, with the same scheme of telling queries apart by the
// filled fields.
void TFiscalNFSeX::ConsultarNFSeServicoTomadoPorNumero(const QString& aNumero, int aPagina,
                                                       const QDateTime& aDataInicial,
                                                       const QDateTime& aDataFinal, TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoTomado);
    inf.NumeroIniNFSe = aNumero;
    inf.NumeroFinNFSe = aNumero;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeServicoTomadoPorPeriodo(const QDateTime& aDataInicial,
                                                        const QDateTime& aDataFinal, int aPagina,
                                                        TtpPeriodo aTipoPeriodo) {
    periodo(NovaConsulta(TtpConsulta::tcServicoTomado), aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

// The provider of the service is a filter only in this query; the provided-service queries have no
// such parameter.
void TFiscalNFSeX::ConsultarNFSeServicoTomadoPorPrestador(const QString& aCNPJ, const QString& aInscMun,
                                                          int aPagina, const QDateTime& aDataInicial,
                                                          const QDateTime& aDataFinal,
                                                          TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoTomado);
    inf.CNPJPrestador = aCNPJ;
    inf.IMPrestador = aInscMun;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeServicoTomadoPorTomador(const QString& aCNPJ, const QString& aInscMun,
                                                        int aPagina, const QDateTime& aDataInicial,
                                                        const QDateTime& aDataFinal,
                                                        TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoTomado);
    inf.CNPJTomador = aCNPJ;
    inf.IMTomador = aInscMun;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeServicoTomadoPorIntermediario(const QString& aCNPJ, const QString& aInscMun,
                                                              int aPagina, const QDateTime& aDataInicial,
                                                              const QDateTime& aDataFinal,
                                                              TtpPeriodo aTipoPeriodo) {
    TInfConsultaNFSe& inf = NovaConsulta(TtpConsulta::tcServicoTomado);
    inf.CNPJInter = aCNPJ;
    inf.IMInter = aInscMun;
    periodo(inf, aPagina, aDataInicial, aDataFinal, aTipoPeriodo);
    ConsultarNFSe();
}

void TFiscalNFSeX::ConsultarNFSeGenerico(const TInfConsultaNFSe& aInfConsultaNFSe) {
    TInfConsultaNFSe& inf = NovaConsulta(aInfConsultaNFSe.tpConsulta, aInfConsultaNFSe.tpRetorno);
    // The whole-object assignment below would also bring the caller's RazaoInter. The value from
    // the fresh request is saved and put back, so the caller's one never reaches the provider.
    const QString razaoInter = inf.RazaoInter;
    inf = aInfConsultaNFSe;
    inf.RazaoInter = razaoInter;
    ConsultarNFSe();
}

void TFiscalNFSeX::ObterDANFSE(const QString& aChave) {
    // Checked before NovaConsulta, so that without a provider the previous request and response
    // are not cleared; the check in ConsultarNFSe would come too late for that.
    ExigirProvedor();
    // Asks for a PDF by key and fills only the first number field, unlike ConsultarNFSePorChave,
    // which fills both.
    NovaConsulta(TtpConsulta::tcPorNumero, TtpRetorno::trPDF).NumeroIniNFSe = aChave;
    ConsultarNFSe();
}

// Common last step of the queries. The provider is given no arguments, so the request must already
// be complete in m_webService.
void TFiscalNFSeX::ConsultarNFSe() {
    ExigirProvedor();
    // A local reference: the provider must outlive its own query even if the query re-selects one.
    std::shared_ptr<IFiscalNFSeXProvider> provider = m_provider;
    provider->ConsultaNFSe();
}

QString TFiscalNFSeX::NumIDNFSe(const TNFSe& nota) const {
    // GetNumID is not const, hence the cast; its body only reads the note and the configuration.
    return const_cast<TFiscalNFSeX*>(this)->GetNumID(&nota);
}

QString TFiscalNFSeX::NomeArquivoNFSe(const TNFSe& nota) const {
    auto* eu = const_cast<TFiscalNFSeX*>(this);
    // In short mode the name comes from the owner interface's default.
    if (!eu->Configuracoes().Arquivos().NomeLongoNFSe)
        return IFiscalNFSeXDono::NomeArquivoNFSe(nota);
    // The long identifier holds the number alone: two series of one number are told apart here.
    const QString serie = nota.Numero.isEmpty() ? nota.IdentificacaoRps.Serie : nota.SeriePrestacao;
    // The series follows the same choice as in GetNumID, the RPS one when the note has no number
    // yet; both places must change together. Series "A" appends "_A", and an empty series appends
    // nothing.
    const QString longo = eu->GetNumID(&nota);
    return serie.isEmpty() ? longo : longo + u'_' + serie;
}

QString TFiscalNFSeX::GetNumID(const TNFSe* ANFSe) {
    if (!ANFSe)
        throw EFiscalNFSeException(QStringLiteral("Não foi informado o objeto TNFSe para gerar a chave!"));
    QString numero = ANFSe->Numero;
    QString serie = ANFSe->SeriePrestacao;
    // Before the municipality assigns a number, the note is identified by its RPS. Number and
    // series are replaced as a pair, so a note number is never joined to an RPS series.
    if (numero.isEmpty()) {
        numero = ANFSe->IdentificacaoRps.Numero;
        serie = ANFSe->IdentificacaoRps.Serie;
    }
    // The short form is plain concatenation: number "123" and series "A" give "123A".
    if (!Configuracoes().Arquivos().NomeLongoNFSe)
        return numero + serie;

    // MontarNumID inserts the taxpayer text unchanged, so punctuation is removed first:
    // "12.345.678/0001-00" becomes "12345678000100".
    QString digitos;
    for (QChar c : ANFSe->Prestador.IdentificacaoPrestador.CpfCnpj)
        if (c >= u'0' && c <= u'9')
            digitos += c;
    // A number that is not an integer text, such as "12-B", counts as 0 instead of raising and
    // gives fifteen zeros at the end.
    const std::int64_t n = lerInt64(numero).value_or(0);
    return MontarNumID(Configuracoes().WebServices().UFCodigo(), digitos, 56, ANFSe->DataEmissao, n);
}

void TFiscalNFSeX::SetStatus(TStatusFiscalNFSe stNewStatus) {
    if (stNewStatus == m_status)
        return;
    // Stored before the callback, so a handler sees the new status; if it sets that status again,
    // the check above ends the call without a second notification.
    m_status = stNewStatus;
    if (OnStatusChange)
        OnStatusChange();
}

} // namespace nfse
