/*
 * Fills a modal grid with a row per certificate serial and a row per password-protected file, then
 * hands back the serial of the row that was confirmed. A protected row is told apart by the file
 * path kept under Qt::UserRole in its name cell. Importing the file replaces that row with one
 * that carries no path, so from then on it behaves like any other certificate. The open button and
 * the confirmation share this import step, which reads the password field itself, so they clear
 * the field only after it returns. The serial is stored just before the dialog is accepted, which
 * leaves it empty on cancel.
 */
#include "uSeletorCertificado.h"

#include "ColunasInteiras.h"
#include "Exception.h"
#include "Pkcs12.h"
#include "StoreCertificados.h"
#include "TDadosCertificado.h"
#include "ui_uSeletorCertificado.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>

namespace {

// Column order of the grid. The header labels and the array in preencherLinha must follow it, and
// colunas, being last, is the column count (5).
enum Coluna { colRazao, colCnpj, colSerie, colVencimento, colTipo, colunas };

// Fills the serial column of a protected row for display only; protegida decides by the stored
// path, not by this text.
const QString textoProtegido = QStringLiteral("protegido");

QString textoTipo(TSSLTipoCertificado tipo) {
    switch (tipo) {
    case TSSLTipoCertificado::tpcA1:
        return QStringLiteral("A1");
    case TSSLTipoCertificado::tpcA3:
        return QStringLiteral("A3");
    default:
        return QString();
    }
}

// Row `r` must already exist. The grid owns the new cells and drops the ones they replace, along
// with any path stored in them, so a path has to be set after this call.
void preencherLinha(QTableWidget* grade, int r, const QString& razao, const QString& cnpj,
                    const QString& serie, const QString& vencimento, const QString& tipo) {
    const QString textos[colunas] = {razao, cnpj, serie, vencimento, tipo};
    for (int c = 0; c < colunas; ++c)
        grade->setItem(r, c, new QTableWidgetItem(textos[c]));
    // The name gives up width first: its cell says it whole on hover.
    grade->item(r, colRazao)->setToolTip(razao);
}

} // namespace

TfrmSeletorCertificado::TfrmSeletorCertificado(const TListaCertificados& lista, QString pasta,
                                               QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmSeletorCertificado>())
    , m_pasta(std::move(pasta)) {
    m_ui->setupUi(this);
    m_ui->gridCertificados->setColumnCount(colunas);
    m_ui->gridCertificados->setHorizontalHeaderLabels({QStringLiteral("Razão"), QStringLiteral("CNPJ"),
                                                       QStringLiteral("Número de série"),
                                                       QStringLiteral("Vencimento"), QStringLiteral("Tipo")});
    // The serial, the expiry and the kind are what tells one certificate from another: shown whole,
    // the name taking what is left.
    m_ui->gridCertificados->horizontalHeaderItem(colRazao)->setData(ColunasInteiras::PapelDescritiva, true);
    mostrarColunasInteiras(m_ui->gridCertificados, {300, 130, 240});
    m_ui->lblSenha->setText(QStringLiteral("Senha do arquivo protegido:"));
    // Certificates go in before the protected files, so the row selected at the start is a
    // certificate whenever the list has one.
    mostrar(lista);
    mostrarProtegidos();
    connect(m_ui->btnAbrir, &QPushButton::clicked, this, &TfrmSeletorCertificado::abrirComSenha);
    connect(m_ui->botoes, &QDialogButtonBox::accepted, this, &TfrmSeletorCertificado::confirmar);
    connect(m_ui->botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->gridCertificados, &QTableWidget::cellDoubleClicked, this,
            &TfrmSeletorCertificado::confirmar);
}

// Defined here, where the Ui class is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TfrmSeletorCertificado::~TfrmSeletorCertificado() = default;

void TfrmSeletorCertificado::mostrar(const TListaCertificados& lista) {
    QSet<QString> presentes;
    auto* grade = m_ui->gridCertificados;
    for (int r = 0; r < grade->rowCount(); ++r)
        presentes.insert(grade->item(r, colSerie)->text());
    for (int i = 0; i < lista.Count(); ++i) {
        const TDadosCertificado& c = lista[i];
        if (presentes.contains(c.NumeroSerie))
            continue;
        // Recording each serial as it is added also drops repeats inside the list itself: serials
        // A, B, A give two rows, the first A being kept.
        presentes.insert(c.NumeroSerie);
        const int r = grade->rowCount();
        grade->insertRow(r);
        preencherLinha(grade, r, c.RazaoSocial, c.CNPJ, c.NumeroSerie,
                       c.DataVenc.toString(QStringLiteral("dd/MM/yyyy")), textoTipo(c.Tipo));
    }
    // A row that is already current stays chosen; the first one is picked only when there is none.
    if (grade->currentRow() < 0 && grade->rowCount() > 0)
        grade->selectRow(0);
}

