#pragma once

#include <QPointer>
#include <QString>

class QWidget;
class TLoadingOverlay;

// A loading overlay bound to one widget, for windows that wait on several things at once (each panel
// of the dashboard has its own). The overlay is released with the object.
class TLoadingPanel {
public:
    explicit TLoadingPanel(QWidget* iRec);
    ~TLoadingPanel();
    TLoadingPanel(const TLoadingPanel&) = delete;
    TLoadingPanel& operator=(const TLoadingPanel&) = delete;

    // Covers the target with the spinner centred; replaces this panel's overlay if still shown.
    void Show(const QString& msg);
    void Hide();

private:
    QPointer<QWidget> m_alvo;
    QPointer<TLoadingOverlay> m_overlay;
};
