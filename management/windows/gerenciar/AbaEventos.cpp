/*
 * Shows the recorded events of one note in a grid, with the note's number, series and key above
 * it. The constructor declares the table's fields and builds the grid's model over that table.
 * Each later call to mostrar swaps the rows and refreshes the model, so one model serves every
 * note.
 */
#include "AbaEventos.h"
#include "ui_AbaEventos.h"

#include "AvisoListaVazia.h"
#include "ColunasInteiras.h"
#include "EstiloAplicacao.h"
#include "TFDMemTableModel.h"
#include "TabelasGerenciar.h"

#include <QHeaderView>

TAbaEventos::TAbaEventos(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TAbaEventos>()) {
    m_ui->setupUi(this);
    TabelasGerenciar::declararViewEvento(tableViewEvento);
    m_modelo = new TFDMemTableModel(
        tableViewEvento,
        {{QStringLiteral("TPE_CODIGO"), QStringLiteral("Evento")},
         {QStringLiteral("TPE_DESCRICAO"), QStringLiteral("Descrição"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("DATAEVENTO"), QStringLiteral("Data do Evento")}},
        this);
    m_ui->gridEventosNFe->setModel(m_modelo);
    m_ui->gridEventosNFe->verticalHeader()->hide();
    EstiloAplicacao::linhas(m_ui->gridEventosNFe);
    mostrarColunasInteiras(m_ui->gridEventosNFe, {250, 500, 250});
    avisarListaVazia(m_ui->gridEventosNFe);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
TAbaEventos::~TAbaEventos() = default;

QTableView* TAbaEventos::grade() const {
    return m_ui->gridEventosNFe;
}
QPushButton* TAbaEventos::btnVoltarEventosNFe() const {
    return m_ui->btnVoltarEventosNFe;
}

void TAbaEventos::mostrar(TFDMemTable eventos, const QString& numero, const QString& serie,
                          const QString& chave) {
    // The model was built over this member, so the rows go into it first and the reload follows.
    tableViewEvento = std::move(eventos);
    m_modelo->recarregar();
    m_ui->txtNumeroEventos->setText(numero);
    m_ui->txtSerieEventos->setText(serie);
    m_ui->txtChaveEventos->setText(chave);
}
