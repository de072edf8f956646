/*
 * Lists certificates in a grid and returns the serial number of the row the user confirms. The
 * rows come from the list given by the caller and from the password-protected files that
 * abrirComSenha manages to open, and mostrar merges both. The grid itself is the state: duplicates
 * are detected and the choice is read from its serial column.
 */
#include "uSeletorCertificado.h"

#include "Pkcs12.h"
#include "TDadosCertificado.h"
#include "ui_uSeletorCertificado.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSet>

namespace {

// The order matches the header labels set in the constructor, and the last name gives the number
// of columns.
enum Coluna { colRazao, colCnpj, colSerie, colVencimento, colunas };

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
                                                       QStringLiteral("Vencimento")});
    m_ui->gridCertificados->setColumnWidth(colRazao, 300);
    m_ui->gridCertificados->setColumnWidth(colCnpj, 130);
    m_ui->gridCertificados->setColumnWidth(colSerie, 240);
    mostrar(lista);
    connect(m_ui->btnAbrir, &QPushButton::clicked, this, &TfrmSeletorCertificado::abrirComSenha);
    connect(m_ui->botoes, &QDialogButtonBox::accepted, this, &TfrmSeletorCertificado::confirmar);
    connect(m_ui->botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->gridCertificados, &QTableWidget::cellDoubleClicked, this,
            &TfrmSeletorCertificado::confirmar);
}

TfrmSeletorCertificado::~TfrmSeletorCertificado() = default;

// Adds to the rows already there and skips serials already present, so it can be called again
// after each password. Every cell of a new row is filled, which lets the other code read a serial
// cell without testing for null.
void TfrmSeletorCertificado::mostrar(const TListaCertificados& lista) {
    QSet<QString> presentes;
    auto* grade = m_ui->gridCertificados;
    for (int r = 0; r < grade->rowCount(); ++r)
        presentes.insert(grade->item(r, colSerie)->text());
    for (int i = 0; i < lista.Count(); ++i) {
        const TDadosCertificado& c = lista[i];
        if (presentes.contains(c.NumeroSerie))
            continue;
        presentes.insert(c.NumeroSerie);
        const int r = grade->rowCount();
        grade->insertRow(r);
        grade->setItem(r, colRazao, new QTableWidgetItem(c.RazaoSocial));
        grade->setItem(r, colCnpj, new QTableWidgetItem(c.CNPJ));
        grade->setItem(r, colSerie, new QTableWidgetItem(c.NumeroSerie));
        grade->setItem(r, colVencimento,
                       new QTableWidgetItem(c.DataVenc.toString(QStringLiteral("dd/MM/yyyy"))));
    }
    // Selects the first row if none is current, and otherwise keeps the user's selection.
    if (grade->currentRow() < 0 && grade->rowCount() > 0)
        grade->selectRow(0);
}

void TfrmSeletorCertificado::abrirComSenha() {
    QByteArray senha = m_ui->edtSenha->text().toUtf8();
    TListaCertificados lidos;
    // Subfolders are not entered.
    QDirIterator it(m_pasta, {QStringLiteral("*.pfx"), QStringLiteral("*.p12")},
                    QDir::Files | QDir::Readable);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        CertificateWithKey::Error erro;
        const auto cert = CertificateWithKey::fromPkcs12(f.readAll(), senha, erro);
        // A file this password does not open is skipped without a message, so files with different
        // passwords can be added by typing each in turn.
        if (!cert)
            continue;
        // New() returns a reference to the entry inside the list, which is filled in place.
        TDadosCertificado& d = lidos.New();
        d.NumeroSerie = cert->serialHex();
        d.SetSubjectName(cert->subjectName());
        d.DataVenc = cert->notAfter();
    }
    // The password served this reading only.
    senha.fill('\0');
    m_ui->edtSenha->clear();
    mostrar(lidos);
}

void TfrmSeletorCertificado::confirmar() {
    const int r = m_ui->gridCertificados->currentRow();
    // With nothing selected the dialog stays open.
    if (r < 0)
        return;
    m_serie = m_ui->gridCertificados->item(r, colSerie)->text();
    accept();
}

QString TfrmSeletorCertificado::escolher(const TListaCertificados& lista, const QString& pasta) {
    TfrmSeletorCertificado dialogo(lista, pasta, QApplication::activeWindow());
    return dialogo.exec() == QDialog::Accepted ? dialogo.serieEscolhida() : QString();
}
