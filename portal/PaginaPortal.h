#pragma once

#include <QWebEnginePage>

class IDialogos;

// The portal page as Zededa holds it. With `Silent` on, the page's alert, confirm and prompt boxes
// are swallowed (confirm answers no, prompt cancels); off, they go to the dialogs service, so a
// person (or a test) answers them. A certificate the system does not trust is never accepted.
class PaginaPortal : public QWebEnginePage {
public:
    PaginaPortal(IDialogos& dialogos, QObject* parent = nullptr);

    bool Silent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    IDialogos& m_dialogos;
    bool m_silent = false; // as the browser starts: the page's boxes are shown
};
