#include "EsperarAte.h"
#include "SessaoPrincipal.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

// These tests run on the screen of Qt's VNC platform, the demo's screen when there is no display.
// What that screen shows is read back from the platform itself, so a window that is on top (it takes
// the clicks) but not drawn is seen as what it is.

namespace {

// The share of the screen, over the part of `janela` that lies on it, that shows what the window
// draws (1: the window is there, wholly drawn; near 0: something else, or nothing, is shown there).
double fracaoNaTela(QWidget& janela) {
    QScreen* tela = QGuiApplication::primaryScreen();
    const QImage imagemTela = tela->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage propria = janela.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = janela.geometry().intersected(tela->geometry());
    if (area.isEmpty())
        return 0;
    qint64 iguais = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (imagemTela.pixel(x, y) == propria.pixel(x - janela.x(), y - janela.y()))
                ++iguais;
    return static_cast<double>(iguais) / (static_cast<double>(area.width()) * area.height());
}

// Whether `janela` is shown as the user must see it: visible, not minimised, the window the platform
// puts on top at its middle, and drawn there. A blinking text cursor or the mouse pointer may differ
// between the screen and the window's own picture, hence "nearly all" of its pixels.
bool mostradaNoTopo(QWidget& janela) {
    return janela.isVisible() && !(janela.windowState() & Qt::WindowMinimized) && janela.windowHandle() &&
           QGuiApplication::topLevelAt(janela.geometry().center()) == janela.windowHandle() &&
           fracaoNaTela(janela) > 0.9;
}

QString estado(QWidget& janela) {
    const QWindow* topo = QGuiApplication::topLevelAt(janela.geometry().center());
    return QStringLiteral("visible=%1 minimised=%2 window on top there=%3 active=%4 share drawn on screen=%5")
        .arg(janela.isVisible())
        .arg(bool(janela.windowState() & Qt::WindowMinimized))
        .arg(topo ? topo->objectName() : QStringLiteral("nothing"))
        .arg(janela.isActiveWindow())
        .arg(fracaoNaTela(janela), 0, 'f', 3);
}

class ReabrirJanelas : public SessaoPrincipal {};

TEST_F(ReabrirJanelas, KeptWindowsShowOnTopEachTimeAndGiveTheMainWindowBack) {
    using B = TfrmPrincipal::Bloco;
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("vnc"))
        << "runs on Qt's VNC platform, not " << qPrintable(QGuiApplication::platformName());

    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(sessaoSuporte());
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // Staff reach every tile; the first demo company has what the consultation needs.
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // The stock window the activation opens is not one of them.
    if (QWidget* estoque = janelaDaClasse("TfrmControleEstoque"))
        estoque->close();
    ASSERT_TRUE(esperarAte([&] { return mostradaNoTopo(principal); })) << qPrintable(estado(principal));
    // The main window where a user may have put it: every window opens over its middle.
    QRect lugar(QPoint(), principal.frameGeometry().size());
    lugar.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    principal.move(lugar.topLeft());
    const QPoint meioDaPrincipal = principal.frameGeometry().center();

    // The windows made once and shown again, and whether the main window hides while they are open.
    struct Caso {
        B bloco;
        const char* classe;
        bool ocultaPrincipal;
    };
    const Caso casos[] = {
        {B::ConsultaDFe, "TfrmConsultaDFe", false},    {B::DFeEmitidos, "TfrmDFeEmitidos", true},
        {B::RelacaoItens, "TfrmRelacaoItens", false},  {B::DigitalizacaoDocumentos, "TfrmEDocumentos", true},
        {B::GerenciarEmpresa, "TfrmCadEmpresa", true}, {B::GerenciarUsuario, "TfrmCadUsuario", false},
        {B::CentroCusto, "TfrmCadCentroCusto", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.classe);
        QWidget* primeira = nullptr;
        for (int vez = 1; vez <= 3; ++vez) {
            SCOPED_TRACE(testing::Message() << "opening " << vez);
            principal.botao(caso.bloco)->click();
            QWidget* janela = janelaDaClasse(caso.classe);
            ASSERT_TRUE(janela) << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
            if (!primeira) {
                primeira = janela;
                EXPECT_LE((janela->frameGeometry().center() - meioDaPrincipal).manhattanLength(), 4)
                    << "opens at " << janela->frameGeometry().x() << "," << janela->frameGeometry().y();
            }
            EXPECT_EQ(janela, primeira) << "a kept window is the same window each time";
            EXPECT_TRUE(esperarAte([&] { return mostradaNoTopo(*janela) && janela->isActiveWindow(); }))
                << qPrintable(estado(*janela));
            EXPECT_EQ(principal.isVisible(), !caso.ocultaPrincipal);

            janela->close();
            EXPECT_FALSE(janela->isVisible());
            EXPECT_TRUE(esperarAte([&] { return mostradaNoTopo(principal); }))
                << "the main window comes back: " << qPrintable(estado(principal));
        }
    }
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
}

