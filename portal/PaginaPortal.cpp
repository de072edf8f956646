#include "PaginaPortal.h"

#include "Dialogos.h"
#include "PaginaInicial.h"

#include <QWebEngineCertificateError>
#include <QWebEngineView>

PaginaPortal::PaginaPortal(IDialogos& dialogos, QObject* parent)
    : QWebEnginePage(parent)
    , m_dialogos(dialogos) {
    // The page is the portal only when its certificate is: an untrusted one ends the load.
    connect(this, &QWebEnginePage::certificateError,
            [](QWebEngineCertificateError erro) { erro.rejectCertificate(); });
}

void PaginaPortal::javaScriptAlert(const QUrl&, const QString& msg) {
    if (!m_silent)
        m_dialogos.mensagem(QWebEngineView::forPage(this), TipoMensagem::Aviso, msg);
}

bool PaginaPortal::javaScriptConfirm(const QUrl&, const QString& msg) {
    if (m_silent)
        return false;
    return m_dialogos.mensagem(QWebEngineView::forPage(this), TipoMensagem::Confirmacao, msg) ==
           Resposta::Sim;
}

bool PaginaPortal::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue,
                                    QString* result) {
    if (m_silent)
        return false;
    const auto resposta = m_dialogos.entrada(QWebEngineView::forPage(this), QString(), msg, defaultValue);
    if (!resposta)
        return false;
    *result = *resposta;
    return true;
}

bool PaginaPortal::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // Frames are never read or typed into (the portal's check lives in a frame of its own provider);
    // the top page is, so it stays where the note's key and events belong.
    if (!isMainFrame || PaginaInicial::mesmaOrigem(url, m_origem))
        return true;
    m_recusadas.append(url);
    return false;
}
