/*
 * Gives the shared configuration templates their CT-e types, starting values and filing options.
 */
#pragma once

#include "FiscalDocumentoConfiguracoes.h"
#include "pcteConversaoCTe.h"

class TGeralConfCTe : public TGeralConfDocumento<TModeloCTe, TVersaoCTe, ModeloCTeParaTexto> {
public:
    // The starting version, ve300, also feeds the services-table lookups, which read VersaoDF.
    explicit TGeralConfCTe(TConfiguracoes& dono)
        : TGeralConfDocumento(dono, TModeloCTe::moCTe, TVersaoCTe::ve300) {}
};

class TArquivosConfCTe : public TArquivosConfDocumento {
public:
    explicit TArquivosConfCTe(TConfiguracoes& dono)
        : TArquivosConfDocumento(dono) {}

    // File distributed documents under their issue date instead of today.
    bool EmissaoPathCTe = false;
    bool SalvarApenasCTeProcessados = false;
    QString PathCTe;
};

// TFiscalDocumento creates this type and casts its base configuration back with an unchecked
// static_cast, so the component must hold no other.
class TConfiguracoesCTe : public TConfiguracoesDocumento<TGeralConfCTe, TArquivosConfCTe> {
public:
    TConfiguracoesCTe()
        : TConfiguracoesDocumento(QStringLiteral("FiscalCTeServicos")) {}
};
