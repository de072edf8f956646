#pragma once

#include "AmbienteCadastro.h"
#include "ConfiguracaoSistema.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmConfigSistema;
}
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

// The settings of the active company: its configuration row and five folder lists. Created for
// each opening and shown modally; the opening creates a missing row with its defaults.
class TfrmConfigSistema : public QDialog {
    Q_OBJECT
public:
    enum class TState { tsInsert, tsEdit, tsVisualizando, tsOutro };

    TfrmConfigSistema(AmbienteCadastro ambiente, QWidget* parent = nullptr);
    ~TfrmConfigSistema() override;

    // Shows the window modally for the active company of `pDadosBasicos`, which a successful save
    // updates. `perfil` is the active profile (null: none). Throws Exception "Erro. " + the reason.
    void ChamaForm(TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil);
    // Loads the row and the lists without showing the window (what the opening does).
    void preparar(TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil);

    void BuscaDadosConfiguracao();
    void btnSalvarClick();
    void btnCancelarClick();
    void btnSairClick();
    void adicionar(ConfiguracaoSistema::Lista lista);
    void remover(ConfiguracaoSistema::Lista lista);

    TState estado() const { return iState; }
    bool podeEditar() const { return m_podeEditar; }

private:
    struct ListaUi {
        ConfiguracaoSistema::Lista lista;
        QLineEdit* campo;
        QToolButton* procurar;
        QPushButton* adicionar;
        QPushButton* excluir;
        QTableWidget* grade;
        QList<ConfiguracaoSistema::Pasta> pastas;
    };

    ListaUi& listaUi(ConfiguracaoSistema::Lista lista);
    void mostrarConfiguracao(const ConfiguracaoSistema::Configuracao& c);
    void mostrarPastas(ListaUi& l, const QList<ConfiguracaoSistema::Pasta>& pastas);
    void mostrarGrades(bool mostrar);
    void limparCampos();
    void aplicarDireito();
    void procurarPasta(QLineEdit* campo);
    void erro(const QString& texto);

    std::unique_ptr<Ui::TfrmConfigSistema> m_ui;
    AmbienteCadastro m_ambiente;
    TDadosBasico* m_dados = nullptr;
    qint64 m_empresa = 0;
    qint64 m_usuario = 0;
    bool m_podeEditar = false;
    TState iState = TState::tsOutro;
    ConfiguracaoSistema::Configuracao m_lida;
    QList<ListaUi> m_listas;
};
