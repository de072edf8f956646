/*
 * Keeps at most one overlay over a widget that may be destroyed first.
 */
#include "LoadingPanel.h"

#include "LoadingOverlay.h"

TLoadingPanel::TLoadingPanel(QWidget* iRec)
    : m_alvo(iRec) {}

TLoadingPanel::~TLoadingPanel() {
    Hide();
}

void TLoadingPanel::Show(const QString& msg) {
    Hide();
    if (!m_alvo.isNull())
        m_overlay = new TLoadingOverlay(m_alvo.data(), msg, 0);
}

void TLoadingPanel::Hide() {
    // Null here if the target's destruction already took the overlay.
    TLoadingOverlay::remover(m_overlay.data());
    m_overlay.clear();
}
