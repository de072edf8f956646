/*
 * Tests the overlays that block a window or one area of it, the panels that each keep their own
 * overlay, and the timed notice bars. Most cases build the small window of Janela, call the
 * TLoading functions, look for the overlay or bar among the window's children, and then click or
 * type as a user would. Animations are usually set to the moment of interest instead of being
 * waited for. Overlays shown through TLoading are tracked per window and a new notice replaces the
 * running one even in another window, so many cases turn on the order of calls.
 */
#include "Loading.h"
#include "LoadingOverlay.h"
#include "LoadingPanel.h"
#include "LoadingToast.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A window like the ones that use the overlay: a field, a button, and a framed area with its own button.
struct Janela {
    // Must stay the first member: members are initialised in declaration order and the ones below
    // take it as parent. The parent also owns them, so the raw pointers last as long as the
    // window.
    std::unique_ptr<QWidget> janela = std::make_unique<QWidget>();
    QLineEdit* campo = new QLineEdit(janela.get());
    QPushButton* botao = new QPushButton(QStringLiteral("Salvar"), janela.get());
    QFrame* area = new QFrame(janela.get());
    QPushButton* botaoNaArea = new QPushButton(QStringLiteral("Filtrar"), area);
    int cliquesBotao = 0;
    int cliquesBotaoNaArea = 0;

