#include "Tarefas.h"
#include "Exception.h"

#include "EsperarAte.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

QThread* threadDaInterface() {
    return QCoreApplication::instance()->thread();
}

// An object that counts the events of one type delivered to it.
struct ContadorDeEventos : QObject {
    explicit ContadorDeEventos(QEvent::Type tipo)
        : tipo(tipo) {}
    bool event(QEvent* e) override {
        if (e->type() == tipo)
            ++recebidos;
        return QObject::event(e);
    }
    QEvent::Type tipo;
    int recebidos = 0;
};

TEST(Tarefas, TrabalhoRodaForaDaThreadDaInterfaceEAguardarEsperaOFim) {
    std::atomic<QThread*> ondeRodou{nullptr};
    std::atomic<bool> terminou{false};
    executarEmSegundoPlano(nullptr, [&] {
        ondeRodou = QThread::currentThread();
        terminou = true;
    });
    aguardarTarefas();
    EXPECT_TRUE(terminou);
    EXPECT_NE(ondeRodou.load(), nullptr);
    EXPECT_NE(ondeRodou.load(), threadDaInterface());
    EXPECT_EQ(tarefasEmAndamento(), 0);
}

// Each work has a thread of its own at once: works that wait for each other all get to run, however
// few processors the machine has.
TEST(Tarefas, TrabalhosRodamLadoALado) {
    constexpr int quantos = 16;
    std::mutex mutex;
    std::condition_variable cv;
    int chegaram = 0;
    std::atomic<int> viramTodos{0};
    for (int i = 0; i < quantos; ++i)
        executarEmSegundoPlano(nullptr, [&] {
            std::unique_lock lock(mutex);
            ++chegaram;
            cv.notify_all();
            // The limit only keeps a broken pool from hanging the test.
            if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return chegaram == quantos; }))
                ++viramTodos;
        });
    aguardarTarefas();
    EXPECT_EQ(viramTodos, quantos);
}

TEST(Tarefas, SincronizarDeUmTrabalhoRodaNaThreadDaInterfaceERetornaDepois) {
    QObject contexto;
    std::atomic<QThread*> ondeRodou{nullptr};
    std::atomic<bool> retornouDepois{false};
    executarEmSegundoPlano(&contexto, [&] {
        bool rodou = false;
        sincronizar(&contexto, [&] {
            ondeRodou = QThread::currentThread();
            rodou = true;
        });
        retornouDepois = rodou;
    });
    // aguardarTarefas on the UI thread must deliver the worker's call, or this would never end.
    aguardarTarefas();
    EXPECT_EQ(ondeRodou.load(), threadDaInterface());
    EXPECT_TRUE(retornouDepois);
}

TEST(Tarefas, SincronizarNaPropriaThreadRodaNaHora) {
    QObject contexto;
    bool rodou = false;
    sincronizar(&contexto, [&] { rodou = true; });
    EXPECT_TRUE(rodou);
}

TEST(Tarefas, SincronizarComContextoJaDestruidoNaoFazNadaENaoTrava) {
    auto* contexto = new QObject;
    QPointer<QObject> guarda(contexto);
    delete contexto;
    std::atomic<bool> rodou{false};
    std::atomic<bool> retornou{false};
    executarEmSegundoPlano(nullptr, [&] {
        sincronizar(guarda, [&] { rodou = true; });
        retornou = true;
    });
    aguardarTarefas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(retornou);
    EXPECT_FALSE(rodou);
}

TEST(Tarefas, EnfileirarNaoEsperaERodaDepoisNaThreadDoContexto) {
    QObject contexto;
    std::atomic<QThread*> ondeRodou{nullptr};
    std::atomic<bool> enfileirou{false};
    executarEmSegundoPlano(nullptr, [&] {
        enfileirar(&contexto, [&] { ondeRodou = QThread::currentThread(); });
        enfileirou = true;
    });
    // This thread delivers no events meanwhile, so the call can only be waiting in the queue: the
    // worker was not held until it ran.
    while (!enfileirou)
        QThread::yieldCurrentThread();
    EXPECT_EQ(ondeRodou.load(), nullptr);
    ASSERT_TRUE(esperarAte([&] { return ondeRodou.load() != nullptr; }));
    aguardarTarefas();
    EXPECT_EQ(ondeRodou.load(), threadDaInterface());
}

