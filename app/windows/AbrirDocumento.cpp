#include "AbrirDocumento.h"

#include "Dialogos.h"
#include "Lancador.h"
#include "QDUtils.h"
#include "Registro.h"
#include "Tarefas.h"

#include <QWidget>

namespace {
// The documents are shown normally, in a window of their own.
constexpr int SW_SHOWNORMAL = 1;
} // namespace

void abrirDocumento(QWidget* janela, ILancador* lancador, IDialogos* dialogos, IRegistro& registro,
                    const QString& caminhoOuUrl) {
    if (!lancador)
        return;
    // The log is the window's, and the completion only runs while the window lives.
    IRegistro* log = &registro;
    executarEmSegundoPlano(
        janela,
        [lancador, caminhoOuUrl](const PedidoDeParada& parada) {
            return TQDUtils::OpenPDF(*lancador, caminhoOuUrl, SW_SHOWNORMAL, parada);
        },
        [janela, dialogos, log, caminhoOuUrl](const Abertura& abertura) {
            if (abertura.aberto())
                return;
            // Name and folder apart: a whole address of hexadecimal names reads to the log as key
            // bytes and would be hidden.
            const LocalDoDocumento local = localDoDocumento(caminhoOuUrl);
            log->registrar(NivelRegistro::Aviso, QStringLiteral("abrirDocumento"),
                           QStringLiteral("Não foi possível abrir \"%1\", guardado em %2: %3")
                               .arg(local.nome, local.pasta, abertura.detalhe));
            if (dialogos)
                dialogos->mensagem(janela, TipoMensagem::Aviso, mensagemNaoAberto(caminhoOuUrl, abertura));
        });
}
