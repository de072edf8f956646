#include "EsperarAte.h"
#include "SessaoPrincipal.h"
#include "TelaX11.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

// These tests run on an X screen with a window manager: a window that is hidden is withdrawn from the
// manager, which forgets where it was, and showing it again maps it anew.

namespace {

QString texto(const TelaX11::Estado& e) {
    return QStringLiteral("managed=%1 viewable=%2 frame at %3,%4")
        .arg(e.gerenciada)
        .arg(e.mapeada)
        .arg(e.moldura.x())
        .arg(e.moldura.y());
}

class PosicaoPrincipal : public SessaoPrincipal {};

TEST_F(PosicaoPrincipal, TheMainWindowComesBackWhereTheUserLeftIt) {
    using B = TfrmPrincipal::Bloco;
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    const TelaX11::Conexao x = TelaX11::conectar();
    ASSERT_FALSE(xcb_connection_has_error(x.get()));

    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(sessaoSuporte());
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // The stock window the activation opens is not one of them.
    if (QWidget* estoque = janelaDaClasse("TfrmControleEstoque"))
        estoque->close();
    const auto id = static_cast<xcb_window_t>(principal.winId());
    const auto naTela = [&] {
        const TelaX11::Estado e = TelaX11::estado(x.get(), id);
        return principal.isVisible() && e.gerenciada && e.mapeada;
    };
    ASSERT_TRUE(esperarAte(naTela)) << qPrintable(texto(TelaX11::estado(x.get(), id)));

    // The user moves the window to the right edge of the screen. The window manager does it, asked by
    // another client as by a pager: the program is only told where the window now is.
    const auto colocar = [&](QPoint ondeFica) {
        const QPoint antes = TelaX11::estado(x.get(), id).moldura;
        TelaX11::mover(x.get(), id, ondeFica);
        return esperarAte([&] {
            const QPoint agora = TelaX11::estado(x.get(), id).moldura;
            return agora != antes && principal.pos() == agora;
        });
    };
    const QPoint colocada = TelaX11::estado(x.get(), id).moldura;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(principal.frameGeometry().width(), area.width());
    ASSERT_TRUE(colocar(QPoint(area.right() + 1 - principal.frameGeometry().width(), colocada.y())))
        << qPrintable(texto(TelaX11::estado(x.get(), id)));
    const QPoint lugar = TelaX11::estado(x.get(), id).moldura;
    const auto xy = [](QPoint p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); };

    // Each way the main window is hidden while another window is on screen, and how that window goes.
    struct Caso {
        const char* nome;
        std::function<void()> abrir; // a modal window's returns when it has closed
        const char* classe;
    };
    const auto tile = [&](B bloco) { return [&principal, bloco] { principal.botao(bloco)->click(); }; };
    const Caso casos[] = {
        {"DF-e Emitidos", tile(B::DFeEmitidos), "TfrmDFeEmitidos"},
        {"e-Documentos", tile(B::DigitalizacaoDocumentos), "TfrmEDocumentos"},
        {"Cadastro de Empresa", tile(B::GerenciarEmpresa), "TfrmCadEmpresa"},
        {"Gerenciar DF-e", tile(B::GerenciaDFe), "TfrmGerenciarDFe"},
        // Last: the main window comes back without a user.
        {"Trocar usuario", [&principal] { principal.Text1Click(); }, "TfrmLogin"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case from the user's place, whatever the one before did.
        if (TelaX11::estado(x.get(), id).moldura != lugar) {
            ASSERT_TRUE(colocar(lugar)) << qPrintable(texto(TelaX11::estado(x.get(), id)));
        }
        // A user clicks long after the window came back: by then the program has read every notice
        // the window manager sent about it. Here the click comes at once, so it waits for that.
        ASSERT_TRUE(esperarAte([&] {
            QCoreApplication::sendPostedEvents();
            return principal.pos() == TelaX11::estado(x.get(), id).moldura;
        })) << qPrintable(texto(TelaX11::estado(x.get(), id)));
        QCoreApplication::processEvents();
        // Once the window is on screen and the main window withdrawn, the user closes the window. A
        // watch, not a wait: a modal window's opening may deliver events before it shows.
        bool fechada = false;
        QTimer vigia;
        const QDeadlineTimer prazo(10000);
        QObject::connect(&vigia, &QTimer::timeout, &principal, [&] {
            QWidget* janela = janelaDaClasse(caso.classe);
            if (janela && !TelaX11::estado(x.get(), id).gerenciada) {
                vigia.stop();
                janela->close();
                fechada = true;
            } else if (prazo.hasExpired()) {
                vigia.stop();
                ADD_FAILURE() << "opened: " << (janela != nullptr) << "; main window "
                              << qPrintable(texto(TelaX11::estado(x.get(), id)));
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        vigia.start(5);
        caso.abrir();
        ASSERT_TRUE(esperarAte([&] { return fechada || !vigia.isActive(); }));
        ASSERT_TRUE(fechada);
        ASSERT_TRUE(esperarAte(naTela))
            << "the main window comes back: " << qPrintable(texto(TelaX11::estado(x.get(), id)));
        EXPECT_EQ(xy(TelaX11::estado(x.get(), id).moldura), xy(lugar)) << "where the user left it";
    }
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
}

} // namespace
