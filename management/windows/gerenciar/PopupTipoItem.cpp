/*
 * Asks for one item type out of a given list; the caller reads the choice through combo() and acts
 * on the button from gravar(), as saving is not handled here.
 */
#include "PopupTipoItem.h"
#include "ui_PopupTipoItem.h"

PopupTipoItem::PopupTipoItem(const QStringList& tipos, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PopupTipoItem>()) {
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog, so pointers from combo() and gravar() die with it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->edtTipoItemTodosProdutos->addItems(tipos);
    // Filling an empty combo selects its first entry; -1 forces a deliberate choice.
    m_ui->edtTipoItemTodosProdutos->setCurrentIndex(-1);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    connect(m_ui->Rectangle35, &QPushButton::clicked, this, &PopupTipoItem::Rectangle35Click);
}

PopupTipoItem::~PopupTipoItem() = default;

QComboBox* PopupTipoItem::combo() const {
    return m_ui->edtTipoItemTodosProdutos;
}

QPushButton* PopupTipoItem::gravar() const {
    return m_ui->btnGravaTipoItemTodosProdutos;
}

void PopupTipoItem::Rectangle35Click() {
    close();
}
