#pragma once

#include "ConfiguracaoComponentes.h"
#include "FiscalCTe.h"
#include "FiscalNFe.h"
#include "Manifestacao.h"
#include "Tarefas.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// One press of "Enviar" on the manifestation tab, without widgets: the set-up of the components for
// the active company, one event per document, and the records on the server. It runs on a worker
// and works only on what it was given; the window shows the result.
namespace gerenciar {

struct DocumentoEnvio {
    int nfeId = 0;
    QString chave;
};

struct PedidoEnvio {
    TOperacao operacao = TOperacao::opConfirmacao;
    QList<DocumentoEnvio> documentos;
    QString justificativa; // already trimmed
    TDadosBasico dados;
    ConfiguracaoComponentes::Origem origem;
    // The moment "Enviar" was pressed: the events and records are dated from it.
    QDateTime agora;
};

struct ResultadoEnvio {
    // The set-up's answer (0 ready, 1 to 4 as the set-up says); with any other no document was
    // touched.
    int configuracao = ConfiguracaoComponentes::Pronto;
    // The send state of each document: "0" waiting, "1" being sent, "2" rejected or failed,
    // "3" registered.
    QMap<int, QString> estados;
    // The error text of each failed document.
    QMap<int, QString> erros;
};

// The notice of a set-up code (the end-of-send notice for 0).
QString avisoConfiguracao(int codigo);

// Of the documents `ids`, those that already carry the event `codigoEvento` (one read each, on the
// calling thread). A failed read is taken as "no event": the document goes on to be sent.
QSet<int> documentosComEvento(const TRestServerConfig& servidor, const QString& codigoEvento,
                              const QList<int>& ids);

class TEnvioManifestacao {
public:
    explicit TEnvioManifestacao(PedidoEnvio pedido);

    // Sets up both components, then sends by the operation. A refusal of the set-up by a
    // component raises and touches no document. Once `parada` is set no further document is sent:
    // the one in flight is sent and recorded, and the rest stay waiting ("0").
    ResultadoEnvio executar(const PedidoDeParada& parada = PedidoDeParada());

    // The components the send goes through, created with the send and set up for it.
    TFiscalNFe NFe;
    TFiscalCTe CTe;

private:
    void enviaManifestacaoNFe();
    void confirmaCTe();
    void enviaDesacordoCTe();
    // Runs `enviar` for each document, one whole unit each, until the send is stopped.
    template <typename Enviar>
    void paraCadaDocumento(Enviar enviar);
    // The two records of a document; both throw what refused them.
    void gravarUsuarioManifestou(int nfeId);
    void gravarEvento(int nfeId, const QDateTime& dataHora);
    void falhou(int nfeId, const QString& mensagem);
    // After a failed send through `componente`: whether its certificate's token or card was pulled
    // out. From then on no document of this send is sent; each fails with that message.
    bool tokenRemovido(TFiscalDFe& componente);
    QString cnpjEmpresa() const;

    PedidoEnvio m_pedido;
    const DadosOperacao& m_dados;
    PedidoDeParada m_parada;
    ResultadoEnvio m_resultado;
    // Set once the token went away: the message the documents not sent fail with.
    QString m_semToken;
};

} // namespace gerenciar
