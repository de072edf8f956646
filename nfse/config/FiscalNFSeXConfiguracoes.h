#pragma once

#include "FiscalDFeConfiguracoes.h"
#include "FiscalNFSeXConfigProvider.h"
#include "FiscalNFSeXConversao.h"
#include "FiscalNFSeXWebservices.h"
#include "IniFile.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace nfse {

class IFiscalNFSeXProvider;
class TNotasFiscais;
class TNFSe;

// What the configuration needs of the NFS-e component that owns it: the municipality table loaded
// into WebServices().Params, and the choice of the provider for the municipality just read.
class IFiscalNFSeXDono {
public:
    virtual ~IFiscalNFSeXDono() = default;
    // Reads the table once; later calls reuse it.
    virtual void LerCidades() = 0;
    // Releases the provider held and asks the factory for one matching Provedor and Versao; when the
    // factory has none, the component holds none.
    virtual void SetProvider() = 0;
    // The general parameters of the provider held; null when there is none.
    virtual const TConfigGeral* ConfigGeralDoProvedor() const = 0;
    // The holder of the operations' responses, for the component's whole life.
    virtual FiscalNFSeXWebservices::TWebServices& WebServicesNFSe() = 0;
    // What the provider's operations report as they go; an owner may ignore it.
    virtual void SetStatus(TStatusFiscalNFSe) {}
    // The provider held, for the notes that read their XML through it; null when none.
    virtual std::shared_ptr<IFiscalNFSeXProvider> ProvedorNFSe() const { return nullptr; }
    // The notes an answer fills; an owner without a list receives no notes.
    virtual TNotasFiscais* NotasFiscaisNFSe() { return nullptr; }
    // The name older installations gave a note's file: its number and series run together, else
    // its RPS number and series. It may stand for two notes (1 of series "23", 123 of none).
    virtual QString NumIDNFSe(const TNFSe& nota) const;
    // The note's own name in file names: its number (the RPS number when it has none), then "_" and
    // the series when there is one. Numbers are digits and series have no "_", so no two notes
    // share it; a note without series keeps the name older installations gave it.
    virtual QString NomeArquivoNFSe(const TNFSe& nota) const;
};

struct TDadosEmitente {
    QString NomeFantasia, InscricaoEstadual, Endereco, Numero, CEP, Bairro, Complemento, Municipio, UF,
        CodigoMunicipio, Telefone, Email;
};

struct TEmitenteConfNFSe {
    QString CNPJ, InscMun, RazSocial, WSUser, WSSenha, WSFraseSecr, WSChaveAcesso, WSChaveAutoriz;
    TDadosEmitente DadosEmitente;
};

class TGeralConfNFSe : public TGeralConf {
public:
    explicit TGeralConfNFSe(TConfiguracoes& dono)
        : TGeralConf(dono) {}

    int CodigoMunicipio() const { return m_codigoMunicipio; }
    // A code other than 0 looks the municipality up and has the component select its provider.
    void SetCodigoMunicipio(int valor);
    // Raises EFiscalDFeException for a municipality without a provider or not in the table.
    void LerParamsMunicipio();

    TnfseProvedor Provedor = TnfseProvedor::proNenhum;
    TVersaoNFSe Versao = TVersaoNFSe::ve100;
    const QString& xProvedor() const { return m_xProvedor; }
    const QString& xMunicipio() const { return m_xMunicipio; }
    const QString& xUF() const { return m_xUF; }
    QString CNPJPrefeitura;
    bool ConsultaLoteAposEnvio = true;
    bool ConsultaAposCancelar = true;
    TEmitenteConfNFSe Emitente;
    bool MontarPathSchema = true;
    TLayout Layout() const { return m_layout; }
    TLayoutNFSe LayoutNFSe = TLayoutNFSe::lnfsProvedor;
    TAssinaturas Assinaturas = TAssinaturas::taConfigProvedor;

private:
    IniFile m_ini = IniFile::fromData(QByteArray());
    int m_codigoMunicipio = 0;
    QString m_xProvedor, m_xMunicipio, m_xUF;
    TLayout m_layout = TLayout::loABRASF;
};

class TArquivosConfNFSe : public TArquivosConf {
public:
    explicit TArquivosConfNFSe(TConfiguracoes& dono)
        : TArquivosConf(dono) {}

    bool EmissaoPathNFSe = false;
    bool TabServicosExt = false;
    bool NomeLongoNFSe = false;
    QString PathGer, PathRPS, PathNFSe, PathCan;

    // The folder for an issuer's NFS-e files, created when missing.
    QString GetPathNFSe(const QDateTime& Data = QDateTime(), const QString& CNPJ = QString(),
                        const QString& IE = QString());
};

class TConfiguracoesNFSe : public TConfiguracoes {
public:
    TConfiguracoesNFSe();

    TGeralConfNFSe& Geral() { return static_cast<TGeralConfNFSe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFSe& Arquivos() { return static_cast<TArquivosConfNFSe&>(TConfiguracoes::Arquivos()); }
    // The section of the settings file these settings are kept under.
    QString SecaoIni = QStringLiteral("NFSe");
};

} // namespace nfse
