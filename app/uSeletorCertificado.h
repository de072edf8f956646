#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class TListaCertificados;

namespace Ui {
class TfrmSeletorCertificado;
}

// The certificate picker lent to the certificate layer: the certificates of the store folder
// (razão, CNPJ, serial, expiry), and the chosen serial number back. Store files protected by a
// password are read with the password typed in the picker, for that reading only.
class TfrmSeletorCertificado : public QDialog {
    Q_OBJECT
public:
    TfrmSeletorCertificado(const TListaCertificados& lista, QString pasta, QWidget* parent = nullptr);
    ~TfrmSeletorCertificado() override;

    // The serial number of the chosen certificate; empty when none was chosen.
    QString serieEscolhida() const { return m_serie; }

    // Shows the picker modally and returns the chosen serial, empty on cancel.
    static QString escolher(const TListaCertificados& lista, const QString& pasta);

private:
    void mostrar(const TListaCertificados& lista);
    void abrirComSenha();
    void confirmar();

    std::unique_ptr<Ui::TfrmSeletorCertificado> m_ui;
    QString m_pasta;
    QString m_serie;
};
