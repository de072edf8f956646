#pragma once

#include "Betha.LerXml.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv2.h"
#include "FiscalNFSeXWebservice.h"

#include <QSet>
#include <QStringList>

#include <memory>

class TFiscalDFe;

namespace nfse {

// Betha, layout 1.00: the ABRASF 1.00 query, unsigned, re-rooted as ns3:ConsultarNfseEnvio in the
// Betha namespace with its children in no namespace, as the service reads it.
class TFiscalNFSeProviderBetha : public TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
};

// The message itself is the SOAP body, with an empty action and the client certificate; the
// header record is never sent.
class TFiscalNFSeXWebserviceBetha : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;

protected:
    QString TratarXmlRetornado(const QByteArray& aXML) override;
};

// Betha, layout 2.02: the ABRASF 2.02 messages in the Betha namespace, unsigned, sent without a
// client certificate. A period is asked as the services-rendered query with its dates, page after
// page while the answer names a next page (and each page brings new notes, up to the limit of pages
// per query); the number range as the range query.
class TFiscalNFSeProviderBetha202 : public TFiscalNFSeProviderABRASFv2 {
public:
    using TFiscalNFSeProviderABRASFv2::TFiscalNFSeProviderABRASFv2;

    void ConsultaNFSe() override;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
    void LerRetornoConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response) override;

private:
    // One answer holding the notes of every page received, then `mensagens`.
    QString RespostaDasPaginas(const QString& mensagens) const;
    // The notes of the pages already received while the next one is asked for, each once.
    QStringList FNotasDasPaginas;
    QSet<QString> FNotasRecebidas;
    int FProximaPagina = 0;
    int FPaginasRecebidas = 0;
    // Why the pages stopped while the service still announced one; empty when they ended.
    QString FFimDasPaginas;
};

// The header record and the message travel escaped in nfseCabecMsg and nfseDadosMsg of the tns:
// operation, with the operation's action; the answer comes escaped inside `return`.
class TFiscalNFSeXWebserviceBetha202 : public TFiscalNFSeXWebserviceSoap11 {
public:
    TFiscalNFSeXWebserviceBetha202(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL, int pagina);

    QByteArray ConsultarNFSePorFaixa(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ConsultarNFSeServicoPrestado(const QString& ACabecalho, const QString& AMSG) override;
    // The pages after the first keep their own exchange files.
    QString PrefixoArquivo() override;

protected:
    QString TratarXmlRetornado(const QByteArray& aXML) override;

private:
    QByteArray Enviar(const char* operacao, const char* acao, const char* resposta, const QString& ACabecalho,
                      const QString& AMSG);
    int FPagina;
};

// The factory's constructors, one per layout.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBetha(TFiscalDFe* dono);
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBetha202(TFiscalDFe* dono);

} // namespace nfse
