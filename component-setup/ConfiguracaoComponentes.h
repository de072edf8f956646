#pragma once

#include "Exception.h"
#include "FiscalCTe.h"
#include "FiscalNFe.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QString>

// The set-up of an NF-e or CT-e component for the active company, written once for the two windows
// that send through one: the consultation run (which logs a failure and goes on) and the management
// window (which answers a code and tells the user).
namespace ConfiguracaoComponentes {

// Where the set-up takes what is not in the company's rows.
struct Origem {
    TRestServerConfig servidor;
    // Where the company folders go, and the first place the schemas are looked for.
    QString pastaDados;
    // The program's folder, where the build and the installation put the schemas.
    QString pastaPrograma;
    // The key the company registration enciphers the certificate password with.
    QString chaveSenhaCertificado;
    // Extra CA file of the fiscal services, and the folder standing for the certificate store.
    QString arquivoCA;
    QString pastaCertificados;
    // The services table of the fiscal components; empty: the built-in one.
    QString arquivoServicos;
    // The PKCS#11 module of the installation's tokens and cards; empty: none.
    QString moduloPKCS11;
};

// The management window's answers.
enum Codigo {
    Pronto = 0,
    SemConfiguracao = 1,
    SemSchema = 2,
    CertificadoIlegivel = 3,
    SemSenha = 4,
};

// Why a set-up stopped: the text the consultation logs and the code the management window answers
// (Pronto for the failures it has no code for, which reach its caller as they are).
class EFalhaConfiguracao : public Exception {
public:
    explicit EFalhaConfiguracao(const QString& mensagem, Codigo codigo = Pronto)
        : Exception(mensagem)
        , m_codigo(codigo) {}
    Codigo codigo() const { return m_codigo; }

private:
    Codigo m_codigo;
};

// Which window sets up: only the consultation decides whether the components keep their files.
enum class Janela { Consulta, Gerenciar };

// The schema folder "Schemas/<nome>" of the data folder, else of the program's; empty when neither.
QString pastaSchemas(const Origem& origem, const QString& nome);

// The company's folder in the data folder: the CNPJ's digits. Throws EFalhaConfiguracao for a CNPJ
// that cannot name one.
QString pastaEmpresa(const Origem& origem, const QString& cnpj);

// The certificate of the company row (`configEmpresa`): from the store by its serial, or the PFX
// stored on the server (read into `dadosEmpresa`), opened at once. Throws EFalhaConfiguracao, or
// the component's own exception when it refuses a library.
void configurarCertificado(TConfiguracoes& c, const Origem& origem, const TDadosBasico& dados,
                           const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa);

// Everything after the company row was read (`configEmpresa`, one row): folders, environment,
// versions, time-outs, TLS and certificate. Throws EFalhaConfiguracao, or the component's own
// exception when it refuses a setting.
void prepararNFe(TFiscalNFe& NFe, const Origem& origem, const TDadosBasico& dados,
                 const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa, Janela janela);
void prepararCTe(TFiscalCTe& CTe, const Origem& origem, const TDadosBasico& dados,
                 const TFDMemTable& configEmpresa, TFDMemTable& dadosEmpresa, Janela janela);

// The management window's set-up, with the company row its own read gave (empty when the read
// failed): 0 ready, 1 no configuration, 2 no schema folder, 3 the stored certificate cannot be
// used, 4 no certificate password. A refusal by the component itself raises.
int configurarNFe(TFiscalNFe& NFe, const Origem& origem, const TDadosBasico& dados,
                  const TFDMemTable& configEmpresa);
int configurarCTe(TFiscalCTe& CTe, const Origem& origem, const TDadosBasico& dados,
                  const TFDMemTable& configEmpresa);

} // namespace ConfiguracaoComponentes
