#pragma once

#include <QString>

class IDialogos;
class ILancador;
class IRegistro;
class QWidget;

// Opens a file or an address for `janela` with the desktop's opener, the way every window opens a
// document. The opener runs on a worker of the window, so a slow one, or a viewer that stays open in
// its place, never holds the window up nor its closing. When it cannot be started or no program
// takes the document, `dialogos` warns over the window with which document it was and where it is
// kept, and `registro` logs the cause; once the window is gone nothing is said. Without a launcher
// nothing opens.
void abrirDocumento(QWidget* janela, ILancador* lancador, IDialogos* dialogos, IRegistro& registro,
                    const QString& caminhoOuUrl);
