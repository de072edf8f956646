#pragma once

#include "RelatorioServidor.h"

#include <QObject>

#include <functional>

class QPushButton;
class ContextoGerenciar;
class ListaGerenciar;

// The management window's prints and downloads: "Danfe" and "Dacte" rendered by the server and
// opened by address, the report of the listed notes (PDF, or an Excel workbook saved under the
// data folder), and the authorised XML of the selected notes written into a chosen folder. A part of
// the window: it adds its buttons to the window's bars and acts on the list's current or selected
// notes.
class ImpressaoGerenciar : public QObject {
    Q_OBJECT
public:
    ImpressaoGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista);

    void recImprimeDanfeClick();
    void btnImprimeDacteClick();
    void btnImpressaoClick();
    void btnDownloadsXMLClick();

private:
    // The current note's NFE_ID; 0 when the list has no current note.
    qint64 notaAtual(bool nfe) const;
    // Opens a rendered document or a saved workbook; one that does not open is said over the window.
    void abrir(const QString& caminhoOuUrl);
    // Has the server render the note's document in the background under the loading notice `aviso`;
    // `aoConcluir` learns whether it is ready and the address to open it at.
    void buscarDocumento(qint64 id, RelatorioServidor::Metodo metodo, const QString& aviso,
                         const std::function<void(bool pronto, const QString& endereco)>& aoConcluir);

    ContextoGerenciar& m_contexto;
    ListaGerenciar& m_lista;
};
