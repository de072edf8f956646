#include "Loading.h"

#include "LoadingOverlay.h"
#include "LoadingToast.h"

#include <QPointer>

namespace {

// Above the centre so the spinner and its message together look centred in the window.
constexpr int spinnerAcimaDoCentro = 55;

// Weak references: a window closed while its overlay or toast is up takes them along, and the next
// call must not touch what is gone.
QPointer<TLoadingOverlay> overlayAtual;
QPointer<TLoadingToast> toastAtual;

void mostrar(QWidget* alvo, const QString& msg) {
    TLoading::Hide();
    if (alvo != nullptr)
        overlayAtual = new TLoadingOverlay(alvo, msg, spinnerAcimaDoCentro);
}

} // namespace

void TLoading::Show(QWidget* Frm, const QString& msg) {
    mostrar(Frm, msg);
}

void TLoading::ShowEm(QWidget* iRec, const QString& msg) {
    mostrar(iRec, msg);
}

void TLoading::Hide() {
    TLoadingOverlay::remover(overlayAtual.data());
    overlayAtual.clear();
}

void TLoading::ToastMessage(QWidget* Frm, const QString& msg, Qt::Alignment alinhamento, QRgb cor_fundo,
                            QRgb cor_fonte, int duracao) {
    delete toastAtual.data();
    toastAtual.clear();
    if (Frm != nullptr)
        toastAtual = new TLoadingToast(Frm, msg, alinhamento, cor_fundo, cor_fonte, duracao);
}
