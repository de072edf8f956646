/*
 * Tests two dialog classes that take the same calls: a scripted one that answers from prepared
 * queues and records what it was asked, and one that opens real Qt boxes. Scripted tests load the
 * answers first, make the calls and then read the records back. The Qt tests arm a polling timer
 * before the call, because that call does not return until the box is closed. Where a background
 * job asks the question, aguardarTarefas must come before its result is read.
 */
#include "DialogosQt.h"
#include "Tarefas.h"

#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Widgets belong to the thread of the application object, so its thread is the one to compare a
// dialog's thread with.
QThread* threadDaInterface() {
    return QCoreApplication::instance()->thread();
}

// What a person would see and press in the next modal dialog of type T: checks it on arrival and acts
// on it, as soon as it is shown.
template <typename T>
void quandoAparecer(std::function<void(T*)> agir) {
    // Arm this before the call that opens the dialog: the modal loop inside that call is what
    // delivers the timeouts.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // agir is captured by copy because this function returns long before the dialog exists.
    // Whatever agir itself captures by reference must still be alive while the dialog is open.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, agir] {
        auto* dialogo = qobject_cast<T*>(QApplication::activeModalWidget());
        // With no modal widget, or one of another type, qobject_cast gives null and the next tick,
        // 5 ms later, tries again.
        if (!dialogo || !dialogo->isVisible())
            return;
        // Stopped before acting, since agir may run more events and a second tick would act on the
        // same dialog. Deletion is deferred because this lambda, owned by the timer's connection,
        // is still running.
        timer->stop();
        timer->deleteLater();
        agir(dialogo);
    });
    timer->start();
}

// Compares the whole text, so a mnemonic ampersand in a label would prevent the match. Returns
// null when no button matches.
QPushButton* botaoComTexto(QMessageBox* caixa, const QString& texto) {
    for (QAbstractButton* b : caixa->buttons())
        if (b->text() == texto)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

TEST(DialogosRoteirizados, RegistraCadaChamadaComOQueFoiMostrado) {
    DialogosRoteirizados dialogos;
    // An unscripted question reports a test failure, so the three questions get an answer
    // beforehand. The error message has one button and needs none.
    dialogos.responderEntrada(std::nullopt);
    dialogos.responderArquivo(QString());
    dialogos.responderPasta(QString());
    dialogos.mensagem(nullptr, TipoMensagem::Erro, QStringLiteral("Falhou"));
    dialogos.entrada(nullptr, QStringLiteral("Senha"), QStringLiteral("Informe a senha"),
                     QStringLiteral("x"));
    dialogos.abrirArquivo(nullptr, QStringLiteral("Certificado"),
                          QStringLiteral("Certificados (*.pfx *.p12)"));
    dialogos.escolherPasta(nullptr, QStringLiteral("Destino"));

    const auto chamadas = dialogos.chamadas();
    // Must stop the test on a wrong size, because the lines below index the list up to 3.
    ASSERT_EQ(chamadas.size(), 4);
    EXPECT_EQ(chamadas[0].tipo, DialogosRoteirizados::Tipo::Mensagem);
    EXPECT_EQ(chamadas[0].tipoMensagem, TipoMensagem::Erro);
    EXPECT_EQ(chamadas[0].texto, QStringLiteral("Falhou"));
    EXPECT_EQ(chamadas[1].tipo, DialogosRoteirizados::Tipo::Entrada);
    EXPECT_EQ(chamadas[1].titulo, QStringLiteral("Senha"));
    EXPECT_EQ(chamadas[1].texto, QStringLiteral("Informe a senha"));
    // extra depends on the kind of call: here it is the initial value of the entry, and for a file
    // it is the filter.
    EXPECT_EQ(chamadas[1].extra, QStringLiteral("x"));
    EXPECT_EQ(chamadas[2].tipo, DialogosRoteirizados::Tipo::AbrirArquivo);
    EXPECT_EQ(chamadas[2].extra, QStringLiteral("Certificados (*.pfx *.p12)"));
    EXPECT_EQ(chamadas[3].tipo, DialogosRoteirizados::Tipo::EscolherPasta);
    EXPECT_EQ(chamadas[3].titulo, QStringLiteral("Destino"));
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro), QStringList{QStringLiteral("Falhou")});
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Aviso).isEmpty());
}