    Janela() {
        janela->resize(480, 360);
        campo->setGeometry(20, 20, 200, 24);
        botao->setGeometry(20, 60, 100, 30);
        area->setGeometry(200, 100, 260, 240);
        area->setFrameShape(QFrame::Box);
        // Relative to the area at (200, 100), so in window coordinates this button starts at (220,
        // 120).
        botaoNaArea->setGeometry(20, 20, 100, 30);
        // The lambdas capture this, so a Janela must stay where it was built. The window is the
        // context object, so the connections end with it.
        QObject::connect(botao, &QPushButton::clicked, janela.get(), [this] { ++cliquesBotao; });
        QObject::connect(botaoNaArea, &QPushButton::clicked, janela.get(), [this] { ++cliquesBotaoNaArea; });
        janela->show();
        janela->activateWindow();
        campo->setFocus();
        // Clicks are sent to the native window, which has to be on screen first. EXPECT is used
        // because ASSERT returns from the function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    }
};

// Clicks where the user would: on the window at the widget's position, so the click reaches whatever
// is on top there rather than being handed to the widget directly.
void clicarSobre(QWidget* w) {
    // Sending the click to the native window leaves Qt to find the widget under the point. For the
    // area's button the local centre (49, 14) maps to (269, 134) in the window.
    QWidget* topo = w->window();
    QTest::mouseClick(topo->windowHandle(), Qt::LeftButton, {}, w->mapTo(topo, w->rect().center()));
}

// Looking at direct children only lets a test tell an overlay on the window from one on an area
// inside it.
QList<TLoadingOverlay*> overlaysEm(const QWidget* w) {
    return w->findChildren<TLoadingOverlay*>(Qt::FindDirectChildrenOnly);
}

// Brings the overlay's fades to their end state without waiting for them.
void concluirEntrada(QObject* raiz) {
    for (QAbstractAnimation* a : raiz->findChildren<QAbstractAnimation*>()) {
        // The fades run once, while the spinner's rotation loops without end and has no end state,
        // so it is left running.
        if (a->loopCount() == 1)
            a->setCurrentTime(a->duration());
    }
}

// The fade acts on the widget that holds the spinner, so the effect is read from the spinner's
// parent. A missing effect gives -1, which is no valid opacity and so fails a comparison instead
// of passing as 0.
qreal opacidadeConteudo(const TLoadingOverlay* overlay) {
    auto* efeito =
        qobject_cast<QGraphicsOpacityEffect*>(overlay->spinner()->parentWidget()->graphicsEffect());
    return efeito != nullptr ? efeito->opacity() : -1.0;
}

class LoadingTest : public ::testing::Test {
protected:
    // Runs before j is destroyed, so the window is still there. It also runs for tests that
    // already hid their overlay, which relies on a repeated Hide doing nothing.
    void TearDown() override { TLoading::Hide(j.janela.get()); }
    Janela j;
};

TEST_F(LoadingTest, HideSemOverlayNaoFazNada) {
    TLoading::Hide(j.janela.get());
    TLoading::Hide(j.janela.get());
    EXPECT_TRUE(overlaysEm(j.janela.get()).isEmpty());
    // Hide takes away the overlay, not the window it is given.
    EXPECT_TRUE(j.janela->isVisible());
}

TEST_F(LoadingTest, HideDepoisQueAJanelaMorreuNaoFazNada) {
    auto outra = std::make_unique<QWidget>();
    const QPointer<QWidget> vigia = outra.get();
    TLoading::Show(outra.get(), QStringLiteral("Carregando..."));
    // Destroying the window also destroys the overlay, its child, without any Hide. The guarded
    // pointer is null by then, so the next call passes null.
    outra.reset();
    TLoading::Hide(vigia.data());
    TLoading::Hide(j.janela.get());
    // The tracking must not keep the dead overlay: a later Show works normally.
    TLoading::Show(j.janela.get(), QStringLiteral("De novo"));
    EXPECT_EQ(overlaysEm(j.janela.get()).size(), 1);
}

TEST_F(LoadingTest, ShowCobreAJanelaEHideRemoveTudo) {
    // The focus must start in the field, or the check at the end that it returns there would mean
    // nothing.
    ASSERT_EQ(j.janela->focusWidget(), j.campo);
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando..."));
    const auto overlays = overlaysEm(j.janela.get());
    ASSERT_EQ(overlays.size(), 1);
    EXPECT_EQ(overlays.first()->geometry(), j.janela->rect());
    EXPECT_TRUE(overlays.first()->isVisible());
    // childAt gives the topmost widget at a point, so this shows that the overlay, not the button,
    // is what a click there meets.
    EXPECT_TRUE(overlays.first()->isAncestorOf(j.janela->childAt(j.botao->geometry().center())));
    EXPECT_TRUE(overlays.first()->isAncestorOf(j.janela->focusWidget()));

    TLoading::Hide(j.janela.get());
    // No events are processed between Hide and these checks, so the overlay has to leave the
    // window's children at once; one merely waiting for deferred deletion would still be found.
    EXPECT_TRUE(overlaysEm(j.janela.get()).isEmpty());
    EXPECT_TRUE(j.janela->findChildren<QWidget*>(QStringLiteral("TLoadingMensagem")).isEmpty());
    EXPECT_EQ(j.janela->focusWidget(), j.campo) << "focus goes back to where the user was";
}

TEST_F(LoadingTest, MontagemDoOverlayConformeAMensagem) {
    struct Caso {
        QString msg;
        bool temRotulo;
    };
    const Caso casos[] = {
        {QString(), false},
        {QStringLiteral("Consultando documentos, aguarde..."), true},
        {QStringLiteral("<b>não é marcação</b> & segue"), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg.toStdString());
        // Each pass shows over the overlay of the pass before, which is replaced, so the pointers
        // have to be fetched again every time.
        TLoading::Show(j.janela.get(), c.msg);
        TLoadingOverlay* overlay = overlaysEm(j.janela.get()).value(0);
        ASSERT_NE(overlay, nullptr);
        const QPoint centro = overlay->rect().center();

        QWidget* spinner = overlay->spinner();
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->size(), QSize(25, 25));
        EXPECT_LE(qAbs(spinner->geometry().center().x() - centro.x()), 1);
        // The spinner sits 55 pixels above the centre to leave room for the message: in the
        // 360-high window the centre is at 179 and the spinner's at 124. One pixel is allowed
        // because integer centres round.
        EXPECT_LE(qAbs(spinner->geometry().center().y() - (centro.y() - 55)), 1);

        QLabel* rotulo = overlay->mensagem();
        const auto rotulosVisiveis = overlay->findChildren<QLabel*>();
        // Without a message there is no label to take the focus, so the overlay itself or
        // something inside it must hold it.
        if (!c.temRotulo) {
            EXPECT_EQ(rotulo, nullptr);
            for (QLabel* l : rotulosVisiveis)
                EXPECT_TRUE(l->text().isEmpty() || !l->isVisible());
            EXPECT_TRUE(overlay->isAncestorOf(j.janela->focusWidget()) || j.janela->focusWidget() == overlay);
            continue;
        }
        ASSERT_NE(rotulo, nullptr);
        EXPECT_EQ(rotulo->text(), c.msg);
        // Plain text makes the third case show its tags and ampersand as written instead of being
        // read as markup.
        EXPECT_EQ(rotulo->textFormat(), Qt::PlainText);
        EXPECT_TRUE(rotulo->isVisible());
        EXPECT_TRUE(rotulo->wordWrap());
        EXPECT_EQ(rotulo->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        // 50 pixels are left free on each side: 480 - 100 gives 380.
        EXPECT_EQ(rotulo->width(), j.janela->width() - 100);
        EXPECT_EQ(rotulo->height(), 70);
        EXPECT_LE(qAbs(rotulo->geometry().center().x() - centro.x()), 1);
        EXPECT_GT(rotulo->y(), spinner->geometry().bottom());
        EXPECT_EQ(rotulo->font().pixelSize(), 13);
        EXPECT_EQ(rotulo->palette().color(QPalette::WindowText).rgba(), 0xFFFEFFFFu);
        // The label takes the keyboard away from the covered controls, yet stays out of the Tab
        // order.
        EXPECT_EQ(j.janela->focusWidget(), rotulo);
        EXPECT_EQ(rotulo->focusPolicy() & Qt::TabFocus, 0);
    }
}

TEST_F(LoadingTest, EntradaAnimadaChegaAoFundoEscurecidoEConteudoOpaco) {
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando..."));
    TLoadingOverlay* overlay = overlaysEm(j.janela.get()).value(0);
    ASSERT_NE(overlay, nullptr);
    // No events have run since Show, so both fades are still at their start.
    EXPECT_DOUBLE_EQ(overlay->opacidadeAtual(), 0.0);
    EXPECT_DOUBLE_EQ(opacidadeConteudo(overlay), 0.0);

    int fades = 0;
    for (QAbstractAnimation* a : overlay->findChildren<QAbstractAnimation*>()) {
        // A single run marks a fade; the endless rotation is skipped here and checked on its own
        // below.
        if (a->loopCount() == 1) {
            ++fades;
            EXPECT_EQ(a->duration(), 200);
            EXPECT_EQ(a->state(), QAbstractAnimation::Running);
        }
    }
    EXPECT_EQ(fades, 2);
    concluirEntrada(overlay);
    // The two fades end differently: the backdrop stays partly see-through at 0.7, while the
    // content becomes fully opaque.
    EXPECT_DOUBLE_EQ(overlay->opacidadeAtual(), 0.7);
    EXPECT_DOUBLE_EQ(opacidadeConteudo(overlay), 1.0);

    const auto giros = overlay->spinner()->findChildren<QVariantAnimation*>();
    ASSERT_EQ(giros.size(), 1);
    // A loop count of -1 means forever: one full turn from 0 to 360 degrees every 800 ms until the
    // overlay goes.
    EXPECT_EQ(giros.first()->loopCount(), -1);
    EXPECT_EQ(giros.first()->duration(), 800);
    EXPECT_EQ(giros.first()->startValue().toReal(), 0.0);
    EXPECT_EQ(giros.first()->endValue().toReal(), 360.0);
    EXPECT_EQ(giros.first()->state(), QAbstractAnimation::Running);
}

TEST_F(LoadingTest, CliqueEmBotaoCobertoSoFuncionaDepoisDoHide) {
    // This click on the bare button shows that the helper works, so the unchanged counts under the
    // overlay mean blocking and not a click that missed.
    clicarSobre(j.botao);
    ASSERT_EQ(j.cliquesBotao, 1) << "the click helper must reach an uncovered button";

    TLoading::Show(j.janela.get(), QStringLiteral("Salvando..."));
    clicarSobre(j.botao);
    clicarSobre(j.botaoNaArea);
    EXPECT_EQ(j.cliquesBotao, 1);
    EXPECT_EQ(j.cliquesBotaoNaArea, 0);

    TLoading::Hide(j.janela.get());
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 2);
}

