#pragma once

#include "AcessoBlocos.h"
#include "ContaEmail.h"
#include "Dialogos.h"
#include "Lancador.h"
#include "Rest.Conexao.Tarvelin.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class TPerfilUsuario;
class TfrmConsultaDFe;

// Builds and opens the windows behind the main window's tiles, and owns every one it opens.
//
// One rule: each tile has one place here, holding its window (std::unique_ptr). A window that keeps
// its state between openings (the consultation, issued documents, digital documents and the
// registrations of companies, users, item relations and cost centres) stays in its place from its
// first opening until the user leaves; a modal window (management, stock, profiles, system
// configuration) is made anew at each opening and leaves its place when it closes. A window whose
// opening fails leaves its place at once, unless its work goes on (a consultation running).
class FabricaJanelas {
public:
    // The windows' own seams, set by the installation (or a test).
    struct Ambiente {
        // Deciphers the company certificate's password (the consultation and the management).
        QString chaveSenhaCertificado;
        // The account the verification e-mail of a new user goes through.
        ContaEmail email;
        // The certificate store folder, where the company window picks certificates.
        QString pastaCertificados;
        // The PKCS#11 module of the installation's tokens and cards; empty: none.
        QString moduloPKCS11;
        // The companies whose DF-e management lists start on 01/01/2023.
        QStringList empresasDesde2023{QStringLiteral("61"), QStringLiteral("63")};
        // Notes registered before this day stay out of the stock window's list.
        QDate dataCorteEstoque{2021, 10, 1};
        // Where the application server publishes the documents its reports render (ends with "/").
        QString baseDocumentos;
        // The extra CA file the fiscal services are verified against (the consultation).
        QString arquivoCA;
        // The waits of the e-documents window between files (empty: the real sleep).
        std::function<void(int ms)> pausaEDocumentos;
        // The file dialog of the e-documents window, several files at once (empty: the platform's).
        std::function<QStringList(QWidget* pai, const QString& titulo, const QString& filtro)>
            escolherArquivos;
    };

    // What the main window shares with the windows it opens.
    struct Principal {
        // The parent of the dialogs, hidden while some windows are on screen.
        QWidget* janela = nullptr;
        IDialogos* dialogos = nullptr;
        ILancador* lancador = nullptr;
        TRestServerConfig servidor;
        std::function<QDateTime()> agora;
        QString pastaInstalacao;
        QString pastaPrograma;
        QString chaveCifra;
        QString copyright;
        // The main window's "consultation running" flag, written by the consultation.
        std::atomic<bool>* consultaNotas = nullptr;
        // Called when the consultation window closes.
        std::function<void()> aoFecharConsulta;
    };

    FabricaJanelas(Principal principal, Ambiente ambiente);
    ~FabricaJanelas();
    FabricaJanelas(const FabricaJanelas&) = delete;
    FabricaJanelas& operator=(const FabricaJanelas&) = delete;

    // Opens the window of `bloco` for the session; returns when a modal one has closed. Throws the
    // window's failure; the window has then left its place.
    void abrir(Bloco bloco, TDadosBasico& dados, const TPerfilUsuario* perfil);

    // Whether the failure to open `bloco` is shown to the user (else the window said it already).
    static bool falhaMostrada(Bloco bloco);

    // The consultation window, once opened.
    TfrmConsultaDFe* consultaDFe() const;
    // Ends the consultation window, a run going on included (its worker is stopped and joined).
    void fecharConsulta();
    // Ends the windows of the user who leaves; the consultation stays with its run.
    void fecharDaSessao();

private:
    static constexpr int blocos = 11;
    std::unique_ptr<QWidget> criar(Bloco bloco);
    void chamar(Bloco bloco, QWidget& janela, TDadosBasico& dados, const TPerfilUsuario* perfil);
    std::unique_ptr<QWidget>& lugar(Bloco bloco);

    Principal m_principal;
    Ambiente m_ambiente;
    std::array<std::unique_ptr<QWidget>, blocos> m_janelas;
};