TEST(DialogosRoteirizados, PerguntaSemRoteiroFalhaOTesteERespondeOQueNaoMudaNada) {
    // Static: what a failure check runs cannot see the test's locals.
    static DialogosRoteirizados dialogos;
    // The macro passes only if its statement raises exactly one non-fatal failure containing the
    // given text. Results are therefore stored here and compared afterwards, outside the macro.
    static Resposta resposta;
    static std::optional<QString> entrada;
    static QString arquivo;
    static QString pasta;
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Aviso, QStringLiteral("Só um aviso")), Resposta::Ok)
        << "a one-button message is no question";
    EXPECT_NONFATAL_FAILURE(
        resposta = dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QStringLiteral("Excluir?")),
        "pergunta não roteirizada (confirmação): Excluir?");
    EXPECT_NONFATAL_FAILURE(entrada =
                                dialogos.entrada(nullptr, QStringLiteral("Senha"),
                                                 QStringLiteral("Informe a senha"), QStringLiteral("x")),
                            "pergunta não roteirizada (entrada): Informe a senha");
    // File and folder calls carry no question text, so their failure quotes the title, while the
    // entry above quotes its text.
    EXPECT_NONFATAL_FAILURE(arquivo =
                                dialogos.abrirArquivo(nullptr, QStringLiteral("Certificado"), QString()),
                            "pergunta não roteirizada (arquivo): Certificado");
    EXPECT_NONFATAL_FAILURE(pasta = dialogos.escolherPasta(nullptr, QStringLiteral("Destino")),
                            "pergunta não roteirizada (pasta): Destino");
    // These are the answers of a user who backs out: No, no value at all, and empty paths.
    EXPECT_EQ(resposta, Resposta::Nao);
    EXPECT_EQ(entrada, std::nullopt);
    EXPECT_TRUE(arquivo.isEmpty());
    EXPECT_TRUE(pasta.isEmpty());
}

TEST(DialogosRoteirizados, RespondeNaOrdemDoRoteiroECadaTipoDaSuaFila) {
    DialogosRoteirizados dialogos;
    // The middle No tells a queue that advances from one that repeats its first answer, and the
    // last Yes from one that sticks at its second.
    dialogos.responder(Resposta::Sim);
    dialogos.responder(Resposta::Nao);
    dialogos.responder(Resposta::Sim);
    dialogos.responderEntrada(QStringLiteral("123"));
    dialogos.responderArquivo(QStringLiteral("/tmp/a.pfx"));
    dialogos.responderPasta(QStringLiteral("/tmp"));

    // A one-button message cannot say yes: it takes nothing from the confirmations' script.
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Informacao, QString()), Resposta::Ok);
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QString()), Resposta::Sim);
    // Asked between two confirmations although its answer was scripted last: with one queue shared
    // by the kinds, this call would meet the pending No instead.
    EXPECT_EQ(dialogos.escolherPasta(nullptr, QString()), QStringLiteral("/tmp"));
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QString()), Resposta::Nao);
    EXPECT_EQ(dialogos.entrada(nullptr, QString(), QString(), QString()), QStringLiteral("123"));
    EXPECT_EQ(dialogos.abrirArquivo(nullptr, QString(), QString()), QStringLiteral("/tmp/a.pfx"));
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QString()), Resposta::Sim);
}

