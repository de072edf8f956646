#pragma once

#include "ContextoConsulta.h"
#include "DistribuicaoDFe.h"
#include "LinhasConsulta.h"
#include "ManifestacaoDownload.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The CT-e kind of the distribution pass: no lock of its own, the last documents read again at every
// start, and the branches that file transport documents and their events.
class DistribuicaoCTe : public TipoDistribuicao {
public:
    DistribuicaoCTe(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao, LinhasConsulta& linhas,
                    ManifestacaoDownload& manifestacao);

    bool pedir(int cUF, const QString& cnpj, const QString& ultNSU) override;
    TRetDistDFeInt& retorno() override;
    // Ends the pass; a 656 only says there is nothing for the company.
    bool pedidoRecusado(const std::exception& e) override;
    // Rethrows: the run logs it.
    void loteFalhou(const std::exception& e) override;
    void novoLote(int total) override;
    Desfecho ramo(const TdocZipCollectionItem& item) override;

private:
    // What both branches do first with an item's key and date: an outcome when the item ends
    // there, none when it is to be filed.
    std::optional<Desfecho> entradaCTe(const TdocZipCollectionItem& item, const QString& chave,
                                       const QDateTime& data, bool evento);
    Desfecho ramoDocumentoCTe(const TdocZipCollectionItem& item);
    Desfecho ramoEventoCTe(const TdocZipCollectionItem& item);

    ContextoConsulta& m_ctx;
    TDistribuicaoDFe& m_distribuicao;
    LinhasConsulta& m_linhas;
    ManifestacaoDownload& m_manifestacao;
};
