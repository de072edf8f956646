#pragma once

#include "FiscalDFeConfiguracoes.h"
#include "pcteConversaoCTe.h"

class TGeralConfCTe : public TGeralConf {
public:
    explicit TGeralConfCTe(TConfiguracoes& dono)
        : TGeralConf(dono) {}

    TModeloCTe ModeloDF() const { return m_modelo; }
    void SetModeloDF(TModeloCTe value) { m_modelo = value; }
    int ModeloDFCodigo() const { return ModeloCTeParaTexto(m_modelo).toInt(); }
    TVersaoCTe VersaoDF = TVersaoCTe::ve300;

private:
    TModeloCTe m_modelo = TModeloCTe::moCTe;
};

class TArquivosConfCTe : public TArquivosConf {
public:
    explicit TArquivosConfCTe(TConfiguracoes& dono)
        : TArquivosConf(dono) {}

    // File distributed documents under their issue date instead of today.
    bool EmissaoPathCTe = false;
    bool SalvarApenasCTeProcessados = false;
    bool NormatizarMunicipios = false;
    QString PathCTe;
    QString PathInu;
    QString PathEvento;
    QString PathArquivoMunicipios;

    // The folder of an event's files, created when missing.
    QString GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                          const QDateTime& Data);
};

class TConfiguracoesCTe : public TConfiguracoes {
public:
    TConfiguracoesCTe();
    TGeralConfCTe& Geral() { return static_cast<TGeralConfCTe&>(TConfiguracoes::Geral()); }
    TArquivosConfCTe& Arquivos() { return static_cast<TArquivosConfCTe&>(TConfiguracoes::Arquivos()); }
};
