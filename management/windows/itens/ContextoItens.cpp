/*
 * Turns the login ids into numbers and passes messages to the dialogs, the log and the toast;
 * without a dialog object or toast function that message is dropped, while registrarFalha needs
 * neither.
 */
#include "ContextoItens.h"

#include "SqlText.h"

qint64 ContextoItens::empresa() const {
    return SqlText::IdDeTexto(dados.EmpresaAtivaID);
}

qint64 ContextoItens::usuario() const {
    return SqlText::IdDeTexto(dados.UsuarioLogadoID);
}

void ContextoItens::erro(QWidget* pai, const QString& texto) const {
    if (dialogos)
        dialogos->mensagem(pai, TipoMensagem::Erro, texto);
}

void ContextoItens::registrarFalha(const QString& origem, const QString& motivo) const {
    servidor.log().registrar(NivelRegistro::Erro, origem, motivo);
}

void ContextoItens::avisar(QWidget* sobre, const QString& texto, QRgb cor) const {
    if (toast)
        toast(sobre, texto, cor);
}
