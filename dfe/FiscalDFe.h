#pragma once

#include "FiscalDFeConfiguracoes.h"
#include "IniFile.h"
#include "SaveFile.h"
#include "TDFeSSL.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The base of every fiscal-document component: owns its configuration, its certificate/signature
// /HTTPS facade, the services table of addresses and the schema-file list, and offers the look-ups,
// the writing of XML files and the one way the fiscal layers raise errors.
class TFiscalDFe {
public:
    // A document kind passes its own configuration; none gives the plain one. Its constructor must
    // also set SSL().NameSpaceURI from its GetNameSpaceURI.
    explicit TFiscalDFe(std::unique_ptr<TConfiguracoes> configuracoes = nullptr);
    virtual ~TFiscalDFe();
    TFiscalDFe(const TFiscalDFe&) = delete;
    TFiscalDFe& operator=(const TFiscalDFe&) = delete;

    TDFeSSL& SSL() { return *FSSL; }
    TConfiguracoes& Configuracoes() { return *FPConfiguracoes; }

    std::function<void()> OnStatusChange;
    // Receives each log line; setting `tratado` keeps an error from being raised.
    std::function<void(const QString& msg, bool& tratado)> OnGerarLog;

    virtual void CarregarIniServicos(bool ApenasSeNaoCarregado = true);
    virtual QString NomeSchemaDoServico(const QString& NomeServico) const;
    virtual QString VersaoDoNomeSchema(const QString& NomeArquivo) const;
    virtual QString VersaoSchemaParaTexto(double Versao) const;
    virtual double TextoParaVersaoSchema(const QString& Texto) const;
    // Full path of the best schema file for the name and version (0 in Versao: none chosen).
    virtual QString LocalizarArquivoSchema(const QString& NomeSchema, double& Versao);
    virtual QString GetNomeModeloDFe() const { return QString(); }
    virtual QString GetNameSpaceURI() const { return QString(); }
    virtual double LerVersaoDeParams(const QString& ModeloDFe, const QString& UF,
                                     TpcnTipoAmbiente TipoAmbiente, const QString& NomeServico,
                                     double VersaoBase);
    virtual QString LerURLDeParams(const QString& ModeloDFe, const QString& UF, TpcnTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double VersaoBase);

    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TpcnTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL);
    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TpcnTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL, QString& Servico,
                            QString& SoapAction);
    void LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao,
                                 QString& URL);
    void LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao, QString& Valor);

    bool Gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath = QString(),
                bool ConteudoEhUTF8 = true);
    // When the documents Gravar writes reach the disk: at once, or at the next sincronizar() of a
    // caller that syncs its batch before it records it.
    Sincronia SincroniaDosDocumentos = Sincronia::Imediata;
    // As Gravar, for files that record one exchange each: a file already of that name (an exchange
    // in the same second) is kept, and this one takes the first free name beside it. Returns the path
    // written; empty when a log handler took the failure. These copies are for diagnosis only: they
    // reach the disk with the next sync of anything else, never with one of their own.
    QString GravarSemSobrescrever(const QString& NomeArquivo, const QString& ConteudoXML);
    void FazerLog(const QString& Msg, bool& Tratado);
    // Raises EFiscalDFeException with Msg (and CR LF and the cause's message); returns only when a
    // log handler took the error.
    void GerarException(const QString& Msg, const std::exception* E = nullptr);

protected:
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    std::unique_ptr<TDFeSSL> FSSL;
    QStringList FListaDeSchemas;
    QString FPathSchemas;
    std::optional<IniFile> FPIniParams;
    bool FPIniParamsCarregado = false;
    QString FPSeparadorVersaoSchema = QStringLiteral("_v");

private:
    QString gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                   bool substituir);
};
