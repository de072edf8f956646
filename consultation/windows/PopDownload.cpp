/*
 * Connects a small form to the request object that does the real work. A click on save, or Enter
 * in the key's edit, passes the current login and the typed text to the request; its result comes
 * back to aplicar, which alone clears the edit and hides the popup after a click.
 */
#include "PopDownload.h"

#include "ui_PopDownload.h"

#include <QRegularExpressionValidator>

TPopDownload::TPopDownload(TRestServerConfig servidor, IDialogos& dialogos,
                           std::function<const TDadosBasico&()> dados, std::function<QDateTime()> agora,
                           QWidget* janela, QWidget* parent)
    : QFrame(parent)
    , m_ui(std::make_unique<Ui::TPopDownload>())
    , m_solicitacao(std::move(servidor), dialogos, janela, std::move(agora))
    , m_dados(std::move(dados)) {
    m_ui->setupUi(this);
    // The numeric keyboard of a touch screen; the key's check is the request's own.
    m_ui->edtChave->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_ui->SaveDownXML, &QPushButton::clicked, this, &TPopDownload::SaveDownXMLClick);
    connect(m_ui->CancelDownXML, &QPushButton::clicked, this, &TPopDownload::CancelDownXMLClick);
    connect(m_ui->edtChave, &QLineEdit::returnPressed, this, &TPopDownload::SaveDownXMLClick);
    // An explicit hide keeps the popup from appearing together with its parent; only abrir shows
    // it.
    hide();
}

TPopDownload::~TPopDownload() = default;

void TPopDownload::abrir(const QWidget* area) {
    adjustSize();
    // The geometry is in the parent's coordinates, as move expects. An 800x400 area at (0,100) has
    // its centre at (399,299), so a 300x200 popup goes to (249,199).
    const QRect r = area->geometry();
    move(r.center().x() - width() / 2, r.center().y() - height() / 2);
    show();
    raise();
    m_ui->edtChave->setFocus();
}

void TPopDownload::SaveDownXMLClick() {
    aplicar(m_solicitacao.SaveDownXMLClick(m_dados(), m_ui->edtChave->text()));
}

void TPopDownload::CancelDownXMLClick() {
    aplicar(TSolicitacaoDownloadXML::CancelDownXMLClick());
}

void TPopDownload::aplicar(const TSolicitacaoDownloadXML::Resultado& r) {
    if (!r.manterTexto)
        m_ui->edtChave->clear();
    if (!r.manterAberto)
        hide();
}

QLineEdit* TPopDownload::edtChave() const {
    return m_ui->edtChave;
}

QPushButton* TPopDownload::botaoSalvar() const {
    return m_ui->SaveDownXML;
}

QPushButton* TPopDownload::botaoVoltar() const {
    return m_ui->CancelDownXML;
}
