/*
 * Prints and downloads what the NF-e and CT-e lists hold, each from a button added to the window's
 * bars. A click handler reads the note, filters or ticks on the UI thread, shows the loading
 * notice and hands plain values to a background task. The task's closing callbacks run the rest:
 * they take the notice down, open the document or workbook, and tell the user of a failure. Since
 * the handlers share the one loading notice, every way a started task can end has to hide it
 * again.
 */
#include "ImpressaoGerenciar.h"

#include "ui_uGerenciarDFe.h"

#include "AbrirDocumento.h"
#include "ContextoGerenciar.h"
#include "DownloadXml.h"
#include "ListaGerenciar.h"
#include "Loading.h"
#include "RelatorioGerenciar.h"
#include "RelatorioServidor.h"
#include "Tarefas.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSortFilterProxyModel>

ImpressaoGerenciar::ImpressaoGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista)
    : m_contexto(contexto)
    , m_lista(lista) {
    Ui::TfrmGerenciarDFe* ui = &contexto.ui;
    auto botao = [&](const char* nome, const QString& texto, QBoxLayout* barra, int posicao) {
        auto* b = new QPushButton(texto, &contexto.janela);
        b->setObjectName(QLatin1String(nome));
        b->setAutoDefault(false);
        barra->insertWidget(posicao, b);
        return b;
    };
    // After the NF-e bar's own buttons, before its spacer; the CT-e one before "Manifestar".
    const int fimNFe = ui->hBarraNFe->count() - 1;
    // The insert position was taken once, before any button went in, so the three buttons count up
    // from it. With 5 items in the bar `fimNFe` is 4; the buttons land at 4, 5 and 6 and the last
    // item moves from 4 to 7.
    connect(botao("recImprimeDanfe", QStringLiteral("Danfe"), ui->hBarraNFe, fimNFe), &QPushButton::clicked,
            this, &ImpressaoGerenciar::recImprimeDanfeClick);
    connect(botao("btnImpressao", QStringLiteral("Relatório"), ui->hBarraNFe, fimNFe + 1),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnImpressaoClick);
    connect(botao("btnDownloadsXML", QStringLiteral("Download XML"), ui->hBarraNFe, fimNFe + 2),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnDownloadsXMLClick);
    connect(botao("btnImprimeDacte", QStringLiteral("Dacte"), ui->hFiltroCTe1,
                  ui->hFiltroCTe1->indexOf(ui->btnManifestarCTe)),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnImprimeDacteClick);
}

// With no current row in the grid the list falls back to its first record, so a print does not
// need a click on the list beforehand. The handlers take 0 as nothing to do and return without a
// word.
qint64 ImpressaoGerenciar::notaAtual(bool nfe) const {
    return m_lista.idAtualOuPrimeiro(nfe);
}

// The address is worked out before the request, from the same name and method the server is asked
// to render under, so both must stay in step. This method only shows the loading notice; hiding it
// is up to `aoConcluir`, which is called after a failed request too.
void ImpressaoGerenciar::buscarDocumento(
    qint64 id, RelatorioServidor::Metodo metodo, const QString& aviso,
    const std::function<void(bool pronto, const QString& endereco)>& aoConcluir) {
    const AmbienteGerenciar& a = m_contexto.ambiente;
    const RelatorioServidor relatorio(a.servidor, a.baseDocumentos);
    const QString nome = RelatorioServidor::nomeDanfe(id);
    const QString endereco = relatorio.endereco(m_contexto.dados.EmpresaAtivaID, nome, metodo);
    TLoading::Show(&m_contexto.janela, aviso);
    auto concluir = [aoConcluir, endereco](const QString& resposta) {
        aoConcluir(RelatorioServidor::sucesso(resposta), endereco);
    };
    // The worker gets its own copies of the report client, method, id and name, and touches
    // neither the window nor the filters.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [relatorio, metodo, id, nome] {
            return metodo == RelatorioServidor::Metodo::Dacte ? relatorio.BuscaDacte(nome, id)
                                                              : relatorio.BuscaDanfe(nome, id);
        },
        concluir,
        [concluir, servidor = a.servidor](const QString& motivo) {
            // A failed request is logged here and then closed through the same path with an empty
            // answer, so the callers need no error branch of their own.
            servidor.log().registrar(NivelRegistro::Erro,
                                     QStringLiteral("ImpressaoGerenciar.buscarDocumento"), motivo);
            concluir(QString());
        });
}

