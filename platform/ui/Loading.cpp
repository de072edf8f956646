#include "Loading.h"

#include "LoadingOverlay.h"
#include "LoadingToast.h"

#include <QList>
#include <QPointer>

#include <algorithm>

namespace {

// Above the centre so the spinner and its message together look centred in the window.
constexpr int spinnerAcimaDoCentro = 55;

// Weak references: a window closed while its overlay or toast is up takes them along, and the next
// call must not touch what is gone. At most one overlay per window; the window is read from the
// overlay itself, so a dead window can never be confused with a new one at the same address.
QList<QPointer<TLoadingOverlay>> overlays;
QPointer<TLoadingToast> toastAtual;

QWidget* janelaDe(const TLoadingOverlay* overlay) {
    return overlay->parentWidget()->window();
}

void esconder(const QWidget* janela) {
    overlays.removeIf([](const QPointer<TLoadingOverlay>& o) { return o.isNull(); });
    const auto daJanela = std::find_if(overlays.cbegin(), overlays.cend(),
                                       [janela](const auto& o) { return janelaDe(o.data()) == janela; });
    if (daJanela == overlays.cend())
        return;
    TLoadingOverlay* overlay = daJanela->data();
    overlays.erase(daJanela);
    TLoadingOverlay::remover(overlay);
}

void mostrar(QWidget* alvo, const QString& msg) {
    if (alvo == nullptr)
        return;
    esconder(alvo->window());
    overlays.append(new TLoadingOverlay(alvo, msg, spinnerAcimaDoCentro));
}

} // namespace

void TLoading::Show(QWidget* Frm, const QString& msg) {
    mostrar(Frm, msg);
}

void TLoading::ShowEm(QWidget* iRec, const QString& msg) {
    mostrar(iRec, msg);
}

void TLoading::Hide(QWidget* janela) {
    if (janela != nullptr)
        esconder(janela->window());
}

void TLoading::ToastMessage(QWidget* Frm, const QString& msg, Qt::Alignment alinhamento, QRgb cor_fundo,
                            QRgb cor_fonte, int duracao) {
    delete toastAtual.data();
    toastAtual.clear();
    if (Frm != nullptr)
        toastAtual = new TLoadingToast(Frm, msg, alinhamento, cor_fundo, cor_fonte, duracao);
}
