#pragma once

#include <QList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class IDialogos;

// The portal page as Zededa holds it. With `Silent` on, the page's alert, confirm and prompt boxes
// are swallowed (confirm answers no, prompt cancels); off, they go to the dialogs service, so a
// person (or a test) answers them. A certificate the system does not trust is never accepted, and the
// page never leaves the https origin of the first page opened: a script, link, form or redirect that
// would take it to another host, port, scheme (plain http, data:, file:, blob:) is refused, and so is
// every new window (window.open, links to another window). The engine refuses a top-level data:
// address and any file: address itself, before the page is asked; those refusals are reported too.
class PaginaPortal : public QWebEnginePage {
public:
    PaginaPortal(IDialogos& dialogos, QObject* parent = nullptr);

    bool Silent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }

    // The origin the page may show: that of `endereco`. Until it is set, nothing loads.
    void setOrigem(const QUrl& endereco) { m_origem = endereco; }
    // The addresses refused so far, oldest first.
    const QList<QUrl>& navegacoesRecusadas() const { return m_recusadas; }
    // Called with each address refused, true for a new window; from inside the browser's own
    // handling, so it must not wait on anything.
    void setAoRecusar(std::function<void(const QUrl&, bool novaJanela)> aoRecusar) {
        m_aoRecusar = std::move(aoRecusar);
    }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void recusar(const QUrl& url, bool novaJanela);

    IDialogos& m_dialogos;
    bool m_silent = false; // as the browser starts: the page's boxes are shown
    QUrl m_origem;
    QList<QUrl> m_recusadas;
    std::function<void(const QUrl&, bool)> m_aoRecusar;
};
