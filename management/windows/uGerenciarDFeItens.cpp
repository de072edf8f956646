// The management window's side of the items tab: the button on the NF-e list, the tab in the
// window's pages, and what the tab needs from the window.
#include "uGerenciarDFe.h"
#include "ui_uGerenciarDFe.h"

#include "AbaItens.h"
#include "Loading.h"

#include <QSortFilterProxyModel>

// Creates m_abaItens, which prepararAbaItens, btnItensNFClick and naAbaItens rely on, so this has
// to run before them. The tab reaches the window only through the three callbacks set below.
void TfrmGerenciarDFe::ligarAbaItens() {
    m_abaItens = new AbaItens(this, m_ui->tbcPrincipal);
    m_ui->tbcPrincipal->addWidget(m_abaItens);
    auto* botao = new QPushButton(QStringLiteral("Itens da NF-e"), m_ui->tbNFe);
    botao->setObjectName(QStringLiteral("btnItensNF"));
    // In a QDialog a push button is auto-default unless told otherwise, so Enter could press it
    // while the user is working in the list.
    botao->setAutoDefault(false);
    m_ui->hBarraNFe->insertWidget(1, botao);
    connect(botao, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnItensNFClick);
    m_abaItens->habilitarMenu = [this](bool habilitar) {
        m_ui->recMenu->setEnabled(habilitar);
        m_ui->btnSair->setEnabled(habilitar);
    };
    m_abaItens->mostrar = [this] { m_ui->tbcPrincipal->setCurrentWidget(m_abaItens); };
    m_abaItens->voltar = [this] { m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbNFe); };
}

// Reads m_dados and m_podeEditar as they stand now, so both must be filled in before the call, and
// a later change needs another call.
void TfrmGerenciarDFe::prepararAbaItens() {
    ContextoItens contexto;
    contexto.dialogos = m_ambiente.dialogos;
    contexto.servidor = m_ambiente.servidor;
    contexto.agora = m_ambiente.agora;
    contexto.dados = m_dados;
    contexto.podeEditar = m_podeEditar;
    contexto.toast = [this](QWidget* sobre, const QString& texto, QRgb cor) {
        // Recorded before showing, so ultimoToast() also reports the messages raised by the tab.
        m_toast = {texto, cor};
        TLoading::ToastMessage(sobre ? sobre : this, texto, Qt::AlignBottom, cor, corTextoToast, 5);
    };
    m_abaItens->preparar(std::move(contexto));
}

bool TfrmGerenciarDFe::naAbaItens() const {
    return m_ui->tbcPrincipal->currentWidget() == m_abaItens;
}

void TfrmGerenciarDFe::btnItensNFClick() {
    NotaItens nota;
    // The grid's rows follow the proxy's sorting and filtering, so the index is mapped back to the
    // table's order. Without a valid row, nota goes on with its defaults.
    const QModelIndex atual = m_proxyNFe->mapToSource(m_ui->gridNFe->currentIndex());
    if (atual.isValid() && tableNotaFiscal.Active() && atual.row() < tableNotaFiscal.RecordCount()) {
        TFDMemTable& t = tableNotaFiscal;
        // Records count from 1 and model rows from 0: source row 4 is record 5.
        t.SetRecNo(atual.row() + 1);
        nota.id = t.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt();
        nota.numero = t.FieldByName(QStringLiteral("NFE_NUMERO"))->AsString();
        nota.serie = t.FieldByName(QStringLiteral("NFE_SERIE"))->AsString();
        nota.chave = t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString();
        nota.razaoEmit = t.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->AsString();
        nota.cnpjEmit = t.FieldByName(QStringLiteral("NFE_CNPJ_EMIT"))->AsString();
    }
    m_abaItens->btnItensNFClick(nota);
}
