#include "Tarefas.h"

#include "EsperarAte.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// A signal given on one thread and awaited on another.
class Sinal {
public:
    void dar() {
        {
            std::lock_guard lock(m_mutex);
            m_dado = true;
        }
        m_cv.notify_all();
    }
    // The limit only keeps a broken wait from hanging the test.
    bool aguardar() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_dado; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_dado = false;
};

// A widget that counts its paints and says when it is painted.
class Contador : public QWidget {
public:
    using QWidget::QWidget;
    int pinturas = 0;
    std::function<void()> aoPintar;

protected:
    void paintEvent(QPaintEvent*) override {
        ++pinturas;
        if (aoPintar)
            aoPintar();
    }
};

// A window on the screen, painted, with nothing of its own left in the event queue.
void mostrar(QWidget& janela) {
    janela.resize(320, 200);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    QCoreApplication::processEvents();
}

// A worker of `dono` that, once stopped, ends only after `liberar` was given: a request in flight
// that takes as long as the test needs to look at the stop's wait.
std::shared_ptr<std::atomic<bool>> trabalhoQueSoTerminaCom(QObject* dono, std::shared_ptr<Sinal> liberar) {
    auto comecou = std::make_shared<std::atomic<bool>>(false);
    executarEmSegundoPlano(dono, [comecou, liberar](const PedidoDeParada& parada) {
        *comecou = true;
        parada.aguardar(std::chrono::hours(1));
        liberar->aguardar();
    });
    return comecou;
}

// The user closes a window while its worker finishes its request: meanwhile the program's windows
// are painted, or the desktop sees a program that does not answer. An update asked for just before
// the stop is painted while the stop waits.
TEST(TarefasJanelas, AEsperaDeUmaParadaPintaAsJanelas) {
    Contador janela;
    mostrar(janela);
    QObject dono;
    auto pintada = std::make_shared<Sinal>();
    auto comecou = trabalhoQueSoTerminaCom(&dono, pintada);
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));
    const int antes = janela.pinturas;
    janela.update();
    janela.aoPintar = [pintada] { pintada->dar(); };

    pararTarefasDe(&dono);
    EXPECT_GT(janela.pinturas, antes) << "the window is painted while the stop waits";
    EXPECT_EQ(tarefasEmAndamentoDe(&dono), 0);
}

// Painting is all a stop's wait adds: input, a deferred delete and a timer due before it stay in
// the event queue while it paints, and reach their objects afterwards, from the event loop.
TEST(TarefasJanelas, AEsperaQuePintaNaoEntregaEntradaApagamentoNemTemporizador) {
    Contador janela;
    auto* botao = new QPushButton(QStringLiteral("OK"), &janela);
    botao->setGeometry(10, 10, 80, 30);
    mostrar(janela);
    QObject dono;
    auto pintada = std::make_shared<Sinal>();
    auto comecou = trabalhoQueSoTerminaCom(&dono, pintada);
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));

    int cliques = 0;
    QObject::connect(botao, &QPushButton::clicked, [&cliques] { ++cliques; });
    const QPointF centro = QRectF(botao->rect()).center();
    for (QEvent::Type tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            botao, new QMouseEvent(tipo, centro, botao->mapToGlobal(centro), Qt::LeftButton,
                                   tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                   Qt::NoModifier));
    QPointer<QObject> apagado = new QObject;
    apagado->deleteLater();
    bool disparou = false;
    QTimer::singleShot(0, [&disparou] { disparou = true; });
    // What the queue had delivered by the time the wait painted.
    int cliquesAoPintar = -1;
    bool apagadoAoPintar = true;
    bool disparouAoPintar = true;
    janela.update();
    janela.aoPintar = [&] {
        if (cliquesAoPintar != -1)
            return;
        cliquesAoPintar = cliques;
        apagadoAoPintar = apagado.isNull();
        disparouAoPintar = disparou;
        pintada->dar();
    };

    pararTarefasDe(&dono);
    ASSERT_NE(cliquesAoPintar, -1) << "the wait painted";
    EXPECT_EQ(cliquesAoPintar, 0);
    EXPECT_FALSE(apagadoAoPintar);
    EXPECT_FALSE(disparouAoPintar);
    EXPECT_EQ(cliques, 0);
    EXPECT_FALSE(apagado.isNull());
    EXPECT_FALSE(disparou);

    janela.aoPintar = nullptr;
    EXPECT_TRUE(esperarAte([&] { return disparou && cliques == 1; })) << "the event loop delivers them";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(apagado.isNull());
}

