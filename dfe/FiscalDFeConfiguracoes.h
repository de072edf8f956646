#pragma once

#include "FiscalDFeSSLTypes.h"
#include "SenhaEmbaralhada.h"
#include "pcnAuxiliar.h"
#include "pcnConversao.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TConfiguracoes;
class TFiscalDFe;
class TDFeSSL;

enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap, libWinCrypt, libCustom };

// A section of the configuration: reaches, through the configuration, the component and its
// certificate facade, so that settings mirror there at once. Without an owner, setters only store.
class TSecaoConf {
public:
    explicit TSecaoConf(TConfiguracoes& dono)
        : m_dono(dono) {}
    virtual ~TSecaoConf() = default;
    TSecaoConf(const TSecaoConf&) = delete;
    TSecaoConf& operator=(const TSecaoConf&) = delete;

protected:
    TDFeSSL* ssl() const;
    TFiscalDFe* componente() const;
    TConfiguracoes& m_dono;
};

class TGeralConf : public TSecaoConf {
public:
    explicit TGeralConf(TConfiguracoes& dono)
        : TSecaoConf(dono) {}

    TSSLLib SSLLib() const { return m_sslLib; }
    void SetSSLLib(TSSLLib value);
    TSSLCryptLib SSLCryptLib() const { return m_crypt; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return m_http; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return m_xmlSign; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);

    TpcnTipoEmissao FormaEmissao = TpcnTipoEmissao::teNormal;
    int FormaEmissaoCodigo() const;
    bool Salvar = true;
    bool ExibirErroSchema = true;
    // The stored template when it uses at least one of the writer's marks, else the default.
    QString FormatoAlerta() const;
    void SetFormatoAlerta(const QString& value) { m_formatoAlerta = value; }
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool ValidarDigest = true;

private:
    void recalcularSSLLib();

    TSSLLib m_sslLib = TSSLLib::libNone;
    TSSLCryptLib m_crypt = TSSLCryptLib::cryNone;
    TSSLHttpLib m_http = TSSLHttpLib::httpNone;
    TSSLXmlSignLib m_xmlSign = TSSLXmlSignLib::xsNone;
    bool m_calcSSLLib = true;
    QString m_formatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
};

class TWebServicesConf : public TSecaoConf {
public:
    explicit TWebServicesConf(TConfiguracoes& dono)
        : TSecaoConf(dono) {}

    QString ResourceName = QStringLiteral("FiscalServicos");
    bool Visualizar = false;
    const QString& UF() const { return m_uf; }
    // A text that is not one of the 27 states is ignored.
    void SetUF(const QString& value);
    int UFCodigo() const { return m_ufCodigo; }
    TpcnTipoAmbiente Ambiente = TpcnTipoAmbiente::taHomologacao;
    int AmbienteCodigo() const { return AmbienteParaTexto(Ambiente).toInt(); }
    QString ProxyHost() const { return m_proxyHost; }
    void SetProxyHost(const QString& value);
    QString ProxyPort() const { return m_proxyPort; }
    void SetProxyPort(const QString& value);
    QString ProxyUser() const { return m_proxyUser; }
    void SetProxyUser(const QString& value);
    QString ProxyPass() const { return m_proxyPass; }
    void SetProxyPass(const QString& value);
    unsigned AguardarConsultaRet = 0;
    int Tentativas() const { return m_tentativas; }
    void SetTentativas(int value) { m_tentativas = value > 0 ? value : 5; }
    unsigned IntervaloTentativas() const { return m_intervalo; }
    void SetIntervaloTentativas(unsigned value) { m_intervalo = std::max(value, 1000u); }
    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    QStringList Params;
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int value);
    bool TimeOutPorThread() const { return m_timeOutPorThread; }
    void SetTimeOutPorThread(bool value);
    QString QuebradeLinha = QStringLiteral("|");
    TTimeZoneConf TimeZoneConf;
    TSSLType SSLType() const { return m_sslType; }
    void SetSSLType(TSSLType value);
    // PEM file of CA certificates the services' servers are trusted by besides the system bundle
    // (the installation's ICP-Brasil roots); empty: the system bundle only.
    const QString& ArquivoCA() const { return m_arquivoCA; }
    void SetArquivoCA(const QString& value);

    // Fills Params with the services table: the INI file beside the program, else the built-in one.
    virtual void LerParams();
    virtual QByteArray LerParamsDoArquivoIni();
    virtual QByteArray LerParamsDoRecurso();

private:
    QString m_uf = QStringLiteral("SP");
    int m_ufCodigo = 35;
    QString m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPass;
    int m_tentativas = 5;
    unsigned m_intervalo = 1000;
    int m_timeOut = 5000;
    bool m_timeOutPorThread = false;
    TSSLType m_sslType = TSSLType::LT_TLSv1_2;
    QString m_arquivoCA;
};

class TCertificadosConf : public TSecaoConf {
public:
    explicit TCertificadosConf(TConfiguracoes& dono)
        : TSecaoConf(dono) {}