TEST_F(LoadingTest, TecladoNaoAlcancaOsControlesCobertos) {
    int atalhos = 0;
    auto* salvar = new QAction(j.janela.get());
    salvar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    j.janela->addAction(salvar);
    QObject::connect(salvar, &QAction::triggered, j.janela.get(), [&atalhos] { ++atalhos; });
    // Keys go to whatever holds the window's focus, as real typing does, so the same call can be
    // repeated with the overlay up.
    QTest::keyClick(j.janela->focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(atalhos, 1) << "the shortcut must work without the overlay";

    TLoading::Show(j.janela.get(), QStringLiteral("Salvando..."));
    QWidget* foco = j.janela->focusWidget();
    // Several steps forward and one back: focus that could leave the overlay would end on a
    // covered control and change what the last check sees.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(j.janela->focusWidget(), Qt::Key_Tab);
    QTest::keyClick(j.janela->focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(j.janela->focusWidget(), foco);
    QTest::keyClick(j.janela->focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClicks(j.janela->focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(atalhos, 1);
    EXPECT_TRUE(j.campo->text().isEmpty());
}

TEST_F(LoadingTest, ControleCriadoDuranteOLoadingFicaCoberto) {
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando..."));
    int cliques = 0;
    // A child created after the overlay is stacked above it, so the overlay has to raise itself
    // again to keep covering the window.
    auto* novo = new QPushButton(QStringLiteral("Novo"), j.janela.get());
    novo->setGeometry(20, 300, 100, 30);
    QObject::connect(novo, &QPushButton::clicked, j.janela.get(), [&cliques] { ++cliques; });
    novo->show();
    // Lets pending events run, giving the overlay the chance to react to the new child before the
    // click.
    QTest::qWait(0);
    clicarSobre(novo);
    EXPECT_EQ(cliques, 0);
}

TEST_F(LoadingTest, ShowEmCobreSoAAreaEODemaisContinuaUtilizavel) {
    TLoading::ShowEm(j.area, QStringLiteral("Filtrando..."));
    // The overlay must hang on the area itself, not on the window with a smaller rectangle; its
    // message is then 260 - 100 = 160 pixels wide.
    EXPECT_TRUE(overlaysEm(j.janela.get()).isEmpty());
    TLoadingOverlay* overlay = overlaysEm(j.area).value(0);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), j.area->rect());
    ASSERT_NE(overlay->mensagem(), nullptr);
    EXPECT_EQ(overlay->mensagem()->width(), j.area->width() - 100);

    // The click outside the area must count and the one inside must not, both while the overlay is
    // up.
    clicarSobre(j.botao);
    clicarSobre(j.botaoNaArea);
    EXPECT_EQ(j.cliquesBotao, 1);
    EXPECT_EQ(j.cliquesBotaoNaArea, 0);

    // Hide gets the window, not the area, and must still find the overlay.
    TLoading::Hide(j.janela.get());
    EXPECT_TRUE(overlaysEm(j.area).isEmpty());
    clicarSobre(j.botaoNaArea);
    EXPECT_EQ(j.cliquesBotaoNaArea, 1);
}

TEST_F(LoadingTest, NovoShowSubstituiOAnterior) {
    TLoading::Show(j.janela.get(), QStringLiteral("Primeiro"));
    TLoading::Show(j.janela.get(), QStringLiteral("Segundo"));
    auto overlays = overlaysEm(j.janela.get());
    ASSERT_EQ(overlays.size(), 1);
    ASSERT_NE(overlays.first()->mensagem(), nullptr);
    EXPECT_EQ(overlays.first()->mensagem()->text(), QStringLiteral("Segundo"));

    // One overlay is tracked per window, whatever part of the window it covers.
    TLoading::ShowEm(j.area, QStringLiteral("Terceiro"));
    // The window's own overlay went when the area's was shown, although the two cover different
    // widgets.
    EXPECT_TRUE(overlaysEm(j.janela.get()).isEmpty());
    EXPECT_EQ(overlaysEm(j.area).size(), 1);
    TLoading::Hide(j.janela.get());
    EXPECT_TRUE(overlaysEm(j.area).isEmpty());
}

TEST_F(LoadingTest, OverlayAcompanhaORedimensionamento) {
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando..."));
    TLoadingOverlay* overlay = overlaysEm(j.janela.get()).value(0);
    ASSERT_NE(overlay, nullptr);
    // The last size is narrower than the message's margins: 90 - 100 would be negative, so the
    // width must stop at 0. The spinner keeps following the centre even past the top edge, at 39 -
    // 55 = -16.
    const QSize tamanhos[] = {{800, 600}, {300, 200}, {90, 80}};
    for (const QSize& t : tamanhos) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(t.width()).arg(t.height()).toStdString());
        j.janela->resize(t);
        EXPECT_EQ(overlay->geometry(), j.janela->rect());
        const QPoint centro = overlay->rect().center();
        EXPECT_LE(qAbs(overlay->spinner()->geometry().center().x() - centro.x()), 1);
        EXPECT_LE(qAbs(overlay->spinner()->geometry().center().y() - (centro.y() - 55)), 1);
        EXPECT_EQ(overlay->mensagem()->width(), qMax(0, t.width() - 100));
    }
    // In the 90x80 window the button's centre, (69, 74), is still inside, so the click does land
    // in the window and has to be stopped by the overlay.
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 0);
}

