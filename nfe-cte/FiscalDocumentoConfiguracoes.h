#pragma once

// The configuration sections the NF-e and CT-e components share: the document model and layout
// version of the general section, the event folder of the files section, and the configuration that
// puts them together under its services table.

#include "FiscalDFeConfiguracoes.h"

#include <QDateTime>
#include <QString>

#include <memory>

// A general section with the kind's document model (its code kept in step) and layout version.
template <class Modelo, class Versao, QString (*ModeloParaTexto)(Modelo)>
class TGeralConfDocumento : public TGeralConf {
public:
    Modelo ModeloDF() const { return m_modelo; }
    void SetModeloDF(Modelo value) { m_modelo = value; }
    int ModeloDFCodigo() const { return ModeloParaTexto(m_modelo).toInt(); }
    Versao VersaoDF;

protected:
    TGeralConfDocumento(TConfiguracoes& dono, Modelo modelo, Versao versao)
        : TGeralConf(dono)
        , VersaoDF(versao)
        , m_modelo(modelo) {}

private:
    Modelo m_modelo;
};

// A files section with the folder of the sent events' files.
class TArquivosConfDocumento : public TArquivosConf {
public:
    bool NormatizarMunicipios = false;
    QString PathInu;
    QString PathEvento;
    QString PathArquivoMunicipios;

    // The folder of an event's files, created when missing.
    QString GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                          const QDateTime& Data);

protected:
    explicit TArquivosConfDocumento(TConfiguracoes& dono)
        : TArquivosConf(dono) {}
};

// A configuration with the kind's sections, reading its services table.
template <class SecaoGeral, class SecaoArquivos>
class TConfiguracoesDocumento : public TConfiguracoes {
public:
    SecaoGeral& Geral() { return static_cast<SecaoGeral&>(TConfiguracoes::Geral()); }
    SecaoArquivos& Arquivos() { return static_cast<SecaoArquivos&>(TConfiguracoes::Arquivos()); }

protected:
    explicit TConfiguracoesDocumento(const QString& tabelaDeServicos)
        : TConfiguracoes([](TConfiguracoes& c) { return std::make_unique<SecaoGeral>(c); },
                         [](TConfiguracoes& c) { return std::make_unique<SecaoArquivos>(c); }) {
        WebServices().ResourceName = tabelaDeServicos;
    }
};