// The system configuration opens, modal, over the main window dimmed by a rectangle that goes when
// it closes. What the screen shows meanwhile is saved to TARVELIN_CAPTURAS when that names a folder.
TEST_F(ReabrirJanelas, TheConfigurationOpensOverADimmedMainWindow) {
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("vnc"));
    TfrmPrincipal principal(ambientePrincipal());
    principal.showMaximized();
    principal.aposLogin(sessaoSuporte());
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    if (QWidget* estoque = janelaDaClasse("TfrmControleEstoque"))
        estoque->close();
    ASSERT_TRUE(esperarAte([&] { return mostradaNoTopo(principal); })) << qPrintable(estado(principal));
    EXPECT_FALSE(principal.fundoEscurecido());
    const auto tela = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    const QImage antes = tela();

    bool vista = false;
    QTimer::singleShot(0, &principal, [&] {
        QWidget* configuracao = janelaDaClasse("TfrmConfigSistema");
        ASSERT_TRUE(configuracao);
        // Loaded, its overlay gone, and drawn on top.
        const auto carregando = [configuracao] {
            for (const QWidget* w : configuracao->findChildren<QWidget*>())
                if (w->inherits("TLoadingOverlay") && w->isVisible())
                    return true;
            return false;
        };
        ASSERT_TRUE(esperarAte([&] {
            return tarefasEmAndamentoDe(configuracao) == 0 && !carregando() && mostradaNoTopo(*configuracao);
        })) << qPrintable(estado(*configuracao));
        vista = true;
        EXPECT_TRUE(principal.fundoEscurecido());
        // Every corner of the main window that the configuration leaves uncovered shows darker. The
        // dimming is painted on the screen after the window is on top, so its corners are waited for.
        QList<QPoint> cantos;
        const QRect r = principal.geometry();
        for (const QPoint p : {r.topLeft() + QPoint(4, 4), r.topRight() + QPoint(-4, 4),
                               r.bottomLeft() + QPoint(4, -4), r.bottomRight() + QPoint(-4, -4)}) {
            if (!configuracao->frameGeometry().contains(p))
                cantos << p;
        }
        EXPECT_FALSE(cantos.isEmpty());
        QImage durante;
        const auto escurecidos = [&] {
            durante = tela();
            for (const QPoint p : cantos)
                if (qGray(durante.pixel(p)) >= qGray(antes.pixel(p)))
                    return false;
            return true;
        };
        EXPECT_TRUE(esperarAte(escurecidos));
        for (const QPoint p : cantos)
            EXPECT_LT(qGray(durante.pixel(p)), qGray(antes.pixel(p))) << p.x() << "," << p.y();
        if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
            EXPECT_TRUE(durante.save(destino + QStringLiteral("/configuracao-sobre-principal.png")));
        }
        configuracao->close();
    });
    principal.botao(TfrmPrincipal::Bloco::ConfiguracaoSistema)->click();
    EXPECT_TRUE(vista) << "the configuration window opened";
    EXPECT_FALSE(principal.fundoEscurecido());
    EXPECT_TRUE(esperarAte([&] { return mostradaNoTopo(principal); })) << qPrintable(estado(principal));
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
}

} // namespace