TEST_F(LoadingTest, ToastNoTopoOuNaBaseComMargens) {
    // Nothing of the window under either edge's bar: the bar keeps to its edge.
    for (QWidget* w : std::initializer_list<QWidget*>{j.campo, j.botao, j.area})
        w->hide();
    struct Caso {
        Qt::Alignment alinhamento;
        QRgb fundo;
        int yEsperado; // for a 480x360 window
    };
    const Caso casos[] = {
        {Qt::AlignBottom, corErro, 360 - 20 - 40},
        {Qt::AlignTop, corSucesso, 20},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(int(c.alinhamento));
        // The last argument is the notice's time in seconds. The first bar is still up when the
        // second pass starts, so that pass also checks the replacement.
        TLoading::ToastMessage(j.janela.get(), QStringLiteral("Registro salvo."), c.alinhamento, c.fundo,
                               corTextoToast, 5);
        const auto toasts = j.janela->findChildren<TLoadingToast*>();
        ASSERT_EQ(toasts.size(), 1) << "a new toast replaces the running one";
        TLoadingToast* toast = toasts.first();
        // The bar is 40 high with margins of 20: in a 480x360 window it is 440 wide and starts at
        // y 300 at the bottom, or at y 20 at the top.
        EXPECT_EQ(toast->geometry(), QRect(20, c.yEsperado, 480 - 40, 40));
        EXPECT_TRUE(toast->isVisible());
        ASSERT_NE(toast->mensagem(), nullptr);
        EXPECT_EQ(toast->mensagem()->text(), QStringLiteral("Registro salvo."));
        EXPECT_EQ(toast->mensagem()->geometry(), toast->rect());
        EXPECT_EQ(toast->mensagem()->alignment(), Qt::AlignCenter);
        EXPECT_EQ(toast->mensagem()->font().pixelSize(), 13);
        EXPECT_EQ(toast->mensagem()->palette().color(QPalette::WindowText).rgba(), corTextoToast);
    }
    // The bar still up is the one from the last case, at the top, so it keeps y 20 and only
    // widens, to 600 - 40 = 560.
    j.janela->resize(600, 400);
    TLoadingToast* toast = j.janela->findChild<TLoadingToast*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->geometry(), QRect(20, 20, 560, 40));
}

TEST_F(LoadingTest, ToastDeixaPassarCliquesForaDaBarra) {
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Falha ao salvar."), Qt::AlignTop, corErro,
                           corTextoToast, 5);
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 1);
    // The bar itself takes the clicks on it.
    const TLoadingToast* toast = j.janela->findChild<TLoadingToast*>();
    ASSERT_NE(toast, nullptr);
    // The position is read from the bar rather than computed, because the bar may leave its edge
    // to avoid the controls.
    const QPoint sobre = toast->geometry().center();
    QTest::mouseClick(j.janela->windowHandle(), Qt::LeftButton, {}, sobre);
    // The label fills the whole bar, so it is the label, not the bar, that childAt finds there.
    EXPECT_EQ(j.janela->childAt(sobre)->objectName(), QStringLiteral("TLoadingToastMensagem"));
}

