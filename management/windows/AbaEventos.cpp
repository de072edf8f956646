/*
 * Reads the events of one note and shows them in a grid beside the note's number, series and key.
 * getEventos is static and touches no widget, so it can run on a worker; temEventos then tests its
 * result, and mostrar moves the table into the member the grid's model was built on.
 */
#include "AbaEventos.h"
#include "ui_AbaEventos.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TFDMemTableModel.h"
#include "TabelasGerenciar.h"

#include <QHeaderView>

TAbaEventos::TAbaEventos(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TAbaEventos>()) {
    m_ui->setupUi(this);
    TabelasGerenciar::declararViewEvento(tableViewEvento);
    // The model is tied to the member table, so the layout is declared before this point and later
    // events must be put into this same object.
    m_modelo = new TFDMemTableModel(tableViewEvento,
                                    {{QStringLiteral("TPE_CODIGO"), QStringLiteral("Evento")},
                                     {QStringLiteral("TPE_DESCRICAO"), QStringLiteral("Descrição")},
                                     {QStringLiteral("DATAEVENTO"), QStringLiteral("Data do Evento")}},
                                    this);
    m_ui->gridEventosNFe->setModel(m_modelo);
    m_ui->gridEventosNFe->verticalHeader()->hide();
    // The widths follow the order of the three model columns above; a new column needs a width
    // here and a higher loop limit.
    const int larguras[] = {250, 500, 250};
    for (int c = 0; c < 3; ++c)
        m_ui->gridEventosNFe->setColumnWidth(c, larguras[c]);
}

TAbaEventos::~TAbaEventos() = default;

QTableView* TAbaEventos::grade() const {
    return m_ui->gridEventosNFe;
}
QPushButton* TAbaEventos::btnVoltarEventosNFe() const {
    return m_ui->btnVoltarEventosNFe;
}

TFDMemTable TAbaEventos::getEventos(const TRestServerConfig& servidor, const QString& iIdNFe) {
    TFDMemTable eventos;
    TabelasGerenciar::declararViewEvento(eventos);
    try {
        // An empty id becomes 0 without being parsed. The conversion is inside the try, so an
        // exception from it ends like a failed read.
        const qint64 id = iIdNFe.isEmpty() ? 0 : SqlText::IdDeTexto(iIdNFe);
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(eventos,
                     QStringLiteral(
                         "SELECT   E.NFE_DATA_CADASTRO , E.NFE_FK_USUARIO , E.NFE_EVENTOS_JUSTIFICATIVA ,   "
                         "E.NFE_EVENTOS_INTEGRADO , E.NFE_EVENTOS_ID , E.NFE_EVENTOS_FK_TP_EVENTO , "
                         "E.NFE_EVENTOS_FK_NFE ,   E.NFE_EVENTOS_DATA_HORA AS DATAEVENTO,   T.TPE_CODIGO, "
                         "T.TPE_DESCRICAO FROM dbo.NFE_EVENTOS E INNER JOIN dbo.TIPO_EVENTOS T ON(T.TPE_ID "
                         "= E.NFE_EVENTOS_FK_TP_EVENTO) WHERE E.NFE_EVENTOS_FK_NFE = ") +
                         SqlText::Id(id) + QStringLiteral(" ORDER BY E.NFE_EVENTOS_DATA_HORA DESC "));
    } catch (const std::exception& e) {
        // A failed read looks like a note without events; the cause is kept.
        servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("TAbaEventos.getEventos"),
                                 mensagemDe(e));
        // The read may have stopped halfway, so the table is replaced and its layout declared
        // again.
        eventos = TFDMemTable();
        TabelasGerenciar::declararViewEvento(eventos);
    }
    return eventos;
}

bool TAbaEventos::temEventos(const TFDMemTable& eventos) {
    if (!eventos.Active() || eventos.IsEmpty())
        return false;
    // Moving to the first row needs a non-const table, so the caller's cursor changes despite the
    // const parameter. The object passed must not itself be defined const.
    TFDMemTable& t = const_cast<TFDMemTable&>(eventos);
    t.First();
    return t.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->AsInteger() > 0;
}

void TAbaEventos::mostrar(TFDMemTable eventos, const QString& numero, const QString& serie,
                          const QString& chave) {
    // The new rows must be in place before the model reloads, or the grid would show the old ones.
    tableViewEvento = std::move(eventos);
    m_modelo->recarregar();
    m_ui->txtNumeroEventos->setText(numero);
    m_ui->txtSerieEventos->setText(serie);
    m_ui->txtChaveEventos->setText(chave);
}