// A window opened over another, as the management windows over the main window, whose destructor
// stops its workers for good.
class JanelaQueEncerra : public Contador {
public:
    explicit JanelaQueEncerra(QWidget* dona)
        : Contador(dona, Qt::Window) {
        filho = new Contador(this);
        filho->setGeometry(10, 10, 100, 50);
    }
    ~JanelaQueEncerra() override { encerrarTarefasDe(this); }
    Contador* filho = nullptr;
};

// The end of a window waits for its worker inside its destructor: the window it was opened over is
// painted meanwhile, but not the window being destroyed, nor what it holds.
TEST(TarefasJanelas, AEsperaNoFimDeUmaJanelaNaoPintaEssaJanelaNemSeusFilhos) {
    Contador dona;
    mostrar(dona);
    auto janela = std::make_unique<JanelaQueEncerra>(&dona);
    mostrar(*janela);
    auto donaPintada = std::make_shared<Sinal>();
    auto comecou = trabalhoQueSoTerminaCom(janela.get(), donaPintada);
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));
    int pinturasNoFim = 0;
    janela->aoPintar = [&pinturasNoFim] { ++pinturasNoFim; };
    janela->filho->aoPintar = [&pinturasNoFim] { ++pinturasNoFim; };
    janela->update();
    janela->filho->update();
    dona.update();
    const int donaAntes = dona.pinturas;
    dona.aoPintar = [donaPintada] { donaPintada->dar(); };

    janela.reset();
    EXPECT_GT(dona.pinturas, donaAntes) << "the window under it is painted while the end waits";
    EXPECT_EQ(pinturasNoFim, 0) << "the window being destroyed, and its child, are not";
    EXPECT_EQ(tarefasEmAndamento(), 0);
}

// A pop-up as the management windows have them: deleted on close, a child of its window, and its
// end stops its workers for good.
class PopUp : public QDialog {
public:
    PopUp(QWidget* janela, int& destruicoes)
        : QDialog(janela)
        , m_destruicoes(destruicoes) {
        setAttribute(Qt::WA_DeleteOnClose);
        fechar = new QPushButton(QStringLiteral("Fechar"), this);
        connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    }
    ~PopUp() override {
        ++m_destruicoes;
        encerrarTarefasDe(this);
    }
    QPushButton* fechar = nullptr;

private:
    int& m_destruicoes;
};

// The user closes a pop-up whose worker still runs and at once closes its window. The pop-up's
// deferred delete is then waiting in the event queue while the window deletes the pop-up as its
// child; the pop-up's end waits for its worker, which needs the UI thread once more before it ends.
// That wait must run the worker's call and nothing else: delivering the pending deferred delete
// would destroy the pop-up a second time, inside its own destructor.
TEST(TarefasJanelas, UmPopUpFechadoEApagadoComSuaJanelaEDestruidoUmaSoVez) {
    int destruicoes = 0;
    auto janela = std::make_unique<QWidget>();
    auto* popup = new PopUp(janela.get(), destruicoes);
    janela->show();
    popup->show();
    auto comecou = std::make_shared<std::atomic<bool>>(false);
    auto ultimaPalavra = std::make_shared<std::atomic<bool>>(false);
    executarEmSegundoPlano(popup, [comecou, ultimaPalavra](const PedidoDeParada& parada) {
        *comecou = true;
        parada.aguardar(std::chrono::hours(1));
        // The last word a stopping worker gives through the UI thread, as a log line.
        sincronizar(QCoreApplication::instance(), [ultimaPalavra] { *ultimaPalavra = true; });
    });
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));

    QTest::mouseClick(popup->fechar, Qt::LeftButton);
    ASSERT_EQ(destruicoes, 0) << "closing only queues the pop-up's delete";
    janela.reset();

    EXPECT_EQ(destruicoes, 1);
    EXPECT_TRUE(*ultimaPalavra) << "the worker's own call still ran during the wait";
    EXPECT_EQ(tarefasEmAndamento(), 0);
    // What the event loop does next finds nothing more to destroy.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(destruicoes, 1);
}

} // namespace