// A toast reports an action whose buttons are on screen: it never lies over them (nor over a field),
// and, where the window has room, over no text either (a title bar of the window's own).
TEST_F(LoadingTest, ToastNuncaCobreOsBotoesDaAcao) {
    struct Caso {
        const char* nome;
        Qt::Alignment alinhamento;
        bool cheia; // controls all down the window: no free place
    };
    const Caso casos[] = {
        {"barra de ações embaixo", Qt::AlignBottom, false},
        {"título em cima", Qt::AlignTop, false},
        {"janela cheia", Qt::AlignBottom, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Built anew in each pass, so the bar of the pass before is destroyed with its window
        // before the next one is asked for.
        QWidget janela;
        janela.resize(560, 300);
        auto* titulo = new QLabel(QStringLiteral("Informando Centro de Custo"), &janela);
        titulo->setGeometry(10, 10, 300, 24);
        auto* enviar = new QPushButton(QStringLiteral("Enviar"), &janela);
        enviar->setGeometry(370, 255, 80, 28);
        auto* voltar = new QPushButton(QStringLiteral("Voltar"), &janela);
        voltar->setGeometry(460, 255, 80, 28);
        // Seven fields, at y 40 to 220, leave gaps of 4 pixels, and only 17 rows remain under the
        // buttons: nowhere does a 40-high bar fit.
        if (c.cheia)
            for (int y = 40; y < 250; y += 30)
                (new QLineEdit(&janela))->setGeometry(10, y, 540, 26);
        janela.show();
        TLoading::ToastMessage(&janela, QStringLiteral("Enviando..."), c.alinhamento, corSucesso,
                               corTextoToast, 5);
        const TLoadingToast* toast = janela.findChild<TLoadingToast*>();
        ASSERT_NE(toast, nullptr);
        const QRect barra = toast->geometry();
        // Only the size is fixed here; where the bar ends up is free as long as it keeps off the
        // widgets checked below.
        EXPECT_EQ(barra.width(), 560 - 40);
        EXPECT_EQ(barra.height(), 40);
        EXPECT_FALSE(barra.intersects(enviar->geometry()));
        EXPECT_FALSE(barra.intersects(voltar->geometry()));
        // Keeping off the title is required only where the window has room to spare.
        if (!c.cheia) {
            EXPECT_FALSE(barra.intersects(titulo->geometry()));
        }
        if (!c.cheia) {
            for (const QLineEdit* campo : janela.findChildren<QLineEdit*>())
                EXPECT_FALSE(barra.intersects(campo->geometry()));
        }
    }
}

// A window with no free place for the notice grows at its edge by the notice's room while it shows.
// When the notice goes, the window gives back exactly that room; a size the user gave it meanwhile
// stays as the user left it.
TEST(LoadingToastTest, AJanelaQueCresceuPeloAvisoDevolveSoOEspacoQueGanhou) {
    struct Caso {
        const char* nome;
        std::optional<QSize> mudanca; // what the user adds to the grown window's size
    };
    const Caso casos[] = {
        {"o usuário não mexe", std::nullopt},
        {"o usuário a aumenta", QSize(60, 90)},
        {"o usuário só a estreita", QSize(-40, 0)},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QWidget janela;
        auto* coluna = new QVBoxLayout(&janela);
        for (int i = 0; i < 6; ++i)
            coluna->addWidget(new QLineEdit(QStringLiteral("Campo %1").arg(i + 1), &janela));
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        // At its least height, full of fields: no place for the bar.
        janela.resize(420, janela.minimumSizeHint().height());
        // Taken after the shrink to the minimum height, as this is the size the window must return
        // to when the user leaves it alone.
        const QSize antes = janela.size();
        TLoading::ToastMessage(&janela, QStringLiteral("Nenhuma NF-e selecionada! "), Qt::AlignBottom,
                               corErro, corTextoToast, 5);
        // Becomes null when the notice is deleted, which is how the end of the test knows that it
        // has gone.
        QPointer<TLoadingToast> aviso = janela.findChild<TLoadingToast*>();
        ASSERT_FALSE(aviso.isNull());
        const QSize comAviso = janela.size();
        // Without growth there would be nothing to give back, so the test stops here.
        ASSERT_GT(comAviso.height(), antes.height()) << "the window made room for the notice";
        EXPECT_EQ(comAviso.width(), antes.width());
        for (const QLineEdit* campo : janela.findChildren<QLineEdit*>())
            EXPECT_FALSE(aviso->geometry().intersects(campo->geometry()));

        // An untouched window returns to antes. Once the user resizes it, even in width alone, the
        // grown height stays: the case that takes 40 off the width ends 40 narrower and as tall as
        // it was with the notice.
        QSize esperado = antes;
        if (caso.mudanca) {
            esperado = comAviso + *caso.mudanca;
            janela.resize(esperado);
            ASSERT_EQ(janela.size(), esperado);
        }
        // The notice goes with its time.
        aviso->animacao()->setCurrentTime(aviso->animacao()->duration());
        // Setting the time to the end finishes the animation, but the notice may be deleted only
        // when events run, so the wait processes them for up to 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return aviso.isNull(); }, 5000));
        EXPECT_EQ(janela.size(), esperado);
    }
}

TEST_F(LoadingTest, ToastApareceAcimaDoOverlay) {
    TLoading::Show(j.janela.get(), QStringLiteral("Salvando..."));
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Salvo."), Qt::AlignBottom, corSucesso,
                           corTextoToast, 5);
    // A control added afterwards re-raises the overlay; the toast must stay above it.
    (new QLabel(j.janela.get()))->show();
    QTest::qWait(0);
    // The middle of the bar: half of the 480 width, and 20 of margin plus half of the bar's 40 up
    // from the bottom, which gives (240, 320).
    const QPoint meioDaBarra(240, 360 - 20 - 20);
    QWidget* noTopo = j.janela->childAt(meioDaBarra);
    ASSERT_NE(noTopo, nullptr);
    // The prefix accepts either the bar or its label, whichever lies on top at that point.
    EXPECT_TRUE(noTopo->objectName().startsWith(QStringLiteral("TLoadingToast")));
    // Staying above the overlay must not cost the blocking: the button still lies under it.
    EXPECT_TRUE(
        overlaysEm(j.janela.get()).first()->isAncestorOf(j.janela->childAt(j.botao->geometry().center())));
}

