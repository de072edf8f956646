/*
 * Turns the selected rows of the shared list table into a fiscal event and sends it. A menu action
 * goes through prepararOperacao, which checks the selection, then descartaNotasComEvento, which
 * asks the server on a worker, then concluirPreparacao, which opens the manifestation tab. From
 * there btnEnviarOPNFeClick sends on another worker and concluirEnvio writes the results back. The
 * steps share the table's selection flag and cursor, FiOperacao and cdsMensagemErro, and these are
 * touched on the UI thread only.
 */
#include "ManifestacaoGerenciar.h"
#include "ui_uGerenciarDFe.h"

#include "ContextoGerenciar.h"
#include "EnvioManifestacao.h"
#include "GerenciarFilterModel.h"
#include "GerenciarModel.h"
#include "ListaGerenciar.h"
#include "Loading.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"

#include <QMenu>
#include <QMessageBox>
#include <QSet>

namespace {
// The table field that holds the selection flag; the grid's first column and the loops over the
// selected rows read the same name.
const QString selecionar = QStringLiteral("selecionar");
} // namespace

ManifestacaoGerenciar::ManifestacaoGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista)
    : m_contexto(contexto)
    , m_lista(lista) {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    const QString blank;
    // The manifestation tab shows the selected rows of the same list table with their send state.
    m_modeloManifesto = new GerenciarModel(
        lista.notas(),
        {{selecionar, blank},
         {QStringLiteral("Situacao_Temp"), blank},
         {QStringLiteral("NFE_NUMERO"), QStringLiteral("Número")},
         {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave")},
         {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente"), TFDMemTableColuna::Descritiva}},
        GerenciarModel::Lista::NFe, this);
    m_proxyManifesto = new GerenciarFilterModel(this);
    m_proxyManifesto->setSomenteSelecionados(true);
    GerenciarFilterModel::ligar(ui.GridManifesto, m_proxyManifesto, m_modeloManifesto,
                                {0, 40, 120, 450, 450});
    // A double click must not open a cell editor, since it shows the return message of the row.
    ui.GridManifesto->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 0 is the selection flag, set on each row shown here. It is hidden rather than left
    // out, so NFE_CHAVE stays at index 3, which GridManifestoCellDblClick relies on.
    ui.GridManifesto->hideColumn(0);
    ui.imgLegAguardando->setPixmap(ImagensGerenciar::imagem(10));
    ui.imgLegRejeitado->setPixmap(ImagensGerenciar::imagem(8));
    ui.imgLegRegistrado->setPixmap(ImagensGerenciar::imagem(9));
    connect(&lista, &ListaGerenciar::recarregada, this, &ManifestacaoGerenciar::recarregarManifesto);

    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    auto* menuNFe = new QMenu(ui.btnManifestar);
    menuNFe->addAction(QStringLiteral("Confirmar"), this, &ManifestacaoGerenciar::btnConfirmarClick);
    menuNFe->addAction(QStringLiteral("Desconhecer"), this, &ManifestacaoGerenciar::btnDesconhecerClick);
    menuNFe->addAction(QStringLiteral("OP. Não Realizada"), this,
                       &ManifestacaoGerenciar::btnOperacaoNaoRealizadaClick);
    ui.btnManifestar->setMenu(menuNFe);
    auto* menuCTe = new QMenu(ui.btnManifestarCTe);
    menuCTe->addAction(QStringLiteral("Desacordo"), this, &ManifestacaoGerenciar::btnDesacordoClick);
    menuCTe->addAction(QStringLiteral("Confirmar CT-e   [ Vesk ]"), this,
                       &ManifestacaoGerenciar::btnConfirmarCTeClick);
    ui.btnManifestarCTe->setMenu(menuCTe);
    connect(ui.btnEnviarOPNFe, &QPushButton::clicked, this, &ManifestacaoGerenciar::btnEnviarOPNFeClick);
    connect(ui.btnCancelar, &QPushButton::clicked, this, &ManifestacaoGerenciar::btnCancelarClick);
    connect(ui.GridManifesto, &QTableView::doubleClicked, this,
            &ManifestacaoGerenciar::GridManifestoCellDblClick);
    // The justification is upper case and at most 500 characters.
    connect(ui.edtJustificativaNFe, &QPlainTextEdit::textChanged, this, [this] {
        QPlainTextEdit* e = m_contexto.ui.edtJustificativaNFe;
        const QString texto = e->toPlainText();
        // The cut comes after the upper-casing because that can lengthen the text: 500 characters
        // ending in "ß" become 501 with "SS", and left(500) brings them back to 500.
        const QString ajustado = texto.toUpper().left(500);
        if (ajustado != texto) {
            // setPlainText would emit textChanged and enter this handler again.
            const QSignalBlocker bloqueio(e);
            e->setPlainText(ajustado);
            // setPlainText puts the cursor at the start, where the next typed character would land
            // before the text.
            e->moveCursor(QTextCursor::End);
        }
    });
}

void ManifestacaoGerenciar::recarregarManifesto() {
    m_modeloManifesto->recarregar();
    // The selection is read after the model's reset, so the proxy must look at it again.
    m_proxyManifesto->setSomenteSelecionados(true);
}

bool ManifestacaoGerenciar::naManifestacao() const {
    return m_contexto.ui.tbcPrincipal->currentWidget() == m_contexto.ui.tbManifesto;
}

// The five menu handlers differ only in the operation they pass; dadosOperacao supplies its event
// code, limit, notices and whether it belongs to the NF-e or the CT-e list.
void ManifestacaoGerenciar::btnConfirmarClick() {
    prepararOperacao(gerenciar::TOperacao::opConfirmacao);
}
void ManifestacaoGerenciar::btnDesconhecerClick() {
    prepararOperacao(gerenciar::TOperacao::opDesconhecimento);
}
void ManifestacaoGerenciar::btnOperacaoNaoRealizadaClick() {
    prepararOperacao(gerenciar::TOperacao::opOperacaoNaoRealizada);
}
void ManifestacaoGerenciar::btnConfirmarCTeClick() {
    prepararOperacao(gerenciar::TOperacao::opConfirmacaoCTe);
}
void ManifestacaoGerenciar::btnDesacordoClick() {
    prepararOperacao(gerenciar::TOperacao::opDesacordo);
}

// A message box needs both the operation's wish for one and a dialog service; without either, the
// text goes to a toast.
void ManifestacaoGerenciar::avisar(const QString& texto, bool emCaixa) {
    if (emCaixa && m_contexto.ambiente.dialogos)
        m_contexto.ambiente.dialogos->mensagem(&m_contexto.janela, TipoMensagem::Informacao, texto);
    else
        m_contexto.toast(texto, corErro);
}

// Writes the state to the column the grid shows and to NFSITUACAOENVIO, so the two stay equal. An
// id no longer in the table is skipped. The views are not told, so the caller reloads them, and
// the table's cursor is left on the row.
void ManifestacaoGerenciar::definirEstado(int nfeId, const QString& estado) {
    TFDMemTable& t = m_lista.notas();
    if (!t.Locate(QStringLiteral("NFE_ID"), nfeId))
        return;
    t.Edit();
    t.FieldByName(QStringLiteral("Situacao_Temp"))->SetAsString(estado);
    t.FieldByName(QStringLiteral("NFSITUACAOENVIO"))->SetAsString(estado);
    t.Post();
}

void ManifestacaoGerenciar::prepararOperacao(gerenciar::TOperacao op) {
    const gerenciar::DadosOperacao& dados = gerenciar::dadosOperacao(op);
    // The pop-up is shown only to those allowed to edit, but a handler may be reached otherwise.
    if (!m_contexto.podeEditar)
        return;
    // Every selected document is looked at, not only the one under the cursor.
    QList<gerenciar::DocumentoSelecionado> selecionados;
    TFDMemTable& notas = m_lista.notas();
    if (notas.Active())
        for (int r = 1; r <= notas.RecordCount(); ++r) {
            // Record numbers start at 1, and reading a row means moving the table's own cursor,
            // which is not put back afterwards.
            notas.SetRecNo(r);
            if (notas.FieldByName(selecionar)->AsBoolean())
                selecionados.append({notas.FieldByName(QStringLiteral("NFE_SITUACAO"))->AsString(),
                                     notas.FieldByName(QStringLiteral("NFE_SIT_NF_VESK"))->AsString()});
        }
    // An empty text lets the operation go on. An empty selection is passed too, so the decision on
    // it is taken in this call.
    const QString recusa = gerenciar::recusaDaSelecao(op, selecionados);
    if (!recusa.isEmpty()) {
        m_contexto.toast(recusa, corErro);
        return;
    }
    // The limit itself is allowed: were it 20, 20 documents would go on and 21 would stop here,
    // with all rows shown again and the list of that operation searched anew.
    if (selecionados.size() > dados.limite) {
        avisar(dados.avisoLimite, dados.avisosEmCaixa);
        m_lista.filtrarSelecionados(false);
        dados.nfe ? m_lista.btnPesquisaNFeClick() : m_lista.btnPesquisaCTeClick();
        return;
    }
    // The overlay outlives this method; concluirPreparacao hides it, or the failure handler of the
    // server query does.
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde. verificando informação..."));
    descartaNotasComEvento(dados.codigoEvento,
                           [this, op](bool descartou) { concluirPreparacao(op, descartou); });
}

void ManifestacaoGerenciar::descartaNotasComEvento(const QString& iCodigoEvento,
                                                   std::function<void(bool)> concluir) {
    // The server is asked on a worker; the rows are dropped afterwards, on this thread.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [servidor = m_contexto.ambiente.servidor, ids = m_lista.idsSelecionados(), codigo = iCodigoEvento] {
            // The ids and the event code were copied when the task was made, so the worker does
            // not touch the table.
            return gerenciar::documentosComEvento(servidor, codigo, ids);
        },
        [this, concluir = std::move(concluir)](QSet<int> comEvento) {
            // A selected document that carries the event leaves the selection; the others wait to
            // be sent.
            bool descartou = false;
            TFDMemTable& t = m_lista.notas();
            if (t.Active())
                for (int r = 1; r <= t.RecordCount(); ++r) {
                    t.SetRecNo(r);
                    if (!t.FieldByName(selecionar)->AsBoolean())
                        continue;
                    const bool descartar =
                        comEvento.contains(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger());
                    t.Edit();
                    if (descartar)
                        t.FieldByName(selecionar)->SetAsBoolean(false);
                    // "0" marks a document waiting to be sent. With 5, 7 and 9 selected and the
                    // event found on 7, row 7 loses its flag and gets an empty state, 5 and 9 get
                    // "0", and descartou ends true.
                    const QString estado = descartar ? QString() : QStringLiteral("0");
                    t.FieldByName(QStringLiteral("Situacao_Temp"))->SetAsString(estado);
                    t.FieldByName(QStringLiteral("NFSITUACAOENVIO"))->SetAsString(estado);
                    t.Post();
                    descartou = descartou || descartar;
                }
            // Called even when nothing was dropped, because the rest of the preparation hangs on
            // it.
            concluir(descartou);
        },
        [this](const QString& mensagem) {
            // On a failed query `concluir` is not called, so the overlay is hidden here; the
            // selection and the states stay as they were.
            TLoading::Hide(&m_contexto.janela);
            m_contexto.toast(mensagem, corErro);
        });
}

void ManifestacaoGerenciar::concluirPreparacao(gerenciar::TOperacao op, bool descartou) {
    const gerenciar::DadosOperacao& dados = gerenciar::dadosOperacao(op);
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    TLoading::Hide(&m_contexto.janela);
    // Counted after the drop, so it tells whether anything is left to send.
    const qsizetype restantes = m_lista.idsSelecionados().size();
    m_lista.recarregarModelos();
    if (descartou)
        avisar(dados.avisoDescartadas, dados.avisosEmCaixa);
    // Both notices can appear in a row: first that documents were dropped, then that the operation
    // is cancelled because none remain.
    if (restantes == 0) {
        avisar(dados.avisoCancelada, dados.avisosEmCaixa);
        m_lista.filtrarSelecionados(false);
        // A cancelled confirmation only shows all rows again; the other operations also read their
        // list anew.
        if (op != gerenciar::TOperacao::opConfirmacao)
            dados.nfe ? m_lista.btnPesquisaNFeClick() : m_lista.btnPesquisaCTeClick();
        return;
    }
    // Set only once the operation goes ahead, so a refused or cancelled preparation keeps the
    // former value. Sending and cancelling both read it.
    FiOperacao = op;
    m_lista.filtraSelecionadas();
    // This visibility is also the rule for sending: btnEnviarOPNFeClick demands a justification
    // only while the box is not hidden.
    ui.recJustificativa->setVisible(dados.pedeJustificativa);
    ui.edtJustificativaNFe->clear();
    ui.tbcPrincipal->setCurrentWidget(ui.tbManifesto);
    if (dados.nfe)
        ui.btnEnviarOPNFe->setEnabled(true);
    ui.lblOperacao->setText(dados.rotulo);
}

void ManifestacaoGerenciar::GridManifestoCellDblClick(const QModelIndex& indice) {
    if (!indice.isValid())
        return;
    // The index is a row of the proxy, so the key is read through it and then located in the
    // table, whose row order may differ.
    const QString chave = m_proxyManifesto->index(indice.row(), 3).data(Qt::EditRole).toString();
    TFDMemTable& notas = m_lista.notas();
    if (!notas.Locate(QStringLiteral("NFE_CHAVE"), chave))
        return;
    const int id = notas.FieldByName(QStringLiteral("NFE_ID"))->AsInteger();
    // Only documents with an error text from the last send open the box; the others ignore the
    // double click.
    if (id <= 0 || !cdsMensagemErro.contains(id))
        return;
    QMessageBox caixa(QMessageBox::NoIcon, QStringLiteral("MENSAGEM DE RETORNO"), cdsMensagemErro.value(id),
                      QMessageBox::NoButton, &m_contexto.janela);
    caixa.setObjectName(QStringLiteral("PopupMensagemErro"));
    caixa.addButton(QStringLiteral("Voltar"), QMessageBox::RejectRole);
    caixa.exec();
}

void ManifestacaoGerenciar::btnCancelarClick() {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    // A send leaves this button disabled, so leaving the tab makes it usable for the next
    // operation.
    ui.btnEnviarOPNFe->setEnabled(true);
    m_lista.filtrarSelecionados(false);
    // FiOperacao tells which tab to return to and which list to search again.
    const bool nfe = gerenciar::dadosOperacao(FiOperacao).nfe;
    ui.tbcPrincipal->setCurrentWidget(nfe ? ui.tbNFe : ui.tbCTe);
    nfe ? m_lista.btnPesquisaNFeClick() : m_lista.btnPesquisaCTeClick();
}

void ManifestacaoGerenciar::btnEnviarOPNFeClick() {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    // The buttons are shown only to those allowed to edit, but a handler may be reached otherwise.
    if (!m_contexto.podeEditar || !naManifestacao())
        return;
    const QString justificativa = ui.edtJustificativaNFe->toPlainText().trimmed();
    // isHidden reports the box's own setting and not whether its parents are on screen. The text
    // was trimmed before, so blanks do not count towards an accepted justification.
    if (!ui.recJustificativa->isHidden() && !gerenciar::justificativaAceita(justificativa)) {
        m_contexto.toast(gerenciar::avisoJustificativaCurta(), corErro);
        return;
    }
    // Everything the worker needs is gathered here, on the UI thread, and captured by value, so
    // later changes to the controls do not reach a running send.
    gerenciar::PedidoEnvio pedido;
    pedido.operacao = FiOperacao;
    pedido.justificativa = justificativa;
    pedido.dados = m_contexto.dados;
    pedido.origem = m_contexto.ambiente.componentes;
    pedido.origem.servidor = m_contexto.ambiente.servidor;
    pedido.agora = m_contexto.ambiente.agora();
    QList<int> ids;
    TFDMemTable& notas = m_lista.notas();
    for (int id : m_lista.idsSelecionados()) {
        notas.Locate(QStringLiteral("NFE_ID"), id);
        pedido.documentos.append({id, notas.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString()});
        // Kept apart from the request so that concluirEnvio handles exactly the documents sent,
        // whatever is selected by then.
        ids << id;
    }
    // Blocks a second send while this one runs; neither ending enables it again.
    ui.btnEnviarOPNFe->setEnabled(false);
    // The texts of the former send go first, so a send that fails as a whole leaves no old
    // messages behind.
    cdsMensagemErro.clear();
    ui.GridManifesto->hide();
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde... transmitindo evento a sefaz."));
    executarEmSegundoPlano(
        &m_contexto.janela,
        [pedido](const PedidoDeParada& parada) {
            return gerenciar::TEnvioManifestacao(pedido).executar(parada);
        },
        [this, ids](gerenciar::ResultadoEnvio r) { concluirEnvio(ids, r.estados, r.erros, r.configuracao); },
        [this](const QString& mensagem) {
            // A component that refused its set-up: nothing was sent and no document changed.
            TLoading::Hide(&m_contexto.janela);
            m_contexto.ui.edtJustificativaNFe->clear();
            m_contexto.ui.GridManifesto->show();
            m_contexto.toast(mensagem, corErro);
        });
}

void ManifestacaoGerenciar::concluirEnvio(const QList<int>& ids, const QMap<int, QString>& estados,
                                          const QMap<int, QString>& erros, int configuracao) {
    // A document without a returned state keeps the one it had: with 5 and 7 sent and a state only
    // for 5, row 7 is not written.
    for (int id : ids)
        if (estados.contains(id))
            definirEstado(id, estados.value(id));
    cdsMensagemErro = erros;
    // The states were written straight to the table, so the model has to read it again before the
    // grid is shown.
    recarregarManifesto();
    TLoading::Hide(&m_contexto.janela);
    m_contexto.ui.edtJustificativaNFe->clear();
    m_contexto.ui.GridManifesto->show();
    // The toast speaks of the components' set-up, not of each document; a single rejection is seen
    // in its row's state and error text.
    m_contexto.toast(gerenciar::avisoConfiguracao(configuracao),
                     configuracao == ConfiguracaoComponentes::Pronto ? 0xFF06BE58 : corErro);
}
