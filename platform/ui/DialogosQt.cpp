#include "DialogosQt.h"

#include "Tarefas.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>

namespace {

// Runs `f` on the UI thread and hands back its result; directly when already there. `semResposta`
// stands when the UI thread is gone before it could ask.
template <typename T, typename F>
T naThreadDaInterface(T semResposta, F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    T resultado = std::move(semResposta);
    sincronizar(app, [&resultado, &f] { resultado = f(); });
    return resultado;
}

// What a window manager's title bar takes beside the title: the window's icon, its buttons and
// the bar's margins.
constexpr int botoesDoTitulo = 5 * 28;

QMessageBox::Icon iconeDe(TipoMensagem tipo) {
    switch (tipo) {
    case TipoMensagem::Aviso:
        return QMessageBox::Warning;
    case TipoMensagem::Erro:
        return QMessageBox::Critical;
    case TipoMensagem::Informacao:
        return QMessageBox::Information;
    case TipoMensagem::Confirmacao:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString DialogosQt::titulo(TipoMensagem tipo) {
    switch (tipo) {
    case TipoMensagem::Aviso:
        return QStringLiteral("Atenção");
    case TipoMensagem::Erro:
        return QStringLiteral("Erro");
    case TipoMensagem::Informacao:
        return QStringLiteral("Informação");
    case TipoMensagem::Confirmacao:
        return QStringLiteral("Confirmação");
    }
    return QString();
}

QString DialogosQt::comQuebrasDeLinha(const QString& texto) {
    QString t = texto;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

Resposta DialogosQt::mensagem(QWidget* pai, TipoMensagem tipo, const QString& texto) {
    const Resposta semResposta = tipo == TipoMensagem::Confirmacao ? Resposta::Nao : Resposta::Ok;
    return naThreadDaInterface(semResposta, [&] {
        QMessageBox caixa(iconeDe(tipo), titulo(tipo), comQuebrasDeLinha(texto), QMessageBox::NoButton, pai);
        // Plain text: messages carry server and file text, which must not be read as markup.
        caixa.setTextFormat(Qt::PlainText);
        if (tipo != TipoMensagem::Confirmacao) {
            caixa.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            caixa.exec();
            return Resposta::Ok;
        }
        QPushButton* sim = caixa.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
        QPushButton* nao = caixa.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
        caixa.setDefaultButton(sim);
        // Closing the box or pressing Esc is a "no", never a silent "yes".
        caixa.setEscapeButton(nao);
        caixa.exec();
        return caixa.clickedButton() == sim ? Resposta::Sim : Resposta::Nao;
    });
}

std::unique_ptr<QInputDialog> DialogosQt::dialogoEntrada(QWidget* pai, const QString& titulo,
                                                         const QString& rotulo, const QString& valor) {
    auto dialogo = std::make_unique<QInputDialog>(pai);
    dialogo->setWindowTitle(titulo);
    dialogo->setLabelText(comQuebrasDeLinha(rotulo));
    dialogo->setTextValue(valor);
    dialogo->setOkButtonText(QStringLiteral("OK"));
    dialogo->setCancelButtonText(QStringLiteral("Cancelar"));
    // The window manager draws the title in bold beside the window's icon and its buttons, and
    // elides what does not fit; the prompt's label and field are in the dialog's own size hint.
    QFont negrito = dialogo->font();
    negrito.setBold(true);
    const int paraTitulo = QFontMetrics(negrito).horizontalAdvance(titulo) + botoesDoTitulo;
    dialogo->resize(std::max(dialogo->sizeHint().width(), paraTitulo), dialogo->sizeHint().height());
    return dialogo;
}

std::optional<QString> DialogosQt::entrada(QWidget* pai, const QString& titulo, const QString& rotulo,
                                           const QString& valor) {
    return naThreadDaInterface(std::optional<QString>(), [&]() -> std::optional<QString> {
        const std::unique_ptr<QInputDialog> dialogo = dialogoEntrada(pai, titulo, rotulo, valor);
        if (dialogo->exec() != QDialog::Accepted)
            return std::nullopt;
        return dialogo->textValue();
    });
}

QString DialogosQt::abrirArquivo(QWidget* pai, const QString& titulo, const QString& filtro) {
    return naThreadDaInterface(QString(),
                               [&] { return QFileDialog::getOpenFileName(pai, titulo, QString(), filtro); });
}

QString DialogosQt::escolherPasta(QWidget* pai, const QString& titulo) {
    return naThreadDaInterface(QString(), [&] { return QFileDialog::getExistingDirectory(pai, titulo); });
}
