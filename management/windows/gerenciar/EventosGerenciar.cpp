/*
 * Adds the event functions to the management window: an events tab, a button on each of the NF-e
 * and CT-e lists, and a context menu action on the NF-e grid. The buttons read the selected note's
 * events on a worker and switch to the tab if there are some. The action instead records a pending
 * row, hands the note to Zededa and searches the list again when it ends. Workers belong to the
 * window and receive copies of the values they use.
 */
#include "EventosGerenciar.h"
#include "ui_uGerenciarDFe.h"

#include "AbaEventos.h"
#include "ContextoGerenciar.h"
#include "EntregaZededa.h"
#include "EventosNota.h"
#include "Exception.h"
#include "ListaGerenciar.h"
#include "Loading.h"
#include "Tarefas.h"

#include <QAction>
#include <QDialog>

namespace {

// The note under the cursor of a list; one without a key counts as none.
NotaLista notaComChave(const ListaGerenciar& lista, bool nfe) {
    NotaLista nota = lista.notaAtual(nfe);
    // A blank note is returned so that the callers need a single test, id equal to 0, for both a
    // missing selection and a missing key.
    if (nota.chave.isEmpty())
        nota = NotaLista();
    return nota;
}

} // namespace

EventosGerenciar::EventosGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista)
    : m_contexto(contexto)
    , m_lista(lista) {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    m_abaEventos = new TAbaEventos(ui.tbcPrincipal);
    m_abaEventos->setObjectName(QStringLiteral("tbEventos"));
    ui.tbcPrincipal->addWidget(m_abaEventos);
    connect(m_abaEventos->btnVoltarEventosNFe(), &QPushButton::clicked, this,
            &EventosGerenciar::btnVoltarEventosNFeClick);

    auto* btnEventos = new QPushButton(QStringLiteral("Eventos NF-e"), ui.tbNFe);
    btnEventos->setObjectName(QStringLiteral("btnEventos"));
    // Inserted before the layout's last element, which keeps its place at the end: with 5 elements
    // the button goes in at index 4.
    ui.hBarraNFe->insertWidget(ui.hBarraNFe->count() - 1, btnEventos);
    connect(btnEventos, &QPushButton::clicked, this, &EventosGerenciar::btnEventosClick);
    auto* btnEventoCTe = new QPushButton(QStringLiteral("Eventos CT-e"), ui.tbCTe);
    btnEventoCTe->setObjectName(QStringLiteral("btnEventoCTe"));
    ui.hFiltroCTe1->insertWidget(ui.hFiltroCTe1->count() - 1, btnEventoCTe);
    connect(btnEventoCTe, &QPushButton::clicked, this, &EventosGerenciar::btnEventoCTeClick);

    auto* acConsultaEventos = new QAction(QStringLiteral("Consultar eventos no portal da NF-e."), ui.gridNFe);
    acConsultaEventos->setObjectName(QStringLiteral("acConsultaEventos"));
    ui.gridNFe->addAction(acConsultaEventos);
    // With this policy Qt builds the grid's context menu from its actions; under the default
    // policy the action added above would not appear there.
    ui.gridNFe->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(acConsultaEventos, &QAction::triggered, this, &EventosGerenciar::acConsultaEventosExecute);
}

bool EventosGerenciar::naAbaEventos() const {
    return m_contexto.ui.tbcPrincipal->currentWidget() == m_abaEventos;
}

void EventosGerenciar::btnEventosClick() {
    abrirEventos(false);
}

void EventosGerenciar::btnEventoCTeClick() {
    abrirEventos(true);
}

