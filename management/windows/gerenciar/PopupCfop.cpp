#include "PopupCfop.h"
#include "ui_PopupCfop.h"

#include "ItensNF.h"

PopupCfop::PopupCfop(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PopupCfop>()) {
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->memoCfop->setPlainText(itens::textoListaCfop());
    connect(m_ui->Rectangle34, &QPushButton::clicked, this, &PopupCfop::Rectangle34Click);
    // Enter in the list does not press "Voltar": the pop-up stays until it is closed.
    m_ui->Rectangle34->setAutoDefault(false);
}

PopupCfop::~PopupCfop() = default;

QString PopupCfop::texto() const {
    return m_ui->memoCfop->toPlainText();
}

void PopupCfop::Rectangle34Click() {
    close();
}
