// The management window's event tab and its hand-off of a note to Zededa.

#include "uGerenciarDFe.h"
#include "ui_uGerenciarDFe.h"

#include "AbaEventos.h"
#include "EntregaZededa.h"
#include "Exception.h"
#include "Loading.h"
#include "Tarefas.h"

#include <QAction>
#include <QSortFilterProxyModel>

namespace {

// The note under the cursor of a list: its id, number, series and key.
struct NotaAtual {
    // An id of 0 means that no note was found; the callers test this before they use the other
    // fields.
    int id = 0;
    QString numero, serie, chave;
};

// Goes from the grid's current cell to the source row, takes the key from the model and looks that
// key up in the table. Without a current cell, a key or a matching record it returns the empty
// note.
NotaAtual notaAtual(QTableView* grade, QSortFilterProxyModel* proxy, GerenciarModel* modelo,
                    TFDMemTable& notas) {
    NotaAtual nota;
    const QModelIndex indice = grade->currentIndex();
    if (!indice.isValid())
        return nota;
    // The grid's row numbers are those of the proxy, which may sort or filter, so they have to be
    // mapped back before the model is asked.
    const int linha = proxy->mapToSource(indice).row();
    const QString chave =
        modelo->index(linha, modelo->coluna(QStringLiteral("NFE_CHAVE"))).data(Qt::EditRole).toString();
    // A successful Locate also moves the table's cursor to the record, and the field reads below
    // depend on that position.
    if (chave.isEmpty() || !notas.Locate(QStringLiteral("NFE_CHAVE"), chave))
        return nota;
    nota.id = notas.FieldByName(QStringLiteral("NFE_ID"))->AsInteger();
    nota.numero = notas.FieldByName(QStringLiteral("NFE_NUMERO"))->AsString();
    nota.serie = notas.FieldByName(QStringLiteral("NFE_SERIE"))->AsString();
    nota.chave = chave;
    return nota;
}

} // namespace

// Adds the event page, its two opening buttons and the grid's context action to the window. It
// needs the generated widgets to exist already.
void TfrmGerenciarDFe::criarEventos() {
    m_abaEventos = new TAbaEventos(m_ui->tbcPrincipal);
    m_abaEventos->setObjectName(QStringLiteral("tbEventos"));
    m_ui->tbcPrincipal->addWidget(m_abaEventos);
    connect(m_abaEventos->btnVoltarEventosNFe(), &QPushButton::clicked, this,
            &TfrmGerenciarDFe::btnVoltarEventosNFeClick);

    auto* btnEventos = new QPushButton(QStringLiteral("Eventos NF-e"), m_ui->tbNFe);
    btnEventos->setObjectName(QStringLiteral("btnEventos"));
    // Inserting at count() - 1 puts the button just before the bar's last item: with 5 items it
    // takes index 4 and the last one moves to 5.
    m_ui->hBarraNFe->insertWidget(m_ui->hBarraNFe->count() - 1, btnEventos);
    connect(btnEventos, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnEventosClick);
    auto* btnEventoCTe = new QPushButton(QStringLiteral("Eventos CT-e"), m_ui->tbCTe);
    btnEventoCTe->setObjectName(QStringLiteral("btnEventoCTe"));
    m_ui->hFiltroCTe1->insertWidget(m_ui->hFiltroCTe1->count() - 1, btnEventoCTe);
    connect(btnEventoCTe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnEventoCTeClick);

    auto* acConsultaEventos =
        new QAction(QStringLiteral("Consultar eventos no portal da NF-e."), m_ui->gridNFe);
    acConsultaEventos->setObjectName(QStringLiteral("acConsultaEventos"));
    m_ui->gridNFe->addAction(acConsultaEventos);
    // With this policy Qt builds the context menu from the grid's own actions, so no menu handler
    // is needed.
    m_ui->gridNFe->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(acConsultaEventos, &QAction::triggered, this, &TfrmGerenciarDFe::acConsultaEventosExecute);
}

bool TfrmGerenciarDFe::naAbaEventos() const {
    return m_ui->tbcPrincipal->currentWidget() == m_abaEventos;
}

void TfrmGerenciarDFe::btnEventosClick() {
    abrirEventos(false);
}

void TfrmGerenciarDFe::btnEventoCTeClick() {
    abrirEventos(true);
}

