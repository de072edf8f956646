#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class TListaCertificados;

namespace Ui {
class TfrmSeletorCertificado;
}

// The certificate picker lent to the certificate layer: the certificates of the store folder
// (razão, CNPJ, serial, expiry, kind), and the chosen serial number back. A file of the folder whose
// password the store does not know is listed by its name as "protegido"; choosing it takes the
// password typed in the picker and imports the file with it, so the certificate loads by its serial
// from then on.
class TfrmSeletorCertificado : public QDialog {
    Q_OBJECT
public:
    TfrmSeletorCertificado(const TListaCertificados& lista, QString pasta, QWidget* parent = nullptr);
    ~TfrmSeletorCertificado() override;

    // The serial number of the chosen certificate; empty when none was chosen.
    QString serieEscolhida() const { return m_serie; }

    // Shows the picker modally and returns the chosen serial, empty on cancel.
    static QString escolher(const TListaCertificados& lista, const QString& pasta);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void mostrar(const TListaCertificados& lista);
    void mostrarProtegidos();
    // Imports the protected file of row `r` with the typed password; false (and the reason shown)
    // when it does not open.
    bool importarLinha(int r, bool avisar);
    bool protegida(int r) const;
    void abrirComSenha();
    void confirmar();

    std::unique_ptr<Ui::TfrmSeletorCertificado> m_ui;
    QString m_pasta;
    QString m_serie;
};