TEST_F(LoadingTest, OpacidadeDoToastAoLongoDoTempo) {
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Salvo."), Qt::AlignBottom, corSucesso,
                           corTextoToast, 6);
    TLoadingToast* toast = j.janela->findChild<TLoadingToast*>();
    ASSERT_NE(toast, nullptr);
    QPropertyAnimation* anim = toast->animacao();
    // 6 seconds become 6000 ms, so the uncapped curve rises by 1 each second and the cap holds
    // from 1000 to 5000 ms.
    ASSERT_EQ(anim->duration(), 6000);
    EXPECT_DOUBLE_EQ(toast->opacidade(), 0.0);
    struct Caso {
        int ms;
        qreal opacidade;
    };
    // Opacity 0 → 3 over half the time and back, capped at 1.
    const Caso casos[] = {{0, 0.0},    {500, 0.5},  {1000, 1.0}, {2000, 1.0},  {3000, 1.0},
                          {4000, 1.0}, {5000, 1.0}, {5500, 0.5}, {5999, 0.001}};
    // At 500 ms the curve gives 3 * 500 / 3000 = 0.5, and at 5500 ms the 500 ms left give the
    // same. The last case stops 1 ms short, because reaching the end would finish the animation
    // and the notice with it.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ms);
        anim->setCurrentTime(c.ms);
        EXPECT_NEAR(toast->opacidade(), c.opacidade, 0.002);
    }
}

TEST_F(LoadingTest, ToastSomeSozinhoAoFimDoTempo) {
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Rápido."), Qt::AlignBottom, corSucesso,
                           corTextoToast, 1);
    // The one case that lets the notice's second really pass, so it covers the timing itself and
    // not only the end state.
    QPointer<TLoadingToast> toast = j.janela->findChild<TLoadingToast*>();
    ASSERT_FALSE(toast.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast.isNull(); }, 5000));
    // The label has to go with its bar; one left behind would still be a child of the window.
    EXPECT_TRUE(j.janela->findChildren<QLabel*>(QStringLiteral("TLoadingToastMensagem")).isEmpty());
    // Tracking is clear: the next toast is the only one.
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Outro."), Qt::AlignTop, corErro, corTextoToast, 5);
    EXPECT_EQ(j.janela->findChildren<TLoadingToast*>().size(), 1);
}

TEST_F(LoadingTest, NovoToastEmOutraJanelaRemoveOAnterior) {
    auto outra = std::make_unique<QWidget>();
    outra->resize(300, 200);
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Um"), Qt::AlignBottom, corErro, corTextoToast, 5);
    TLoading::ToastMessage(outra.get(), QStringLiteral("Dois"), Qt::AlignTop, corSucesso, corTextoToast, 5);
    // There is one notice for the whole program: showing it on the second window removes it from
    // the first at once, with no events processed in between.
    EXPECT_TRUE(j.janela->findChildren<TLoadingToast*>().isEmpty());
    EXPECT_EQ(outra->findChildren<TLoadingToast*>().size(), 1);
    // The window dies with its toast up; the next toast must not touch it.
    outra.reset();
    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Três"), Qt::AlignTop, corErro, corTextoToast, 5);
    EXPECT_EQ(j.janela->findChildren<TLoadingToast*>().size(), 1);
}