TEST(DialogosRoteirizados, PerguntaDeUmTrabalhoPorSincronizarERespondidaNaThreadDaInterface) {
    DialogosRoteirizados dialogos;
    dialogos.responder(Resposta::Sim);
    QObject janela;
    std::atomic<bool> confirmou{false};
    executarEmSegundoPlano(&janela, [&] {
        // Starts with an answer that is not scripted, so confirmou becomes true only if the lambda
        // ran and finished before sincronizar returned.
        Resposta r = Resposta::Cancelar;
        sincronizar(&janela, [&] {
            r = dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QStringLiteral("Continuar?"));
        });
        confirmou = r == Resposta::Sim;
    });
    // The job needs this thread to run its question, so the wait has to go on serving posted work;
    // merely blocking here would deadlock.
    aguardarTarefas();
    EXPECT_TRUE(confirmou);
    const auto chamadas = dialogos.chamadas();
    ASSERT_EQ(chamadas.size(), 1);
    EXPECT_EQ(chamadas[0].thread, threadDaInterface());
}

TEST(DialogosRoteirizados, ChamadasDeVariasThreadsSaoTodasRegistradas) {
    DialogosRoteirizados dialogos;
    constexpr int trabalhos = 8;
    constexpr int porTrabalho = 50;
    for (int t = 0; t < trabalhos; ++t)
        executarEmSegundoPlano(nullptr, [&dialogos] {
            // Warnings need no script, so the jobs compete only for the record. porTrabalho is a
            // constant and needs no capture.
            for (int i = 0; i < porTrabalho; ++i)
                dialogos.mensagem(nullptr, TipoMensagem::Aviso, QStringLiteral("aviso"));
        });
    aguardarTarefas();
    // 8 jobs of 50 calls must leave 400 entries; an append lost between threads would show as a
    // smaller count. The order among jobs is not checked.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Aviso).size(), trabalhos * porTrabalho);
}

TEST(DialogosQt, TituloDeCadaTipo) {
    // The box tests below compare against titulo itself, so the literal words are pinned only
    // here.
    EXPECT_EQ(DialogosQt::titulo(TipoMensagem::Aviso), QStringLiteral("Atenção"));
    EXPECT_EQ(DialogosQt::titulo(TipoMensagem::Erro), QStringLiteral("Erro"));
    EXPECT_EQ(DialogosQt::titulo(TipoMensagem::Informacao), QStringLiteral("Informação"));
    EXPECT_EQ(DialogosQt::titulo(TipoMensagem::Confirmacao), QStringLiteral("Confirmação"));
}

TEST(DialogosQt, QuebrasDeLinhaComRetornoViramLinhas) {
    // The pair \r\n must give one break, not two: the three breaks of the input stay three in the
    // result.
    EXPECT_EQ(DialogosQt::comQuebrasDeLinha(QStringLiteral("a\rb\r\nc\nd")), QStringLiteral("a\nb\nc\nd"));
}

// One row of the table below: the kind of message, the button to press, the full set of buttons
// expected on the box and the answer that must come back.
struct CasoDeMensagem {
    TipoMensagem tipo;
    QString botaoPressionado;
    QStringList botoes;
    Resposta esperada;
};