// Serves both lists. The list's own flag means NF-e, hence the negation of `cte` when asking for
// the note.
void EventosGerenciar::abrirEventos(bool cte) {
    const NotaLista nota = notaComChave(m_lista, !cte);
    if (nota.id == 0) {
        m_contexto.toast(cte ? QStringLiteral("Nenhuma CT-e selecionada! ")
                             : QStringLiteral("Nenhuma NF-e selecionada! "),
                         corErro);
        return;
    }
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde. carregando eventos..."));
    // Remembered for btnVoltarEventosNFeClick, which has to know the list to return to. The
    // callback below uses its own copy of `cte`.
    ViewEventosCTe = cte;
    executarEmSegundoPlano(
        &m_contexto.janela,
        [servidor = m_contexto.ambiente.servidor, id = nota.id] {
            return EventosNota::getEventos(servidor, QString::number(id));
        },
        [this, cte, nota](TFDMemTable eventos) {
            Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
            TLoading::Hide(&m_contexto.janela);
            // Without events the tab is neither filled nor shown, and the menu and exit button
            // remain as they were.
            if (!EventosNota::temEventos(eventos)) {
                m_contexto.toast(cte ? QStringLiteral("Não há eventos para CT-e selecionado! ")
                                     : QStringLiteral("Não há eventos para NF-e selecionada! "),
                                 corErro);
                return;
            }
            m_abaEventos->mostrar(std::move(eventos), nota.numero, nota.serie, nota.chave);
            ui.tbcPrincipal->setCurrentWidget(m_abaEventos);
            // From the NF-e list the window is left only through the tab's "Voltar".
            if (!cte) {
                ui.recMenu->setEnabled(false);
                ui.btnSair->setEnabled(false);
            }
        },
        [this](const QString& motivo) {
            TLoading::Hide(&m_contexto.janela);
            m_contexto.registrarErro(QStringLiteral("TfrmGerenciarDFe.eventos"), motivo);
            m_contexto.toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}

void EventosGerenciar::btnVoltarEventosNFeClick() {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    ui.tbcPrincipal->setCurrentWidget(ViewEventosCTe ? ui.tbCTe : ui.tbNFe);
    // Undoes what abrirEventos did when coming from the NF-e list. Coming from the CT-e list it
    // had disabled neither, so there is nothing to undo.
    ui.recMenu->setEnabled(true);
    ui.btnSair->setEnabled(true);
}

void EventosGerenciar::acConsultaEventosExecute() {
    const NotaLista nota = notaComChave(m_lista, true);
    if (nota.id == 0) {
        m_contexto.toast(QStringLiteral("Nenhuma NF-e selecionada! "), corErro);
        return;
    }
    const TDadosBasico& dados = m_contexto.dados;
    QStringList argumentos;
    // Built before the window is disabled, so that refused arguments end in a message with the
    // window still usable.
    try {
        argumentos = EntregaZededa::argumentos(nota.chave, dados.EmpresaAtivaID, QString::number(nota.id),
                                               dados.UsuarioLogadoID);
    } catch (const std::exception& e) {
        m_contexto.toast(mensagemDe(e), corErro);
        return;
    }
    const AmbienteGerenciar& a = m_contexto.ambiente;
    // Until Zededa ends the window takes no input, but it keeps painting: the wait is on a worker.
    m_contexto.janela.setEnabled(false);
    // The time and the login values are taken now, and the worker gets copies. Both callbacks must
    // enable the window again, or it would stay blocked.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [servidor = a.servidor, id = int(nota.id), chave = nota.chave, empresa = dados.EmpresaAtivaID,
         agora = a.agora(), lancador = a.lancador, pasta = a.componentes.pastaPrograma, argumentos] {
            // The pending row comes before the start of Zededa. If writing it throws, Zededa is
            // not started and the failure callback runs.
            EntregaZededa::registrarPendencia(servidor, id, chave, empresa, agora);
            // Zededa tells nothing back but what it records on the server; a program that did not
            // start is as silent.
            return lancador ? EntregaZededa::abrePortal(*lancador, pasta, argumentos) : -1;
        },
        [this](int) {
            // The result is ignored, including the -1 given when there is no launcher. Searching
            // again brings in whatever was recorded on the server meanwhile.
            m_contexto.janela.setEnabled(true);
            m_lista.btnPesquisaNFeClick();
        },
        // The pending row could not be written: the hand-off ends, and says why.
        [this](const QString& motivo) {
            m_contexto.janela.setEnabled(true);
            m_contexto.registrarErro(QStringLiteral("TfrmGerenciarDFe.zededa"), motivo);
            m_contexto.toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}