TEST_F(LoadingTest, PaineisIndependentesEmDoisAlvos) {
    auto* outraArea = new QFrame(j.janela.get());
    outraArea->setGeometry(10, 100, 180, 240);
    outraArea->show();
    {
        // The panels live in this block so that their destructors run before the checks after it,
        // which expect both overlays to be gone.
        TLoadingPanel painelA(j.area);
        TLoadingPanel painelB(outraArea);
        painelA.Show(QStringLiteral("Vendas"));
        painelB.Show(QString());
        // A general overlay comes and goes while the panels are up. The window's tracking must not
        // take the panels' overlays for its own, although one of them covers an area that ShowEm
        // can also use.
        TLoading::Show(j.janela.get(), QStringLiteral("Geral"));
        TLoading::Hide(j.janela.get()); // must leave the panels alone
        struct Caso {
            QWidget* alvo;
            bool temRotulo;
        };
        for (const Caso& c : {Caso{j.area, true}, Caso{outraArea, false}}) {
            // The widths differ, 260 and 180, so the trace tells which target failed.
            SCOPED_TRACE(c.alvo->width());
            const auto overlays = overlaysEm(c.alvo);
            ASSERT_EQ(overlays.size(), 1);
            TLoadingOverlay* o = overlays.first();
            EXPECT_EQ(o->geometry(), c.alvo->rect());
            // In a panel the spinner sits at the very centre, without the shift of 55 upwards that
            // the window's overlay uses.
            EXPECT_LE((o->spinner()->geometry().center() - o->rect().center()).manhattanLength(), 1)
                << "spinner centred in a panel";
            EXPECT_EQ(o->mensagem() != nullptr, c.temRotulo);
            if (o->mensagem() != nullptr) {
                EXPECT_GT(o->mensagem()->y(), o->spinner()->geometry().bottom());
            }
        }
        painelA.Show(QStringLiteral("Vendas de novo"));
        // Showing again on the same panel replaces its overlay instead of stacking a second one.
        EXPECT_EQ(overlaysEm(j.area).size(), 1);
        clicarSobre(j.botaoNaArea);
        EXPECT_EQ(j.cliquesBotaoNaArea, 0);
    }
    EXPECT_TRUE(overlaysEm(j.area).isEmpty());
    EXPECT_TRUE(overlaysEm(outraArea).isEmpty());
    clicarSobre(j.botaoNaArea);
    EXPECT_EQ(j.cliquesBotaoNaArea, 1);
}

// A window that drops its overlay as it ends, as the program's windows do in their destructors.
class JanelaQueEscondeAoTerminar : public QWidget {
public:
    // This body runs before the QWidget destructor deletes the children, so the overlay still
    // exists when Hide looks for it.
    ~JanelaQueEscondeAoTerminar() override { TLoading::Hide(this); }
};

TEST_F(LoadingTest, DuasJanelasCarregandoUmaTerminaAOutraSegueBloqueada) {
    // The fixture's teardown hides only its own window, so this test has to hide the overlay of
    // this second one itself.
    Janela outra;
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando notas..."));
    TLoading::Show(outra.janela.get(), QStringLiteral("Carregando centros de custo..."));
    ASSERT_EQ(overlaysEm(j.janela.get()).size(), 1);
    ASSERT_EQ(overlaysEm(outra.janela.get()).size(), 1);

    TLoading::Hide(j.janela.get());
    // Hiding the first window's overlay frees that window and nothing else, even though the second
    // Show came later.
    EXPECT_TRUE(overlaysEm(j.janela.get()).isEmpty());
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 1);
    const auto daOutra = overlaysEm(outra.janela.get());
    ASSERT_EQ(daOutra.size(), 1) << "the window still loading keeps its overlay";
    EXPECT_TRUE(daOutra.first()->isVisible());
    ASSERT_NE(daOutra.first()->mensagem(), nullptr);
    EXPECT_EQ(daOutra.first()->mensagem()->text(), QStringLiteral("Carregando centros de custo..."));
    // Both the mouse and the keyboard must still be blocked in the window that is loading.
    clicarSobre(outra.botao);
    QTest::keyClicks(outra.janela->focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(outra.cliquesBotao, 0);
    EXPECT_TRUE(outra.campo->text().isEmpty());

    // Any widget of a window names it, as the panels and tabs that share a window do.
    TLoading::Hide(outra.botaoNaArea);
    // Hide was given a button nested in the area, so it has to go up to the window to find the
    // overlay.
    EXPECT_TRUE(overlaysEm(outra.janela.get()).isEmpty());
    clicarSobre(outra.botao);
    EXPECT_EQ(outra.cliquesBotao, 1);
}

TEST_F(LoadingTest, JanelaFechadaDuranteOLoadingLevaSoOSeuOverlay) {
    TLoading::Show(j.janela.get(), QStringLiteral("Carregando notas..."));
    auto fechada = std::make_unique<JanelaQueEscondeAoTerminar>();
    fechada->resize(300, 200);
    fechada->show();
    TLoading::Show(fechada.get(), QStringLiteral("Carregando itens..."));
    ASSERT_EQ(overlaysEm(fechada.get()).size(), 1);
    // The destructor calls Hide for a window that is going away; the other window's overlay must
    // stay up and stay tracked, as the later Hide and click confirm.
    fechada.reset();

    ASSERT_EQ(overlaysEm(j.janela.get()).size(), 1);
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 0);
    TLoading::Hide(j.janela.get());
    clicarSobre(j.botao);
    EXPECT_EQ(j.cliquesBotao, 1);
}

// Every overlay alive in the program, wherever it hangs.
int overlaysVivos() {
    int n = 0;
    // allWidgets also lists hidden and parentless widgets, so an overlay that lost its target
    // would still be counted.
    for (QWidget* w : QApplication::allWidgets())
        n += qobject_cast<TLoadingOverlay*>(w) ? 1 : 0;
    return n;
}