TEST(DialogosQt, MostraACaixaDeMensagemEDevolveOBotaoPressionado) {
    const CasoDeMensagem casos[] = {
        {TipoMensagem::Aviso, QStringLiteral("OK"), {QStringLiteral("OK")}, Resposta::Ok},
        {TipoMensagem::Erro, QStringLiteral("OK"), {QStringLiteral("OK")}, Resposta::Ok},
        {TipoMensagem::Informacao, QStringLiteral("OK"), {QStringLiteral("OK")}, Resposta::Ok},
        {TipoMensagem::Confirmacao,
         QStringLiteral("Sim"),
         {QStringLiteral("Sim"), QStringLiteral("Não")},
         Resposta::Sim},
        {TipoMensagem::Confirmacao,
         QStringLiteral("Não"),
         {QStringLiteral("Sim"), QStringLiteral("Não")},
         Resposta::Nao},
    };
    for (const CasoDeMensagem& caso : casos) {
        SCOPED_TRACE(caso.botaoPressionado.toStdString() + " em " +
                     DialogosQt::titulo(caso.tipo).toStdString());
        QString titulo, texto;
        QStringList botoes;
        // Capturing the loop's locals by reference works because the lambda runs inside the call
        // to mensagem below, within the same iteration.
        quandoAparecer<QMessageBox>([&](QMessageBox* caixa) {
            titulo = caixa->windowTitle();
            texto = caixa->text();
            for (QAbstractButton* b : caixa->buttons())
                botoes << b->text();
            // If the button is absent the box is still dismissed, so mensagem returns and the
            // comparisons can report what was shown.
            if (QPushButton* b = botaoComTexto(caixa, caso.botaoPressionado))
                b->click();
            else
                caixa->reject();
        });
        DialogosQt dialogos;
        const Resposta r = dialogos.mensagem(nullptr, caso.tipo, QStringLiteral("Linha 1\rLinha 2"));
        EXPECT_EQ(r, caso.esperada);
        EXPECT_EQ(titulo, DialogosQt::titulo(caso.tipo));
        EXPECT_EQ(texto, QStringLiteral("Linha 1\nLinha 2"));
        // The order of buttons in a box varies with the platform's layout, so both lists are
        // sorted before comparing.
        botoes.sort();
        QStringList esperados = caso.botoes;
        esperados.sort();
        EXPECT_EQ(botoes, esperados);
    }
}

TEST(DialogosQt, FecharUmaConfirmacaoENao) {
    // reject is what Escape leads to, and here it must count as No rather than as a third answer.
    quandoAparecer<QMessageBox>([](QMessageBox* caixa) { caixa->reject(); });
    DialogosQt dialogos;
    EXPECT_EQ(dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QStringLiteral("Excluir?")),
              Resposta::Nao);
}

TEST(DialogosQt, MensagemPedidaPorUmTrabalhoAbreNaThreadDaInterface) {
    // A plain pointer is enough: the timer's lambda writes it on this same thread. confirmou is
    // atomic because the job's thread writes it.
    QThread* threadDaCaixa = nullptr;
    quandoAparecer<QMessageBox>([&](QMessageBox* caixa) {
        threadDaCaixa = caixa->thread();
        botaoComTexto(caixa, QStringLiteral("Sim"))->click();
    });
    DialogosQt dialogos;
    std::atomic<bool> confirmou{false};
    // Unlike the scripted case, the job calls mensagem directly, without sincronizar, so
    // DialogosQt itself has to move the box to the interface thread.
    executarEmSegundoPlano(nullptr, [&] {
        confirmou = dialogos.mensagem(nullptr, TipoMensagem::Confirmacao, QStringLiteral("Continuar?")) ==
                    Resposta::Sim;
    });
    aguardarTarefas();
    EXPECT_TRUE(confirmou);
    EXPECT_EQ(threadDaCaixa, threadDaInterface());
}

TEST(DialogosQt, EntradaDevolveOTextoOuNadaQuandoCancelada) {
    DialogosQt dialogos;
    QString rotulo, inicial;
    // The label and initial value are read before the text is replaced, and the new text is set
    // before accept, which ends the dialog.
    quandoAparecer<QInputDialog>([&](QInputDialog* d) {
        rotulo = d->labelText();
        inicial = d->textValue();
        d->setTextValue(QStringLiteral("novo"));
        d->accept();
    });
    EXPECT_EQ(dialogos.entrada(nullptr, QStringLiteral("Título"), QStringLiteral("Valor:"),
                               QStringLiteral("velho")),
              QStringLiteral("novo"));
    EXPECT_EQ(rotulo, QStringLiteral("Valor:"));
    EXPECT_EQ(inicial, QStringLiteral("velho"));

    // Cancelling gives no value rather than an empty string, so callers can tell it from an
    // accepted empty text.
    quandoAparecer<QInputDialog>([](QInputDialog* d) { d->reject(); });
    EXPECT_EQ(dialogos.entrada(nullptr, QStringLiteral("Título"), QStringLiteral("Valor:"), QString()),
              std::nullopt);
}

} // namespace