// Finds the current note, reads its events on a worker and switches to the event page when there
// are some. With no events, or after an error, the user stays on the list and sees a toast.
void TfrmGerenciarDFe::abrirEventos(bool cte) {
    const NotaAtual nota = cte ? notaAtual(m_ui->GridCTe, m_proxyCTe, m_modeloCTe, tableNotaFiscal)
                               : notaAtual(m_ui->gridNFe, m_proxyNFe, m_modeloNFe, tableNotaFiscal);
    // Tested before the loading notice goes up, so this return has nothing to take down.
    if (nota.id == 0) {
        toast(cte ? QStringLiteral("Nenhuma CT-e selecionada! ")
                  : QStringLiteral("Nenhuma NF-e selecionada! "),
              corErro);
        return;
    }
    TLoading::Show(this, QStringLiteral("aguarde. carregando eventos..."));
    // Remembers which list was the source, because btnVoltarEventosNFeClick needs it to choose the
    // page to return to.
    ViewEventosCTe = cte;
    // The worker gets its own copies of the server settings and the id and does not reach into the
    // window.
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, id = nota.id] {
            return TAbaEventos::getEventos(servidor, QString::number(id));
        },
        [this, cte, nota](TFDMemTable eventos) {
            // Each of the two callbacks takes the loading notice down first, so no outcome leaves
            // it standing.
            TLoading::Hide(this);
            if (!TAbaEventos::temEventos(eventos)) {
                toast(cte ? QStringLiteral("Não há eventos para CT-e selecionado! ")
                          : QStringLiteral("Não há eventos para NF-e selecionada! "),
                      corErro);
                return;
            }
            m_abaEventos->mostrar(std::move(eventos), nota.numero, nota.serie, nota.chave);
            m_ui->tbcPrincipal->setCurrentWidget(m_abaEventos);
            // From the NF-e list the window is left only through the tab's "Voltar".
            if (!cte) {
                m_ui->recMenu->setEnabled(false);
                m_ui->btnSair->setEnabled(false);
            }
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmGerenciarDFe.eventos"), motivo);
            toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}

// Enables the menu and the exit button whichever list was the source. Coming from the CT-e list
// they were not disabled by abrirEventos, so this changes nothing there.
void TfrmGerenciarDFe::btnVoltarEventosNFeClick() {
    m_ui->tbcPrincipal->setCurrentWidget(ViewEventosCTe ? m_ui->tbCTe : m_ui->tbNFe);
    m_ui->recMenu->setEnabled(true);
    m_ui->btnSair->setEnabled(true);
}

// Hands the current NF-e to the other program in three steps: build the arguments, write the
// pending row, start the program. The list is reloaded afterwards.
void TfrmGerenciarDFe::acConsultaEventosExecute() {
    const NotaAtual nota = notaAtual(m_ui->gridNFe, m_proxyNFe, m_modeloNFe, tableNotaFiscal);
    if (nota.id == 0) {
        toast(QStringLiteral("Nenhuma NF-e selecionada! "), corErro);
        return;
    }
    QStringList argumentos;
    // The arguments are built while the window is still enabled, so an exception here needs no
    // undoing.
    try {
        argumentos = EntregaZededa::argumentos(nota.chave, m_dados.EmpresaAtivaID, QString::number(nota.id),
                                               m_dados.UsuarioLogadoID);
    } catch (const std::exception& e) {
        toast(mensagemDe(e), corErro);
        return;
    }
    // Until Zededa ends the window takes no input, but it keeps painting: the wait is on a worker.
    setEnabled(false);
    // The init-captures are evaluated now, on the UI thread, so the time recorded is that of the
    // click and not that of the worker's start.
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, nota, empresa = m_dados.EmpresaAtivaID, agora = m_ambiente.agora(),
         lancador = m_ambiente.lancador, pasta = m_ambiente.componentes.pastaPrograma, argumentos] {
            // The row is written before the program starts. If writing throws, the launch below is
            // skipped and the failure callback runs.
            EntregaZededa::registrarPendencia(servidor, nota.id, nota.chave, empresa, agora);
            // Zededa tells nothing back but what it records on the server; a program that did not
            // start is as silent.
            return lancador ? EntregaZededa::abrirPortal(*lancador, pasta, argumentos) : -1;
        },
        [this](int) {
            // The result is ignored, so the -1 given when there is no launcher also ends in an
            // enabled window and a reload.
            setEnabled(true);
            carregar(true);
        },
        // The pending row could not be written: the hand-off ends, and says why.
        [this](const QString& motivo) {
            setEnabled(true);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmGerenciarDFe.zededa"), motivo);
            toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}