TEST(Tarefas, EnfileirarNaPropriaThreadFicaParaDepois) {
    QObject contexto;
    bool rodou = false;
    enfileirar(&contexto, [&] { rodou = true; });
    EXPECT_FALSE(rodou);
    EXPECT_TRUE(esperarAte([&] { return rodou; }));
}

TEST(Tarefas, EnfileirarParaContextoDestruidoEDescartado) {
    bool rodou = false;
    {
        // Destroyed with the call still waiting in the queue.
        QObject contexto;
        enfileirar(&contexto, [&] { rodou = true; });
    }
    // Destroyed before the call was made: the guard the window kept is null.
    auto* outro = new QObject;
    QPointer<QObject> guarda(outro);
    delete outro;
    enfileirar(guarda, [&] { rodou = true; });

    // A later call to a living object runs after both would have: once it ran, they had their chance.
    QObject vivo;
    bool marcador = false;
    enfileirar(&vivo, [&] { marcador = true; });
    ASSERT_TRUE(esperarAte([&] { return marcador; }));
    EXPECT_FALSE(rodou);
}

TEST(Tarefas, FalhaDoTrabalhoChegaAoDonoNaSuaThread) {
    QObject dono;
    QString mensagem;
    QThread* onde = nullptr;
    executarEmSegundoPlano(
        &dono, [] { throw Exception(QStringLiteral("Falha ao consultar")); }, nullptr,
        [&](const QString& m) {
            mensagem = m;
            onde = QThread::currentThread();
        });
    aguardarTarefas();
    ASSERT_TRUE(esperarAte([&] { return !mensagem.isEmpty(); }));
    EXPECT_EQ(mensagem, QStringLiteral("Falha ao consultar"));
    EXPECT_EQ(onde, threadDaInterface());
}

TEST(Tarefas, FalhaDeTrabalhoCujoDonoSeFoiEDescartadaEOProgramaSegue) {
    std::mutex mutex;
    std::condition_variable cv;
    bool donoSeFoi = false;
    bool avisado = false;
    auto dono = std::make_unique<QObject>();
    executarEmSegundoPlano(
        dono.get(),
        [&] {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return donoSeFoi; });
            throw std::runtime_error("boom");
        },
        nullptr, [&](const QString&) { avisado = true; });
    executarEmSegundoPlano(nullptr, [] { throw 42; });
    dono.reset();
    {
        std::lock_guard lock(mutex);
        donoSeFoi = true;
    }
    cv.notify_all();
    aguardarTarefas();

    QObject vivo;
    bool marcador = false;
    enfileirar(&vivo, [&] { marcador = true; });
    ASSERT_TRUE(esperarAte([&] { return marcador; }));
    EXPECT_FALSE(avisado);
    EXPECT_EQ(tarefasEmAndamento(), 0);
}

// For a test: every worker rests after each hand-over to the UI thread, as one preempted there does.
// The pause the program was run with comes back afterwards, for the tests that follow.
struct PausaDeTeste {
    explicit PausaDeTeste(std::chrono::milliseconds pausa)
        : anterior(tarefas::pausaDeTeste()) {
        tarefas::definirPausaDeTeste(pausa);
    }
    ~PausaDeTeste() { tarefas::definirPausaDeTeste(anterior); }
    PausaDeTeste(const PausaDeTeste&) = delete;
    PausaDeTeste& operator=(const PausaDeTeste&) = delete;
    const std::chrono::milliseconds anterior;
};

// The result arrives on the owner's thread with the work already counted ended, however long the
// worker's thread takes to end after handing it over.
TEST(Tarefas, OResultadoChegaAoDonoPorValorNaSuaThread) {
    PausaDeTeste pausa(std::chrono::milliseconds(20));
    QObject dono;
    std::unique_ptr<int> recebido;
    QThread* onde = nullptr;
    int emAndamentoAoChegar = -1;
    executarEmSegundoPlano(
        &dono, [] { return std::make_unique<int>(42); }, // a result that only moves
        [&](std::unique_ptr<int> r) {
            recebido = std::move(r);
            onde = QThread::currentThread();
            emAndamentoAoChegar = tarefasEmAndamentoDe(&dono);
        });
    ASSERT_TRUE(esperarAte([&] { return recebido != nullptr; }));
    EXPECT_EQ(*recebido, 42);
    EXPECT_EQ(onde, threadDaInterface());
    EXPECT_EQ(emAndamentoAoChegar, 0);
    EXPECT_EQ(tarefasEmAndamentoDe(&dono), 0);
}

