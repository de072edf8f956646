#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QString>

#include <functional>

class IDialogos;
class QWidget;

// A note the user asks for by access key, queued on the server for the next consultation run. The
// consultation window's download popup drives it: it shows the messages and the question through
// the dialogs service and tells the popup what to do next.
class TSolicitacaoDownloadXML {
public:
    // What the popup does after a button.
    struct Resultado {
        bool manterAberto = false; // the popup stays open
        bool manterTexto = false;  // the key edit keeps what was typed
    };

    // `pai` is the window the messages belong to; `agora` the time written as the request's
    // moment (the system clock when empty).
    TSolicitacaoDownloadXML(TRestServerConfig servidor, IDialogos& dialogos, QWidget* pai = nullptr,
                            std::function<QDateTime()> agora = {});

    // "Salvar": queues the typed key for the active company of `dados`, unless this company
    // already has the note in its queue.
    Resultado SaveDownXMLClick(const TDadosBasico& dados, const QString& textoChave);
    // "Voltar": the popup closes and the edit is cleared.
    static Resultado CancelDownXMLClick() { return {}; }

    // 44 digits whose last one is the key's check digit and whose characters 7 to 20 are a valid
    // CNPJ.
    static bool chaveValida(const QString& chave);

private:
    void registrar(const TDadosBasico& dados, const QString& chave);

    TRestServerConfig m_servidor;
    IDialogos& m_dialogos;
    QWidget* m_pai;
    std::function<QDateTime()> m_agora;
    TFDMemTable tableNFProcessamento;
};
