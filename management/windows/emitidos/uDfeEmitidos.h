#pragma once

#include "DfeEmitidos.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmDFeEmitidos;
}
class EmitidosModel;
class IDialogos;
class ILancador;
class QListWidget;
class QSortFilterProxyModel;
class QTableView;
class TPerfilUsuario;

// What the issued-documents window needs from the program around it.
struct AmbienteEmitidos {
    IDialogos* dialogos = nullptr;
    ILancador* lancador = nullptr;
    TRestServerConfig servidor;
    // The documents base address of the application server, ending with "/".
    QString baseDocumentos;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // The import's file dialog, several files at once; empty when cancelled.
    std::function<QStringList(QWidget* pai, const QString& titulo, const QString& filtro)> escolherArquivos;
    // The main window, hidden while this one is active.
    QPointer<QWidget> principal;
};

// The issued documents of the active company: the NF-e and CT-e it issued, the number ranges it
// declares voided, and the upload of issued XML into the server's repository. Created once and
// kept; shown without waiting.
class TfrmDFeEmitidos : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDFeEmitidos(AmbienteEmitidos ambiente, QWidget* parent = nullptr);
    ~TfrmDFeEmitidos() override;

    // Takes the login record (a new company empties the lists and goes back to the NF-e tab) and
    // shows the window. Throws Exception "Erro. " + the reason when it cannot open.
    void ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);

    FiltroDfeEmitidos filtroNFe() const;
    FiltroDfeEmitidos filtroCTe() const;

    void btnNFeClick();
    void btnCTeClick();
    void btnInutilizacaoClick();
    void btnSairClick();
    void btnPesquisaNFeClick();
    void btnPesquisaCTeClick();
    void btnAddInutilizacaoClick();
    void cancelNumInutClick();
    void saveNumInutClick();
    void btnExcluirInutilizacaoClick();
    void btnImportarXMLClick();
    void recImprimeDanfeClick();
    void btnDownloadsXMLClick();

    // Whether the user may change ranges and import (the profile's edit right, or staff).
    bool podeEditar() const { return m_podeEditar; }
    EmitidosModel* modeloNFe() const { return m_modeloNFe; }
    EmitidosModel* modeloCTe() const { return m_modeloCTe; }
    QTableView* gradeNFe() const;
    QTableView* gradeCTe() const;
    QListWidget* listaInutilizadas() const;
    TFDMemTable& numInut() { return tblNumInut; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow();
    void selecionarAba(QWidget* aba, const QString& titulo);
    // The NF-e and CT-e lists built by the window's filters and read in the background.
    void getDadosNFe();
    void getDadosCTe();
    void carregar(bool nfe);
    void concluirLeitura(bool nfe, TFDMemTable lista);
    void getNumeracaoInutilizada();
    void mostrarFaixas();
    void ImportaXML(const QStringList& arquivos);
    void erro(const QString& texto);
    void informar(const QString& texto);
    bool linhaAtualNFe(qint64& id);
    // The current issued note has its authorised XML.
    bool TemXMLAutorizado() const;

    std::unique_ptr<Ui::TfrmDFeEmitidos> m_ui;
    AmbienteEmitidos m_ambiente;
    TDadosBasico m_dados;
    QString m_ultimaEmpresa;
    bool m_podeEditar = false;
    TFDMemTable tableNFe;
    TFDMemTable tableCTe;
    TFDMemTable tblNumInut;
    int m_leiturasFaixas = 0; // the last read of the voided ranges; an older answer is dropped
    EmitidosModel* m_modeloNFe = nullptr;
    EmitidosModel* m_modeloCTe = nullptr;
    QSortFilterProxyModel* m_proxyNFe = nullptr;
};
