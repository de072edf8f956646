#pragma once

#include "FiscalDFeConfiguracoes.h"
#include "pcnConversaoNFe.h"

class TGeralConfNFe : public TGeralConf {
public:
    explicit TGeralConfNFe(TConfiguracoes& dono)
        : TGeralConf(dono) {}

    TpcnModeloDF ModeloDF() const { return m_modelo; }
    void SetModeloDF(TpcnModeloDF value) { m_modelo = value; }
    int ModeloDFCodigo() const { return ModeloDFParaTexto(m_modelo).toInt(); }
    TpcnVersaoDF VersaoDF = TpcnVersaoDF::ve400;
    bool AtualizarXMLCancelado = false;
    TpcnVersaoQrCode VersaoQRCode = TpcnVersaoQrCode::veqr200;
    bool CamposFatObrigatorios = true;

private:
    TpcnModeloDF m_modelo = TpcnModeloDF::moNFe;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    explicit TArquivosConfNFe(TConfiguracoes& dono)
        : TArquivosConf(dono) {}

    // File distributed documents under their issue date instead of today.
    bool EmissaoPathNFe = false;
    // Also save the distributed events.
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    QString PathNFe;
    QString PathInu;
    QString PathEvento;

    // The folder of an event's files, created when missing.
    QString GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                          const QDateTime& Data);
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    TConfiguracoesNFe();
    TGeralConfNFe& Geral() { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFe& Arquivos() { return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos()); }
};
