#include "Tarefas.h"

#include "EsperarAte.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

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