// Only adds rows, so it can run again to pick up files that reached the folder after the dialog
// opened. Files are compared by path, because the serial cell reads the same in every protected
// row.
void TfrmSeletorCertificado::mostrarProtegidos() {
    auto* grade = m_ui->gridCertificados;
    QSet<QString> presentes;
    for (int r = 0; r < grade->rowCount(); ++r)
        if (protegida(r))
            presentes.insert(grade->item(r, colRazao)->data(Qt::UserRole).toString());
    for (const QString& arquivo : StoreCertificados(m_pasta).protegidos()) {
        if (presentes.contains(arquivo))
            continue;
        const int r = grade->rowCount();
        grade->insertRow(r);
        preencherLinha(grade, r, QFileInfo(arquivo).fileName(), QString(), textoProtegido, QString(),
                       QStringLiteral("A1"));
        // The cell shows just the file name, so the path importarLinha needs is kept here; its
        // presence is also what makes protegida true.
        grade->item(r, colRazao)->setData(Qt::UserRole, arquivo);
    }
    if (grade->currentRow() < 0 && grade->rowCount() > 0)
        grade->selectRow(0);
}

// A row without a name cell counts as not protected. A certificate row has no data under this
// role, which reads back as an empty string.
bool TfrmSeletorCertificado::protegida(int r) const {
    const QTableWidgetItem* item = m_ui->gridCertificados->item(r, colRazao);
    return item && !item->data(Qt::UserRole).toString().isEmpty();
}

// Row `r` must be a protected one. On false the row is left as it was, still protected, so another
// password can be tried; `avisar` decides whether an import error reaches the message label.
bool TfrmSeletorCertificado::importarLinha(int r, bool avisar) {
    auto* grade = m_ui->gridCertificados;
    const QString arquivo = grade->item(r, colRazao)->data(Qt::UserRole).toString();
    const StoreCertificados store(m_pasta);
    try {
        store.importarArquivo(arquivo, m_ui->edtSenha->text());
    } catch (const std::exception& e) {
        if (avisar)
            m_ui->lblMensagem->setText(
                QStringLiteral("%1: %2").arg(QFileInfo(arquivo).fileName(), mensagemDe(e)));
        return false;
    }
    // No password is passed here, so this has to come after the import.
    const auto cert = store.abrir(arquivo);
    if (!cert)
        return false;
    TDadosCertificado d;
    d.SetSubjectName(cert->subjectName());
    // The row comes back as the certificate the file holds, as a new row, so that the columns are
    // sized again for its serial.
    const bool escolhida = grade->currentRow() == r;
    // Taking out and putting back at the same index leaves the other rows where they were, so
    // callers may go on using `r` and looping over the grid. The selection is noted beforehand
    // because removing the row moves it.
    grade->removeRow(r);
    grade->insertRow(r);
    preencherLinha(grade, r, d.RazaoSocial, d.CNPJ, cert->serialHex(),
                   cert->notAfter().toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("A1"));
    if (escolhida)
        grade->selectRow(r);
    return true;
}

// A chosen protected row is tried alone and its error shown. Otherwise failures stay silent, since
// one password may fit only some files: with three protected files and a password for two, two
// rows become certificates and the third stays.
void TfrmSeletorCertificado::abrirComSenha() {
    m_ui->lblMensagem->clear();
    mostrarProtegidos();
    auto* grade = m_ui->gridCertificados;
    const int atual = grade->currentRow();
    if (atual >= 0 && protegida(atual)) {
        importarLinha(atual, true);
    } else {
        // No protected file chosen: the password is tried on every protected file of the folder.
        for (int r = 0; r < grade->rowCount(); ++r)
            if (protegida(r))
                importarLinha(r, false);
    }
    // The password served this import only.
    m_ui->edtSenha->clear();
}

void TfrmSeletorCertificado::confirmar() {
    const int r = m_ui->gridCertificados->currentRow();
    if (r < 0)
        return;
    if (protegida(r)) {
        m_ui->lblMensagem->clear();
        if (m_ui->edtSenha->text().isEmpty()) {
            m_ui->lblMensagem->setText(QStringLiteral("Informe a senha do arquivo protegido."));
            m_ui->edtSenha->setFocus();
            return;
        }
        // The result is kept so that the password is cleared whether or not the import worked; on
        // failure the dialog stays open with the reason shown.
        const bool importado = importarLinha(r, true);
        m_ui->edtSenha->clear();
        if (!importado)
            return;
    }
    // After an import, row `r` already holds the real serial in place of the protected text.
    m_serie = m_ui->gridCertificados->item(r, colSerie)->text();
    accept();
}

void TfrmSeletorCertificado::keyPressEvent(QKeyEvent* event) {
    // Enter in the list chooses the highlighted certificate, as the store's own picker does; typed
    // in the password field it chooses nothing: the row highlighted may not be the file the
    // password is for ("Abrir com a senha" opens the files with it).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() != m_ui->gridCertificados)
        return;
    // QDialog turns Enter into a click on its default button, which is why the keys filtered above
    // must not get here.
    QDialog::keyPressEvent(event);
}

QString TfrmSeletorCertificado::escolher(const TListaCertificados& lista, const QString& pasta) {
    TfrmSeletorCertificado dialogo(lista, pasta, QApplication::activeWindow());
    return dialogo.exec() == QDialog::Accepted ? dialogo.serieEscolhida() : QString();
}
