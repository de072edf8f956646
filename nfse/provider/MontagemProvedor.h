#pragma once

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXWebservices.h"
#include "FiscalText.h"

#include <QString>

// The small pieces every provider builds its messages and answers from.
namespace nfse {

inline void adicionarErro(TNFSeWebserviceResponse& r, const QString& codigo, const QString& descricao) {
    TNFSeEventoCollectionItem& e = r.Erros().New();
    e.Codigo = codigo;
    e.Descricao = descricao;
}

inline QString elemento(const QString& nome, const QString& conteudo) {
    return u'<' + nome + u'>' + conteudo + QStringLiteral("</") + nome + u'>';
}

// The namespace declaration of a message element: default when the prefix is empty.
inline QString declaracao(const QString& prefixo, const QString& ns) {
    return (prefixo.isEmpty() ? QStringLiteral(" xmlns=\"")
                              : QStringLiteral(" xmlns:") + prefixo + QStringLiteral("=\"")) +
           fiscaltext::escapeXml(ns) + u'"';
}

inline TConfiguracoesNFSe& configuracoes(TFiscalDFe* owner) {
    return static_cast<TConfiguracoesNFSe&>(owner->Configuracoes());
}

} // namespace nfse
