#pragma once

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXNotasFiscais.h"
#include "FiscalNFSeXWebservices.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace nfse {

class IFiscalNFSeXProvider;
class TNFSe;

// The long identifier of a note: UF code (2 digits), emission "yyMM", the CPF or CNPJ digits as
// given, the model (2 digits) and the number (15 digits). Numbers are zero-padded to their width;
// a longer one keeps its first digits.
QString MontarNumID(int cUF, const QString& CpfCnpj, int Modelo, const QDateTime& Emissao,
                    std::int64_t Numero);

// The NFS-e component: the configuration, the responses of the operations and the provider that
// speaks the web service of the configured municipality. Used by one thread at a time.
class TFiscalNFSeX : public TFiscalDFe, public IFiscalNFSeXDono {
public:
    TFiscalNFSeX();
    ~TFiscalNFSeX() override;

    TConfiguracoesNFSe& Configuracoes() {
        return static_cast<TConfiguracoesNFSe&>(TFiscalDFe::Configuracoes());
    }
    FiscalNFSeXWebservices::TWebServices& WebService() { return *m_webService; }
    // Null until a municipality is set, and when no class serves its provider and version.
    const std::shared_ptr<IFiscalNFSeXProvider>& Provider() const { return m_provider; }
    TStatusFiscalNFSe Status() const { return m_status; }

    QString GetNomeModeloDFe() const override { return QStringLiteral("NFSe"); }
    QString GetNameSpaceURI() const override { return QString(); }

    // IFiscalNFSeXDono
    void LerCidades() override;
    void SetProvider() override;
    const TConfigGeral* ConfigGeralDoProvedor() const override;
    FiscalNFSeXWebservices::TWebServices& WebServicesNFSe() override { return *m_webService; }
    std::shared_ptr<IFiscalNFSeXProvider> ProvedorNFSe() const override { return m_provider; }
    TNotasFiscais* NotasFiscaisNFSe() override { return m_notas.get(); }
    QString NumIDNFSe(const TNFSe& nota) const override;
    // With long names, GetNumID's long form, then "_" and the series when there is one.
    QString NomeArquivoNFSe(const TNFSe& nota) const override;

    // The notes of the last answer read; the caller may empty it before a query.
    TNotasFiscais& NotasFiscais() { return *m_notas; }

    void ConsultarNFSePorNumero(const QString& aNumero, int aPagina);
    void ConsultarNFSePorFaixa(const QString& aNumeroInicial, const QString& aNumeroFinal, int aPagina);
    void ConsultarNFSePorPeriodo(const QDateTime& aDataInicial, const QDateTime& aDataFinal, int aPagina,
                                 const QString& aNumeroLote, TtpPeriodo aTipoPeriodo);
    void ConsultarNFSePorChave(const QString& aChave);
    void ConsultarNFSeServicoPrestadoPorNumero(const QString& aNumero, int aPagina,
                                               const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                               TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoPrestadoPorPeriodo(const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                                int aPagina, TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoPrestadoPorTomador(const QString& aCNPJ, const QString& aInscMun, int aPagina,
                                                const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                                TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoPrestadoPorIntermediario(const QString& aCNPJ, const QString& aInscMun,
                                                      int aPagina, const QDateTime& aDataInicial,
                                                      const QDateTime& aDataFinal, TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoTomadoPorNumero(const QString& aNumero, int aPagina,
                                             const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                             TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoTomadoPorPeriodo(const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                              int aPagina, TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoTomadoPorPrestador(const QString& aCNPJ, const QString& aInscMun, int aPagina,
                                                const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                                TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoTomadoPorTomador(const QString& aCNPJ, const QString& aInscMun, int aPagina,
                                              const QDateTime& aDataInicial, const QDateTime& aDataFinal,
                                              TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeServicoTomadoPorIntermediario(const QString& aCNPJ, const QString& aInscMun,
                                                    int aPagina, const QDateTime& aDataInicial,
                                                    const QDateTime& aDataFinal, TtpPeriodo aTipoPeriodo);
    void ConsultarNFSeGenerico(const TInfConsultaNFSe& aInfConsultaNFSe);
    void ObterDANFSE(const QString& aChave);
    // Runs the query with the record as it stands; raises EFiscalNFSeException without a provider.
    void ConsultarNFSe();

    // The note's number and series run together, or with long names its long identifier, as
    // older versions named its file; raises EFiscalNFSeException without a note.
    QString GetNumID(const TNFSe* ANFSe);
    void SetStatus(TStatusFiscalNFSe stNewStatus) override;

private:
    // Clears the query response and gives its fresh record the operation's kind and return form.
    TInfConsultaNFSe& NovaConsulta(TtpConsulta tpConsulta, TtpRetorno tpRetorno = TtpRetorno::trXml);
    void ExigirProvedor() const;

    std::unique_ptr<TNotasFiscais> m_notas;
    std::unique_ptr<FiscalNFSeXWebservices::TWebServices> m_webService;
    std::shared_ptr<IFiscalNFSeXProvider> m_provider;
    TStatusFiscalNFSe m_status = TStatusFiscalNFSe::stNFSeIdle;
};

} // namespace nfse