    const QString& URLPFX() const { return m_urlPFX; }
    void SetURLPFX(const QString& value);
    const QString& ArquivoPFX() const { return m_arquivoPFX; }
    void SetArquivoPFX(const QString& value);
    const QByteArray& DadosPFX() const { return m_dadosPFX; }
    void SetDadosPFX(const QByteArray& value);
    const QString& NumeroSerie() const { return m_numeroSerie; }
    void SetNumeroSerie(const QString& value);
    // The plain password; in memory it is kept scrambled.
    QString Senha() const;
    void SetSenha(const QString& value);
    bool VerificarValidade = true;
    // The folder of PFX files that stands for the certificate store; empty: "certificados" in the
    // program's folder.
    const QString& PastaCertificados() const { return m_pastaCertificados; }
    void SetPastaCertificados(const QString& value);
    // The PKCS#11 module of the installation's tokens and cards, where the store looks for a serial
    // not in the folder; empty: none.
    const QString& ModuloPKCS11() const { return m_moduloPKCS11; }
    void SetModuloPKCS11(const QString& value);

private:
    QString m_urlPFX;
    QString m_arquivoPFX;
    QByteArray m_dadosPFX;
    QString m_numeroSerie;
    SenhaEmbaralhada m_senha;
    QString m_pastaCertificados;
    QString m_moduloPKCS11;
};

enum class TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

struct TDownloadConf {
    QString PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConf : public TSecaoConf {
public:
    explicit TArquivosConf(TConfiguracoes& dono)
        : TSecaoConf(dono) {}

    // The program's data folder, under which the empty folders below default; empty: the program's
    // own folder. The caller sets it from the installation before the first read of a folder.
    const QString& PastaDados() const { return m_pastaDados; }
    void SetPastaDados(const QString& value) { m_pastaDados = value; }
    // Folders end with a separator; empty ones default under the program's data folder.
    QString PathSalvar();
    void SetPathSalvar(const QString& value) { m_pathSalvar = value; }
    QString PathSchemas();
    void SetPathSchemas(const QString& value) { m_pathSchemas = value; }
    // Fixed by its first read (the component reads it when created).
    QString IniServicos();
    void SetIniServicos(const QString& value) { m_iniServicos = value; }
    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    bool SepararPorAno = false;
    bool SepararPorMes() const { return m_porMes; }
    void SetSepararPorMes(bool value);
    bool SepararPorDia() const { return m_porDia; }
    void SetSepararPorDia(bool value);
    std::vector<TTagOrdenacaoPath> OrdenacaoPath;
    TDownloadConf DownloadDFe;

    // The storage folder for these parts, created when missing.
    virtual QString GetPath(const QString& aPath, const QString& aLiteral, const QString& CNPJ,
                            const QString& IE, const QDateTime& Data, const QString& ModeloDescr = QString());
    QString GetPathDownload(const QString& xNome, const QString& CNPJ, const QString& IE,
                            const QDateTime& Data);
    QString GetPathDownloadEvento(TpcnTpEvento tipoEvento, const QString& xNome, const QString& CNPJ,
                                  const QString& IE, const QDateTime& Data);

private:
    QString baseDownload(const QString& xNome);
    QString m_pathSalvar;
    QString m_pathSchemas;
    QString m_iniServicos;
    QString m_pastaDados;
    bool m_porMes = false;
    bool m_porDia = false;
};

class TRespTecConf : public TSecaoConf {
public:
    explicit TRespTecConf(TConfiguracoes& dono)
        : TSecaoConf(dono) {}
    int IdCSRT = 0;
    QString CSRT;
};

// The configuration of a fiscal-document component. Document kinds pass their own Geral and
// Arquivos sections through the factory functions.
class TConfiguracoes {
public:
    using FabricaGeral = std::function<std::unique_ptr<TGeralConf>(TConfiguracoes&)>;
    using FabricaArquivos = std::function<std::unique_ptr<TArquivosConf>(TConfiguracoes&)>;

    explicit TConfiguracoes(const FabricaGeral& geral = nullptr, const FabricaArquivos& arquivos = nullptr);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    TGeralConf& Geral() { return *m_geral; }
    TWebServicesConf& WebServices() { return *m_webServices; }
    TCertificadosConf& Certificados() { return *m_certificados; }
    TArquivosConf& Arquivos() { return *m_arquivos; }
    TRespTecConf& RespTec() { return *m_respTec; }

    TFiscalDFe* Owner() const { return m_owner; }
    void SetOwner(TFiscalDFe* owner) { m_owner = owner; }

private:
    TFiscalDFe* m_owner = nullptr;
    std::unique_ptr<TGeralConf> m_geral;
    std::unique_ptr<TWebServicesConf> m_webServices;
    std::unique_ptr<TCertificadosConf> m_certificados;
    std::unique_ptr<TArquivosConf> m_arquivos;
    std::unique_ptr<TRespTecConf> m_respTec;
};
