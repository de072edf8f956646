/*
 * Joins the items tab to the management window. The constructor creates the tab and its button and
 * gives the tab callbacks to lock the menu, bring itself to the front and go back to the NF-e
 * page. `preparar` then supplies the login data, rights and services, and a click passes on the
 * note under the cursor.
 */
#include "ItensGerenciar.h"
#include "ui_uGerenciarDFe.h"

#include "AbaItens.h"
#include "ContextoGerenciar.h"
#include "ListaGerenciar.h"

#include <QDialog>

ItensGerenciar::ItensGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista)
    : m_contexto(contexto)
    , m_lista(lista) {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    m_abaItens = new AbaItens(&m_contexto.janela, ui.tbcPrincipal);
    ui.tbcPrincipal->addWidget(m_abaItens);
    auto* botao = new QPushButton(QStringLiteral("Itens da NF-e"), ui.tbNFe);
    botao->setObjectName(QStringLiteral("btnItensNF"));
    botao->setAutoDefault(false);
    // Index 1 makes it the second item of the bar, whatever follows it.
    ui.hBarraNFe->insertWidget(1, botao);
    connect(botao, &QPushButton::clicked, this, &ItensGerenciar::btnItensNFClick);
    m_abaItens->habilitarMenu = [this](bool habilitar) {
        m_contexto.ui.recMenu->setEnabled(habilitar);
        m_contexto.ui.btnSair->setEnabled(habilitar);
    };
    m_abaItens->mostrar = [this] { m_contexto.ui.tbcPrincipal->setCurrentWidget(m_abaItens); };
    m_abaItens->voltar = [this] { m_contexto.ui.tbcPrincipal->setCurrentWidget(m_contexto.ui.tbNFe); };
}

void ItensGerenciar::preparar() {
    ContextoItens contexto;
    contexto.dialogos = m_contexto.ambiente.dialogos;
    contexto.servidor = m_contexto.ambiente.servidor;
    contexto.agora = m_contexto.ambiente.agora;
    contexto.dados = m_contexto.dados;
    contexto.podeEditar = m_contexto.podeEditar;
    // The tab names the widget first and the window's toast takes it last, so the arguments are
    // reordered here.
    contexto.toast = [this](QWidget* sobre, const QString& texto, QRgb cor) {
        m_contexto.toast(texto, cor, sobre);
    };
    m_abaItens->preparar(std::move(contexto));
}

bool ItensGerenciar::naAbaItens() const {
    return m_contexto.ui.tbcPrincipal->currentWidget() == m_abaItens;
}

void ItensGerenciar::btnItensNFClick() {
    // Unlike the prints, this does not fall back to the first record: with no current row the note
    // passed on is the one `notaAtual` returns unfilled.
    const NotaLista atual = m_lista.notaAtual(true);
    NotaItens nota;
    nota.id = atual.id;
    nota.numero = atual.numero;
    nota.serie = atual.serie;
    nota.chave = atual.chave;
    nota.razaoEmit = atual.razaoEmit;
    nota.cnpjEmit = atual.cnpjEmit;
    m_abaItens->btnItensNFClick(nota);
}