// A stop's wait on the UI thread runs the calls workers make to it, and nothing else of the event
// queue: what else is pending (here an event for another object) waits for the event loop.
TEST(Tarefas, AEsperaDeUmaParadaSoEntregaAsChamadasDosTrabalhos) {
    ContadorDeEventos outro(QEvent::User);
    QObject dono;
    auto comecou = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> chamadaRodou{false};
    executarEmSegundoPlano(&dono, [comecou, &chamadaRodou, &dono](const PedidoDeParada& parada) {
        *comecou = true;
        parada.aguardar(std::chrono::hours(1));
        sincronizar(QCoreApplication::instance(), [&chamadaRodou] { chamadaRodou = true; });
        // Also for the owner itself: its stop does not end it, so the call runs.
        sincronizar(&dono, [] {});
    });
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));
    QCoreApplication::postEvent(&outro, new QEvent(QEvent::User));

    pararTarefasDe(&dono);
    EXPECT_TRUE(chamadaRodou);
    EXPECT_EQ(outro.recebidos, 0);
    QCoreApplication::sendPostedEvents(&outro);
    EXPECT_EQ(outro.recebidos, 1);
}

// A worker that runs until it is told to stop or released, and says whether it saw the stop.
struct TrabalhoLongo {
    std::shared_ptr<std::atomic<bool>> liberado = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> viuParada = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> comecou = std::make_shared<std::atomic<bool>>(false);

    int operator()(const PedidoDeParada& parada) const {
        *comecou = true;
        while (!*liberado) {
            if (parada.pedido()) {
                *viuParada = true;
                return -1;
            }
            QThread::yieldCurrentThread();
        }
        return 1;
    }
};

