#include "PaginaPortal.h"

#include "Dialogos.h"
#include "PaginaInicial.h"

#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

PaginaPortal::PaginaPortal(IDialogos& dialogos, QObject* parent)
    : QWebEnginePage(parent)
    , m_dialogos(dialogos) {
    // The page is the portal only when its certificate is: an untrusted one ends the load.
    connect(this, &QWebEnginePage::certificateError,
            [](QWebEngineCertificateError erro) { erro.rejectCertificate(); });
    // Zededa has one window: a request that is not taken into another page is refused.
    connect(this, &QWebEnginePage::newWindowRequested,
            [this](QWebEngineNewWindowRequest& pedido) { recusar(pedido.requestedUrl(), true); });
}

void PaginaPortal::recusar(const QUrl& url, bool novaJanela) {
    m_recusadas.append(url);
    if (m_aoRecusar)
        m_aoRecusar(url, novaJanela);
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
    recusar(url, false);
    return false;
}

void PaginaPortal::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                            int lineNumber, const QString& sourceID) {
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    // The engine's own refusals leave no other trace than these messages: the page stays where it was.
    // Should their wording change, the time limit still ends a page that went nowhere.
    static const QString refusals[] = {QStringLiteral("Not allowed to navigate top frame to data URL: "),
                                       QStringLiteral("Not allowed to load local resource: ")};
    if (level != ErrorMessageLevel)
        return;
    for (const QString& inicio : refusals)
        if (message.startsWith(inicio)) {
            recusar(QUrl(message.mid(inicio.size()).trimmed()), false);
            return;
        }
}
