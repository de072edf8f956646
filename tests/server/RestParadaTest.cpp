// The application server's calls of a worker whose owner stops: a read in flight is abandoned, a
// write goes on to its answer.

#include "AppServerProcess.h"
#include "EsperarAte.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"

#include <gtest/gtest.h>

#include <QObject>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Retida = AppServerProcess::Retida;

// What the works left, read by the test once their owner stopped them.
struct Resultados {
    std::mutex mutex;
    QString leitura;
    QString gravacao;
};

// The owner stops while both of its works wait for the server: the read is abandoned at once, and
// fails as a read does, while the server still holds it; the write, released only after the stop
// (by a third work of the same owner), is made and answered. A guard releases the read twenty seconds
// later, so a stop that waits for the read returns with it released.
TEST(RestParada, AStopAbandonsTheReadInFlightAndLetsTheWriteEnd) {
    AppServerProcess server({QStringLiteral("--hold")});
    const TRestServerConfig servidor = server.config();
    const QString leitura = QStringLiteral("7 = 7");
    const QString tabela = QStringLiteral("EMPRESA");
    ASSERT_TRUE(server.reter(Retida::Leitura, leitura));
    ASSERT_TRUE(server.reter(Retida::Gravacao, tabela));

    QObject dono;
    auto r = std::make_shared<Resultados>();
    executarEmSegundoPlano(&dono, [servidor, r] {
        TFDMemTable t;
        const QString resposta =
            TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
                .get(t, QStringLiteral("SELECT EMP_ID FROM dbo.EMPRESA WHERE 7 = 7"));
        const std::lock_guard lock(r->mutex);
        r->leitura = resposta;
    });
    executarEmSegundoPlano(&dono, [servidor, r] {
        TRestEntityTarvelin entidade(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
        TFDMemTable t;
        t.FieldDefs().Add(QStringLiteral("EMP_ID"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("EMP_RAZAO"), TFieldType::ftString, 60);
        t.CreateDataSet();
        entidade.ler(t, QStringLiteral("SELECT EMP_ID, EMP_RAZAO FROM dbo.EMPRESA WHERE 1=2"));
        t.Append();
        t.FieldByName(QStringLiteral("EMP_ID"))->SetAsInteger(4711);
        t.FieldByName(QStringLiteral("EMP_RAZAO"))->SetAsString(QStringLiteral("GRAVADA NA PARADA"));
        t.Post();
        const QString resposta = entidade.put(t);
        const std::lock_guard lock(r->mutex);
        r->gravacao = resposta;
    });
    executarEmSegundoPlano(&dono, [&server, tabela](const PedidoDeParada& parada) {
        while (!parada.aguardar(std::chrono::seconds(1))) {
        }
        server.liberar(Retida::Gravacao, tabela);
    });
    ASSERT_TRUE(esperarAte([&] {
        return server.retidas(Retida::Leitura, leitura) == 1 && server.retidas(Retida::Gravacao, tabela) == 1;
    }));

    std::promise<void> parou;
    std::thread guarda([&server, leitura, fim = parou.get_future()] {
        fim.wait_for(std::chrono::seconds(20));
        server.liberar(Retida::Leitura, leitura);
    });
    pararTarefasDe(&dono);
    const int leituraRetidaAoParar = server.retidas(Retida::Leitura, leitura);
    parou.set_value();
    guarda.join();

    EXPECT_EQ(leituraRetidaAoParar, 1) << "the stop waited for the read";
    const std::lock_guard lock(r->mutex);
    EXPECT_TRUE(r->leitura.startsWith(QLatin1String("ERRO"))) << r->leitura.toStdString();
    EXPECT_TRUE(TRestEntityTarvelin::Sucesso(r->gravacao)) << r->gravacao.toStdString();
    TFDMemTable gravada;
    TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
        .ler(gravada, QStringLiteral("SELECT EMP_RAZAO FROM dbo.EMPRESA WHERE EMP_ID = 4711"));
    ASSERT_EQ(gravada.RecordCount(), 1);
    EXPECT_EQ(gravada.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString(),
              QStringLiteral("GRAVADA NA PARADA"));
}

} // namespace