void ImpressaoGerenciar::abrir(const QString& caminhoOuUrl) {
    const AmbienteGerenciar& a = m_contexto.ambiente;
    abrirDocumento(&m_contexto.janela, a.lancador, a.dialogos, a.servidor.log(), caminhoOuUrl);
}

void ImpressaoGerenciar::recImprimeDanfeClick() {
    const qint64 id = notaAtual(true);
    if (id == 0)
        return;
    buscarDocumento(
        id, RelatorioServidor::Metodo::Danfe, QStringLiteral("aguarde... carregando danfe."),
        [this](bool pronto, const QString& endereco) {
            const AmbienteGerenciar& amb = m_contexto.ambiente;
            // The notice goes first on both outcomes: the message below waits for the user, and
            // the notice would otherwise stay up behind it.
            TLoading::Hide(&m_contexto.janela);
            if (pronto)
                return abrir(endereco);
            if (amb.dialogos)
                amb.dialogos->mensagem(
                    &m_contexto.janela, TipoMensagem::Aviso,
                    QStringLiteral("Não foi possível carregar o Danfe. Tenta novamente, mais tarde!"));
        });
}

void ImpressaoGerenciar::btnImprimeDacteClick() {
    const qint64 id = notaAtual(false);
    if (id == 0)
        return;
    buscarDocumento(
        id, RelatorioServidor::Metodo::Dacte, QStringLiteral("aguarde... carregando dacte."),
        [this](bool pronto, const QString& endereco) {
            if (pronto) {
                abrir(endereco);
            } else {
                m_contexto.toast(
                    QStringLiteral("Não foi possível carregar o Dacte. Tenta novamente, mais tarde! "),
                    corErro);
            }
            TLoading::Hide(&m_contexto.janela);
        });
}

// Runs in a fixed order: check for a note, ask for the format, build the statement, then start the
// task. All that can fail on the filters happens before the loading notice is shown, so an early
// return has nothing to undo.
void ImpressaoGerenciar::btnImpressaoClick() {
    if (notaAtual(true) == 0)
        return;
    const AmbienteGerenciar& a = m_contexto.ambiente;
    // Without a dialog service the question is not asked and the report is the PDF one.
    const bool excel =
        a.dialogos &&
        a.dialogos->mensagem(&m_contexto.janela, TipoMensagem::Confirmacao,
                             QStringLiteral("DESEJA GERAR O RELATÓRIO EM EXCEL ?")) == Resposta::Sim;
    // The statement comes from the filters as they stand now, read here on the UI thread; the simple
    // report sends the list's own statement, which turns the filter controls as a search does. That
    // one comes already escaped for the path; the entity's escaping leaves escaped text as it is.
    const FiltroNFe filtro = m_lista.filtroNFe();
    const bool confirmadas = RelatorioGerenciar::confirmadas(filtro);
    QString select;
    try {
        // Passing true makes the list only fill `select`: it starts no read, and it lets a filter
        // error through to the catch below instead of emptying the list.
        if (confirmadas)
            select = RelatorioGerenciar::getSelectConfirmadas(filtro);
        else
            m_lista.getDados(select, true);
    } catch (const std::exception& e) {
        m_contexto.toast(mensagemDe(e), corErro);
        return;
    }
    using M = RelatorioServidor::Metodo;
    // Two yes/no choices give the four methods. A filter that asks for confirmed notes with Excel
    // declined, for one, gives RelatorioConfirmadas.
    const M metodo = confirmadas ? (excel ? M::RelatorioConfirmadasExcel : M::RelatorioConfirmadas)
                                 : (excel ? M::RelatorioSimplesExcel : M::RelatorioSimples);
    const RelatorioServidor relatorio(a.servidor, a.baseDocumentos);
    const QString empresa = m_contexto.dados.EmpresaAtivaID;
    const QString nome = RelatorioServidor::nomeRelatorio(confirmadas);
    const QString endereco = relatorio.endereco(empresa, nome, metodo);
    // The workbook is saved under the report's own name: a `nome` of "abc" ends as
    // Documents/abc.xlsx inside the data folder.
    const QString planilha = QDir(QDir(a.pastaDados).filePath(QStringLiteral("Documents")))
                                 .filePath(nome + QStringLiteral(".xlsx"));
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde... carregando informações."));
    // Everything the worker needs is captured by value, the two dates already turned into text, so
    // a filter changed while the report is being made does not alter it.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [relatorio, metodo, empresa, nome, select, excel, planilha, de = RelatorioGerenciar::data(filtro.de),
         ate = RelatorioGerenciar::data(filtro.ate)] {
            const QString resposta = relatorio.GeraRelatorio(metodo, empresa, nome, select, de, ate);
            // A workbook that did not come or cannot be written is a failure the user is told of.
            if (excel)
                RelatorioServidor::SalvaRelatorioExcel(resposta, planilha);
            return resposta;
        },
        [this, excel, endereco, planilha](const QString& resposta) {
            // The PDF is opened at its server address and so depends on the answer; the workbook
            // is opened from the local disk, where the worker wrote it.
            if (!excel && RelatorioServidor::sucesso(resposta))
                abrir(endereco);
            else if (excel && QFileInfo::exists(planilha))
                abrir(planilha);
            TLoading::Hide(&m_contexto.janela);
        },
        [this](const QString& motivo) {
            TLoading::Hide(&m_contexto.janela);
            m_contexto.registrarErro(QStringLiteral("ImpressaoGerenciar.relatorio"), motivo);
            m_contexto.toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}

