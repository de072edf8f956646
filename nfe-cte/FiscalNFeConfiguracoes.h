/*
 * Adds the NF-e's own settings to the shared configuration sections: a general section that starts
 * as model NF-e at layout 4.00, a files section with the choices for saving distributed documents,
 * and the configuration that joins the two and names the table its services are read from.
 */
#pragma once

#include "FiscalDocumentoConfiguracoes.h"
#include "pcnConversaoNFe.h"

class TGeralConfNFe : public TGeralConfDocumento<TpcnModeloDF, TpcnVersaoDF, ModeloDFParaTexto> {
public:
    explicit TGeralConfNFe(TConfiguracoes& dono)
        : TGeralConfDocumento(dono, TpcnModeloDF::moNFe, TpcnVersaoDF::ve400) {}

    bool AtualizarXMLCancelado = false;
    TpcnVersaoQrCode VersaoQRCode = TpcnVersaoQrCode::veqr200;
    bool CamposFatObrigatorios = true;
};

class TArquivosConfNFe : public TArquivosConfDocumento {
public:
    explicit TArquivosConfNFe(TConfiguracoes& dono)
        : TArquivosConfDocumento(dono) {}

    // File distributed documents under their issue date instead of today.
    bool EmissaoPathNFe = false;
    // Also save the distributed events.
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    QString PathNFe;
};

class TConfiguracoesNFe : public TConfiguracoesDocumento<TGeralConfNFe, TArquivosConfNFe> {
public:
    TConfiguracoesNFe()
        : TConfiguracoesDocumento(QStringLiteral("FiscalNFeServicos")) {}
};
