#pragma once

#include "ArgumentosZededa.h"
#include "Rest.Conexao.Tarvelin.h"

#include <QMainWindow>
#include <QUrl>

#include <memory>

class IDialogos;
class InstallationSettings;
class LeitorPaginaPortal;
class PaginaPortal;
class QApplication;
class QTimer;
class QWebEngineView;

namespace Ui {
class TfrmPrincipal;
}

// Zededa's window: the portal page in the browser, the note's key above it, and the waiting panel
// over the browser while the events read from the result page are recorded on the server.
class TfrmPrincipal : public QMainWindow {
public:
    // Encerrando: the window gave up (time limit, a refused navigation); nothing is acted on any more.
    enum class Estado { Navegando, Lendo, Gravando, Encerrando };

    // How many times the full-consultation button is pressed for the user in one run: a portal that
    // keeps answering with the form (a refused check) is then left to the user.
    static constexpr int maximoCliquesAutomaticos = 3;

    TfrmPrincipal(ArgumentosZededa argumentos, TRestServerConfig servidor, IDialogos& dialogos,
                  QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    // Applies the window style "Onyx Blue" to the whole program; false when it cannot be read.
    static bool aplicarEstilo(QApplication& app);

    // Shows the key and opens the first page: the portal when the company works in production,
    // else the maker's page. The company's environment is read on a worker; the page opens when it
    // is known. When the address the page needs is missing or not https, the message says so and
    // the window closes with exit code 1. From here the installation's time limit runs: when it
    // passes before a recording started, or when the page tries to leave the portal's origin or open
    // a window, the window says why and closes with exit code 1, nothing recorded.
    void setConsulta(const InstallationSettings& settings);

    bool aguarde() const { return m_aguarde; }
    void setAguarde(bool valor);

    Estado estado() const { return m_estado; }
    // 0 after a completed recording or when the user ends; 1 once the result page could not be read,
    // a recording failed or the installation has no usable address.
    int codigoSaida() const { return m_codigoSaida; }
    int cliquesAutomaticos() const { return m_cliquesTotal; }

    QWebEngineView* WebBrowser1() const { return m_browser; }
    PaginaPortal* pagina() const { return m_pagina; }
    // The time limit: it runs while the window waits for the portal or the user, not while a
    // recording runs (the server's own time limit bounds that).
    QTimer* prazo() const { return m_prazo; }

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    void aoCarregar(bool ok);
    void ConsultaNFe(const QByteArray& html);
    void iniciarGravacao();
    // Logs the message and shows it as an error.
    void falhar(const QString& mensagem);
    // Gives up: stops the page, shows and logs why, and closes with exit code 1.
    void encerrar(const QString& mensagem);
    void executarJs(const QString& codigo);

    std::unique_ptr<Ui::TfrmPrincipal> m_ui;
    ArgumentosZededa m_argumentos;
    TRestServerConfig m_servidor;
    IDialogos& m_dialogos;
    QWebEngineView* m_browser = nullptr;
    PaginaPortal* m_pagina = nullptr;
    QTimer* m_prazo = nullptr;
    int m_segundosLimite = 0;
    QUrl m_portal; // the portal page opened; empty outside production, when no page is read
    std::shared_ptr<LeitorPaginaPortal> m_leitor;
    Estado m_estado = Estado::Navegando;
    bool m_aguarde = false;
    int m_codigoSaida = 0;
    int m_cliquesTotal = 0;
    quint64 m_carga = 0;       // counts completed loads
    quint64 m_cargaClique = 0; // the load in which the button was last pressed
};
