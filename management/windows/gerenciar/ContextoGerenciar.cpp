/*
 * Shows toasts over the window or a given widget, remembering the latest, and sends failures to
 * the server configuration's log as errors.
 */
#include "ContextoGerenciar.h"

#include "Loading.h"

#include <QDialog>

void ContextoGerenciar::toast(const QString& texto, QRgb cor, QWidget* sobre) {
    m_toast = {texto, cor};
    TLoading::ToastMessage(sobre ? sobre : &janela, texto, Qt::AlignBottom, cor, corTextoToast, 5);
}

void ContextoGerenciar::registrarErro(const QString& origem, const QString& motivo) const {
    ambiente.servidor.log().registrar(NivelRegistro::Erro, origem, motivo);
}