// The folder is asked for before the ticks are read, so a bad folder ends the operation with the
// list untouched.
void ImpressaoGerenciar::btnDownloadsXMLClick() {
    if (notaAtual(true) == 0)
        return;
    const AmbienteGerenciar& a = m_contexto.ambiente;
    // No dialog service and no folder chosen both give an empty path, which ends in the same
    // message as a folder that does not exist.
    const QString pasta =
        a.dialogos
            ? a.dialogos->escolherPasta(&m_contexto.janela,
                                        QStringLiteral("Selecione a pasta onde será feito download do xml."))
            : QString();
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir()) {
        m_contexto.toast(QStringLiteral("Erro. Pasta informada não encontrada! "), corErro);
        return;
    }
    QList<DownloadXml::Nota> notas;
    TFDMemTable& t = m_lista.notas();
    // Record numbers start at 1. The ticks are read from the table and not from the grid, so
    // neither the header sort nor a selection filter changes which notes are taken. The loop
    // leaves the table's cursor on the last record.
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        if (t.FieldByName(QStringLiteral("selecionar"))->AsBoolean())
            notas.append({t.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt(),
                          t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString().trimmed()});
    }
    if (notas.isEmpty()) {
        m_contexto.toast(QStringLiteral("Selecione ao menos uma nota para download do xml! "), corErro);
        // With nothing ticked the selection filter would show an empty grid, so it is taken off
        // and the list is read again.
        m_lista.filtrarSelecionados(false);
        m_lista.btnPesquisaNFeClick();
        return;
    }
    // The list shows the notes being written until its next reload.
    m_lista.filtraSelecionadas();
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde... fazendo download do arquivo."));
    m_contexto.ui.gridNFe->hide();
    // Both outcomes come through here, because the grid hidden above has to be shown again whether
    // or not the download worked. Notes without a key do not make it a failure: they only add a
    // notice to the success message.
    auto concluir = [this](DownloadXml::Resultado r) {
        TLoading::Hide(&m_contexto.janela);
        m_contexto.ui.gridNFe->show();
        if (r.ok) {
            const QString aviso = DownloadXml::avisoSemChave(r.semChave);
            m_contexto.toast(QStringLiteral("Download realizado com sucesso!") +
                                 (aviso.isEmpty() ? QString() : u' ' + aviso),
                             corSucesso);
        } else {
            m_contexto.toast(
                QStringLiteral("Ocorreu um erro ao fazer download do arquivo xml. Tente novamente mais "
                               "tarde, ou entre em contato com o surpote! "),
                corErro);
        }
    };
    // The worker receives a stop request and passes it on to the download, along with its own list
    // of ids and keys; the shared table is not read off the UI thread.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [servidor = a.servidor, pasta, notas](const PedidoDeParada& parada) {
            return DownloadXml::DownloadXMLSelecionados(servidor, pasta, notas, parada);
        },
        concluir,
        [concluir, servidor = a.servidor](const QString& motivo) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     motivo);
            // An error is turned into a result marked as not ok, so the shared closing shows the
            // grid and the error message.
            DownloadXml::Resultado r;
            r.ok = false;
            concluir(r);
        });
}
