#pragma once

#include "SolicitacaoDownloadXML.h"

#include <QFrame>

#include <functional>
#include <memory>

namespace Ui {
class TPopDownload;
}
class QLineEdit;
class QPushButton;

// The consultation window's popup for queuing an access key by hand: placed over the centre of the
// log, the key typed in, "Salvar" files the request through TSolicitacaoDownloadXML, "Voltar"
// leaves. The popup keeps or clears the key and stays or closes as the request says.
class TPopDownload : public QFrame {
    Q_OBJECT
public:
    // `dados` gives the login the request is made for at the moment of the click.
    TPopDownload(TRestServerConfig servidor, IDialogos& dialogos, std::function<const TDadosBasico&()> dados,
                 std::function<QDateTime()> agora, QWidget* janela, QWidget* parent);
    ~TPopDownload() override;

    // Shows the popup centred over `area` (a widget of the same parent), with the key's edit focused.
    void abrir(const QWidget* area);
    void SaveDownXMLClick();
    void CancelDownXMLClick();

    QLineEdit* edtChave() const;
    QPushButton* botaoSalvar() const;
    QPushButton* botaoVoltar() const;

private:
    void aplicar(const TSolicitacaoDownloadXML::Resultado& r);

    std::unique_ptr<Ui::TPopDownload> m_ui;
    TSolicitacaoDownloadXML m_solicitacao;
    std::function<const TDadosBasico&()> m_dados;
};