TEST(Tarefas, PararOsTrabalhosDeUmDonoNaoTocaOsDeOutro) {
    QObject janela;
    QObject outraJanela;
    TrabalhoLongo daJanela;
    TrabalhoLongo daOutra;
    bool concluiuJanela = false;
    bool falhouJanela = false;
    int resultadoOutra = 0;
    executarEmSegundoPlano(
        &janela, daJanela, [&](int) { concluiuJanela = true; }, [&](const QString&) { falhouJanela = true; });
    executarEmSegundoPlano(&outraJanela, daOutra, [&](int r) { resultadoOutra = r; });
    ASSERT_TRUE(esperarAte([&] { return *daJanela.comecou && *daOutra.comecou; }));
    EXPECT_EQ(tarefasEmAndamentoDe(&janela), 1);

    // The stop reaches the long worker, the wait ends with it, and its result is not delivered.
    pararTarefasDe(&janela);
    EXPECT_TRUE(*daJanela.viuParada);
    EXPECT_EQ(tarefasEmAndamentoDe(&janela), 0);
    EXPECT_EQ(tarefasEmAndamentoDe(&outraJanela), 1) << "the other window's worker goes on";
    EXPECT_FALSE(*daOutra.viuParada);

    // Work started after the stop runs and completes as usual.
    bool depois = false;
    executarEmSegundoPlano(
        &janela, [] { return 7; }, [&](int r) { depois = r == 7; });
    ASSERT_TRUE(esperarAte([&] { return depois; }));

    *daOutra.liberado = true;
    ASSERT_TRUE(esperarAte([&] { return resultadoOutra == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(concluiuJanela);
    EXPECT_FALSE(falhouJanela);
}

TEST(Tarefas, JanelaFechadaDuranteOTrabalhoNaoRecebeAConclusao) {
    TrabalhoLongo trabalho;
    auto janela = std::make_unique<QObject>();
    std::atomic<bool> concluiu{false};
    executarEmSegundoPlano(janela.get(), trabalho, [&](int) { concluiu = true; });
    ASSERT_TRUE(esperarAte([&] { return trabalho.comecou->load(); }));
    // The owner goes without waiting: the worker holds only copies, so it may finish on its own.
    janela.reset();
    *trabalho.liberado = true;
    aguardarTarefas();
    QObject vivo;
    bool marcador = false;
    enfileirar(&vivo, [&] { marcador = true; });
    ASSERT_TRUE(esperarAte([&] { return marcador; }));
    EXPECT_FALSE(concluiu);
}

// A worker resting between rounds is woken by the stop at once: a rest of an hour cannot hold the
// stop (the test would hang), and a rest that no stop interrupts runs its full length.
TEST(Tarefas, OPedidoDeParadaAcordaUmTrabalhoQueDescansa) {
    QObject dono;
    auto comecou = std::make_shared<std::atomic<bool>>(false);
    auto acordadoPelaParada = std::make_shared<std::atomic<bool>>(false);
    executarEmSegundoPlano(&dono, [comecou, acordadoPelaParada](const PedidoDeParada& parada) {
        *comecou = true;
        *acordadoPelaParada = parada.aguardar(std::chrono::hours(1));
    });
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));
    pararTarefasDe(&dono);
    EXPECT_TRUE(*acordadoPelaParada);

    std::optional<bool> depois;
    executarEmSegundoPlano(
        &dono, [](const PedidoDeParada& parada) { return parada.aguardar(std::chrono::milliseconds(1)); },
        [&](bool r) { depois = r; });
    ASSERT_TRUE(esperarAte([&] { return depois.has_value(); }));
    EXPECT_FALSE(*depois) << "a stop requested before this work started is not this work's";
}

TEST(Tarefas, PararNumaThreadQueNaoEADaInterface) {
    QObject dono;
    TrabalhoLongo trabalho;
    executarEmSegundoPlano(&dono, trabalho);
    ASSERT_TRUE(esperarAte([&] { return trabalho.comecou->load(); }));
    std::atomic<bool> parou{false};
    executarEmSegundoPlano(nullptr, [&] {
        pararTarefasDe(&dono);
        parou = true;
    });
    aguardarTarefas();
    EXPECT_TRUE(parou);
    EXPECT_TRUE(*trabalho.viuParada);
}

// A call queued for an owner that has ended is dropped at once: nothing reaches the owner, which
// may by then be halfway through its destruction (where a delivered call leaks Qt's connection data).
TEST(Tarefas, UmaChamadaParaUmDonoEncerradoNaoChegaAEle) {
    ContadorDeEventos vivo(QEvent::MetaCall);
    ContadorDeEventos encerrado(QEvent::MetaCall);
    encerrarTarefasDe(&encerrado);
    bool rodouNoVivo = false;
    bool rodouNoEncerrado = false;
    enfileirar(&vivo, [&] { rodouNoVivo = true; });
    enfileirar(&encerrado, [&] { rodouNoEncerrado = true; });
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rodouNoVivo);
    EXPECT_FALSE(rodouNoEncerrado);
    EXPECT_EQ(encerrado.recebidos, 0);
}

// A window's end waits for the workers of the windows it owns (its children end after its own
// destructor's body). That wait delivers queued calls, and none of them may reach the window that is
// already half gone: its own end stopped everything of it for good.
TEST(Tarefas, UmDonoEncerradoNadaRodaEnquantoOsFilhosTerminam) {
    struct Filho : QObject {
        using QObject::QObject;
        ~Filho() override { encerrarTarefasDe(this); }
    };
    struct Pai : QObject {
        std::function<void()> aoEncerrar;
        ~Pai() override {
            encerrarTarefasDe(this);
            aoEncerrar();
        }
    };
    std::atomic<int> rodouDoPai{0};
    std::atomic<bool> filhoTerminou{false};
    {
        Pai pai;
        auto* filho = new Filho(&pai);
        // The child's worker outlives the parent's destructor body, so the child's end waits.
        executarEmSegundoPlano(filho, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            filhoTerminou = true;
        });
        // What the parent's window would still have in flight as it ends.
        pai.aoEncerrar = [&] {
            enfileirar(&pai, [&] { ++rodouDoPai; });
            executarEmSegundoPlano(
                &pai, [&] { ++rodouDoPai; }, [&] { ++rodouDoPai; });
        };
    }
    EXPECT_TRUE(filhoTerminou);
    aguardarTarefas();
    QCoreApplication::processEvents();
    EXPECT_EQ(rodouDoPai, 0);

    // An object later built at the same address is a new owner: its works run.
    QObject outro;
    bool rodou = false;
    executarEmSegundoPlano(
        &outro, [] {}, [&] { rodou = true; });
    ASSERT_TRUE(esperarAte([&] { return rodou; }));
}

} // namespace