TEST(LoadingPanelTest, SemAlvoNaoCriaOverlayEDestruirNaoQuebra) {
    // Later counts are compared with this one rather than with zero, so overlays that already
    // existed do not matter.
    const int antes = overlaysVivos();
    auto alvo = std::make_unique<QWidget>();
    auto painel = std::make_unique<TLoadingPanel>(alvo.get());
    painel->Show(QStringLiteral("Carregando"));
    EXPECT_EQ(overlaysEm(alvo.get()).size(), 1);
    // The target dies before the panel, the reverse of the usual order, so the panel must not keep
    // using a target or overlay that no longer exists.
    alvo.reset();
    EXPECT_EQ(overlaysVivos(), antes) << "the overlay went with its target";
    painel->Show(QStringLiteral("Sem alvo")); // nothing to cover any more
    EXPECT_EQ(overlaysVivos(), antes);
    // Destroying the panel now, after its target, must not delete the overlay a second time.
    painel.reset();

    TLoadingPanel semAlvo(nullptr);
    semAlvo.Show(QStringLiteral("x"));
    EXPECT_EQ(overlaysVivos(), antes);
}

// Renders the widget to an image file and prints its path for a person to look at. EXPECT is used
// because ASSERT works only in functions that return nothing.
QString salvar(const TempDir& pasta, QWidget* w, const QString& nome) {
    const QString caminho = pasta.file(nome);
    EXPECT_TRUE(w->grab().save(caminho));
    std::printf("[ imagem   ] %s\n", qPrintable(caminho));
    return caminho;
}

TEST_F(LoadingTest, AparenciaDoOverlayEDoToast) {
    const TempDir imagens;
    j.janela->setStyleSheet(QStringLiteral("background: #e8ecf0;"));
    j.janela->setAutoFillBackground(true);
    // The plain window, taken before any overlay, is the reference for the dimming here and for
    // the bar's corner further down.
    const QImage antes = j.janela->grab().toImage();

    TLoading::Show(j.janela.get(), QStringLiteral("Consultando documentos na SEFAZ, aguarde..."));
    TLoadingOverlay* overlay = overlaysEm(j.janela.get()).value(0);
    ASSERT_NE(overlay, nullptr);
    // The fades start at 0, so without this the image would show an undimmed window.
    concluirEntrada(overlay);
    const QImage comOverlay = j.janela->grab().toImage();
    salvar(imagens, j.janela.get(), QStringLiteral("tarvelin-loading-overlay.png"));

    // Backdrop: the background dimmed to 30 %.
    const QPoint canto(5, j.janela->height() - 5);
    const QColor fundoAntes = antes.pixelColor(canto);
    const QColor fundoDepois = comOverlay.pixelColor(canto);
    // A backdrop at 0.7 leaves 0.3 of the colour beneath: red 232 must come out near 69.6 and blue
    // 240 near 72. The margin of 3 absorbs rounding.
    EXPECT_NEAR(fundoDepois.red(), fundoAntes.red() * 0.3, 3);
    EXPECT_NEAR(fundoDepois.blue(), fundoAntes.blue() * 0.3, 3);
    // Spinner: some near-white pixels in its square.
    const QRect quadrado = overlay->spinner()->geometry();
    // The square has 625 pixels and the dimmed background stays far below a lightness of 200, so
    // the pixels counted come from the spinner's drawing.
    int claros = 0;
    for (int y = quadrado.top(); y <= quadrado.bottom(); ++y)
        for (int x = quadrado.left(); x <= quadrado.right(); ++x)
            claros += comOverlay.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    EXPECT_GT(claros, 20);
    TLoading::Hide(j.janela.get());

    TLoading::ToastMessage(j.janela.get(), QStringLiteral("Erro ao gravar o registro."), Qt::AlignBottom,
                           corErro, corTextoToast, 5);
    TLoadingToast* toast = j.janela->findChild<TLoadingToast*>();
    ASSERT_NE(toast, nullptr);
    // Half of the 5 seconds, where the capped opacity is 1, so the bar's colour can be compared
    // exactly.
    toast->animacao()->setCurrentTime(2500);
    const QImage comToast = j.janela->grab().toImage();
    salvar(imagens, j.janela.get(), QStringLiteral("tarvelin-loading-toast.png"));
    const QRect barra = toast->geometry();
    // 15 pixels in from the left edge is past the rounded corner and clear of the short centred
    // text, so the pixel holds the plain bar colour.
    EXPECT_EQ(comToast.pixelColor(barra.left() + 15, barra.center().y()).rgb(), corErro);
    // Rounded corner: the very corner pixel still shows the window behind.
    EXPECT_EQ(comToast.pixelColor(barra.topLeft()).rgb(), antes.pixelColor(barra.topLeft()).rgb());

    auto painel = std::make_unique<TLoadingPanel>(j.area);
    painel->Show(QStringLiteral("Painel"));
    // The search for animations goes down from the area, so it reaches the fades of the panel's
    // overlay hanging on it.
    concluirEntrada(j.area);
    salvar(imagens, j.janela.get(), QStringLiteral("tarvelin-loading-painel.png"));
}

} // namespace
