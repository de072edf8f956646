#pragma once

#include "Manifestacao.h"

#include <QMap>
#include <QObject>

#include <functional>

class ContextoGerenciar;
class ListaGerenciar;
class GerenciarModel;
class GerenciarFilterModel;
class QModelIndex;

// The manifestation of the selected documents from the management window: the operations of the
// NF-e and CT-e pop-ups, the manifestation tab where the selection is reviewed and sent, and the
// send state and error text of each document.
class ManifestacaoGerenciar : public QObject {
    Q_OBJECT
public:
    ManifestacaoGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista);

    void btnConfirmarClick();
    void btnDesconhecerClick();
    void btnOperacaoNaoRealizadaClick();
    void btnConfirmarCTeClick();
    void btnDesacordoClick();
    void btnEnviarOPNFeClick();
    void btnCancelarClick();
    void GridManifestoCellDblClick(const QModelIndex& indice);

    gerenciar::TOperacao iOperacao() const { return FiOperacao; }
    void setIOperacao(gerenciar::TOperacao op) { FiOperacao = op; }
    bool naManifestacao() const;
    // The error text of a document's last send (empty when none).
    QString mensagemErro(int nfeId) const { return cdsMensagemErro.value(nfeId); }

private:
    void prepararOperacao(gerenciar::TOperacao op);
    // Drops from the selection the documents that already carry the event `iCodigoEvento` (read on
    // a worker) and sets the others waiting to be sent; `concluir` learns whether any was dropped.
    void descartaNotasComEvento(const QString& iCodigoEvento, std::function<void(bool)> concluir);
    void concluirPreparacao(gerenciar::TOperacao op, bool descartou);
    void avisar(const QString& texto, bool emCaixa);
    void definirEstado(int nfeId, const QString& estado);
    void recarregarManifesto();
    void concluirEnvio(const QList<int>& ids, const QMap<int, QString>& estados,
                       const QMap<int, QString>& erros, int configuracao);

    ContextoGerenciar& m_contexto;
    ListaGerenciar& m_lista;
    gerenciar::TOperacao FiOperacao = gerenciar::TOperacao::opConfirmacao;
    GerenciarModel* m_modeloManifesto = nullptr;
    GerenciarFilterModel* m_proxyManifesto = nullptr;
    // The error list of the last send: one text per failed document.
    QMap<int, QString> cdsMensagemErro;
};
