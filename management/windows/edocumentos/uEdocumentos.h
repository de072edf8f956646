#pragma once

#include "Edocumentos.h"
#include "EdocumentosDelegate.h"
#include "Rest.Conexao.Tarvelin.h"
#include "cDadosBasicos.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmEDocumentos;
}
class EdocumentosModel;
class IDialogos;
class ILancador;
class QListView;
class TPerfilUsuario;

// What the e-documents window needs from the program around it.
struct AmbienteEDocumentos {
    IDialogos* dialogos = nullptr;
    ILancador* lancador = nullptr;
    TRestServerConfig servidor;
    // The documents base address of the application server, ending with "/".
    QString baseDocumentos;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // The waits between files (milliseconds); the real one sleeps the worker.
    std::function<void(int ms)> pausa;
    // The file dialog, several files at once; empty when cancelled.
    std::function<QStringList(QWidget* pai, const QString& titulo, const QString& filtro)> escolherArquivos;
    // The main window, hidden while this one is shown.
    QPointer<QWidget> principal;
};

// The digital documents a client company delivers to the firm's archive: the lots delivered, the
// files of each lot, and a new lot put together by department and sent. Created once and kept;
// shown without waiting.
class TfrmEDocumentos : public QWidget {
    Q_OBJECT
public:
    explicit TfrmEDocumentos(AmbienteEDocumentos ambiente, QWidget* parent = nullptr);
    ~TfrmEDocumentos() override;

    // Takes the login record (another company returns to the listing with the lists emptied) and
    // shows the window. Throws Exception "Erro. " + the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);

    void btnSairClick();
    void btnPesquisaNFeClick();
    void ListViewDocumentosItemClickEx(const QModelIndex& item, EdocumentosDelegate::Regiao regiao);
    void ListViewDocumentoEnviadosItemClickEx(const QModelIndex& item, EdocumentosDelegate::Regiao regiao);
    void btnGerarLoteClick();
    void btnPesqArquivosClick();
    void btnExcluirClick();
    void btnEnviarClick();
    void btnCancelarClick();
    void btnFiltroArquivosClick();

    // Whether the user may put lots together and send them (the profile's edit right, or staff).
    bool podeEditar() const { return m_podeEditar; }
    QString protocolo() const { return m_protocolo; }
    const QList<ArquivoLote>& arquivosEnvio() const { return cdsTempArquivos; }
    EdocumentosModel* modeloLotes() const { return m_lotes; }
    EdocumentosModel* modeloArquivos() const { return m_arquivos; }
    EdocumentosModel* modeloEnvio() const { return m_envio; }
    QListView* listaLotes() const;
    QListView* listaArquivos() const;
    QListView* listaEnvio() const;
    QWidget* paginaAtual() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow();
    void abrirLote(qint64 lote);
    // The department filter of the lot page: "TODOS" and the departments read, the first chosen.
    void CarregaFiltroDepartamento(const QStringList& departamentos);
    // The files chosen for the send list, read in the background: those of the sendable kinds, and
    // the names of those that could not be read. `painel` shows each file's place and name.
    struct Carga {
        QList<ArquivoLote> lidos;
        QStringList ilegiveis;
    };
    static Carga CarregaArquivos(const QStringList& caminhos, qint64 idDepartamento,
                                 const QString& departamento,
                                 const std::function<void(int n, const QString& texto)>& painel,
                                 const std::function<void(int ms)>& pausa);
    void mostrarEnvio();
    void cobrir(bool sim);
    // Opens a document the server rendered; one that does not open is said over the window.
    void abrir(const QString& endereco);
    void aviso(const QString& texto);
    // A failed work of `origem`: its cause goes to the log.
    void falhou(const QString& origem, const QString& motivo) const;
    Edocumentos servico() const;
    int linhaEnvioAtual() const;

    std::unique_ptr<Ui::TfrmEDocumentos> m_ui;
    AmbienteEDocumentos m_ambiente;
    TDadosBasico m_dados;
    QString m_ultimaEmpresa;
    bool m_podeEditar = false;
    QString m_protocolo;
    QDateTime m_postagem;
    QVariantMap m_loteAtual;           // the lot whose files are shown
    QList<QVariantMap> m_arquivosLote; // all its files, whatever the department filter
    QList<ArquivoLote> cdsTempArquivos;
    EdocumentosModel* m_lotes = nullptr;
    EdocumentosModel* m_arquivos = nullptr;
    EdocumentosModel* m_envio = nullptr;
};
