#include "PaginaPortal.h"

#include "Dialogos.h"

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
