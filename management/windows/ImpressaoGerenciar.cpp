/*
 * Adds the print, report and XML download buttons to the management window and carries out their
 * clicks. Each click gathers what it needs from the window on the UI thread, shows a loading
 * notice, and gives a worker copies to do the server and file work with. The callbacks then open
 * the result or tell the user, and take the notice down. Danfe and Dacte share buscarDocumento and
 * act on the current note; the report follows the filters, and the download follows the ticked
 * rows.
 */
#include "ImpressaoGerenciar.h"

#include "uGerenciarDFe.h"
#include "ui_uGerenciarDFe.h"

#include "DownloadXml.h"
#include "Lancador.h"
#include "Loading.h"
#include "QDUtils.h"
#include "RelatorioGerenciar.h"
#include "RelatorioServidor.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace {

// A copy of what the download needs from a row, so that the worker does not read the window's
// table or move its cursor.
struct NotaXml {
    qint64 id;
    QString chave;
};

// Writes one file per note and tells two kinds of trouble apart. A note without a valid key or a
// readable XML is passed over; content that cannot be converted or a file that cannot be written
// ends the run with ok false. For example, with one invalid key, one failed read and one good
// note, semChave is 1, gravados is 1 and ok keeps its initial value.
DownloadXml::Resultado baixarXml(const TRestServerConfig& servidor, const QString& pasta,
                                 const QList<NotaXml>& notas) {
    DownloadXml::Resultado r;
    for (const NotaXml& nota : notas) {
        // The key goes into the file writing below, so it is checked first, which also spares a
        // server query for a note that could not be saved.
        if (!DownloadXml::chaveValida(nota.chave)) {
            ++r.semChave;
            continue;
        }
        // Declared inside the loop so that no row of the previous note is left over when a read
        // brings nothing.
        TFDMemTable xml;
        try {
            TRestEntityTarvelin entidade(servidor, QString(), QString());
            entidade.ler(xml,
                         QStringLiteral("SELECT IXML.NFEXML_ID,IXML.NFEXML_ARQUIVO FROM dbo.NFE_XML IXML "
                                        "WHERE IXML.NFEXML_TP_ARQUIVO = ") +
                             SqlText::QuotedStr(QStringLiteral("1")) +
                             QStringLiteral(" AND IXML.NFEXML_FK_NFE = ") + SqlText::Id(nota.id));
        } catch (const std::exception& e) {
            // A note whose XML cannot be read counts as one without XML; the cause is kept.
            servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     mensagemDe(e));
            continue;
        }
        xml.First();
        const TField* id = xml.FindField(QStringLiteral("NFEXML_ID"));
        const TField* arquivo = xml.FindField(QStringLiteral("NFEXML_ARQUIVO"));
        // The order of the tests matters: the field pointers are checked before they are used, as
        // an answer without columns yields null ones.
        if (xml.IsEmpty() || !id || !arquivo || id->AsLargeInt() <= 0 || arquivo->AsBytes().isEmpty())
            continue;
        const auto conteudo = DownloadXml::xmlDoCampo(arquivo->AsBytes());
        // Stops at the first content that cannot be converted. Files already written for earlier
        // notes stay in the folder.
        if (!conteudo) {
            r.ok = false;
            break;
        }
        // A write error is likely to concern the folder and so the remaining notes as well, which
        // is why it breaks off where a failed read continues.
        try {
            DownloadXml::gravar(pasta, nota.chave, *conteudo);
            ++r.gravados;
        } catch (const std::exception& e) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     mensagemDe(e));
            r.ok = false;
            break;
        }
    }
    return r;
}

} // namespace

// The window is both the Qt parent and the referenced object, so this helper is destroyed along
// with it. The window's widgets must be set up before this runs, since the buttons go into its
// layouts.
ImpressaoGerenciar::ImpressaoGerenciar(TfrmGerenciarDFe& janela)
    : QObject(&janela)
    , m_janela(janela) {
    auto* ui = janela.m_ui.get();
    auto botao = [&](const char* nome, const QString& texto, QBoxLayout* barra, int posicao) {
        auto* b = new QPushButton(texto, &janela);
        b->setObjectName(QLatin1String(nome));
        // Inside a QDialog a push button is auto-default unless told otherwise, and could then be
        // pressed by the Enter key.
        b->setAutoDefault(false);
        barra->insertWidget(posicao, b);
        return b;
    };
    // After the NF-e bar's own buttons, before its spacer; the CT-e one before "Manifestar".
    const int fimNFe = ui->hBarraNFe->count() - 1;
    connect(botao("recImprimeDanfe", QStringLiteral("Danfe"), ui->hBarraNFe, fimNFe), &QPushButton::clicked,
            this, &ImpressaoGerenciar::recImprimeDanfeClick);
    // fimNFe was taken before the first insertion, so each further button adds one to it. With 6
    // items in the bar it is 5: the buttons land at 5, 6 and 7, and the former last item ends at
    // 8.
    connect(botao("btnImpressao", QStringLiteral("Relatório"), ui->hBarraNFe, fimNFe + 1),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnImpressaoClick);
    connect(botao("btnDownloadsXML", QStringLiteral("Download XML"), ui->hBarraNFe, fimNFe + 2),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnDownloadsXMLClick);
    connect(botao("btnImprimeDacte", QStringLiteral("Dacte"), ui->hFiltroCTe1,
                  ui->hFiltroCTe1->indexOf(ui->btnManifestarCTe)),
            &QPushButton::clicked, this, &ImpressaoGerenciar::btnImprimeDacteClick);
}

// Returns the id of the current note, or 0 when the table is closed or empty or the row is out of
// range. As a side effect it moves the table's cursor to that record.
qint64 ImpressaoGerenciar::notaAtual(bool nfe) const {
    TFDMemTable& tabela = m_janela.tableNotaFiscal;
    if (!tabela.Active() || tabela.IsEmpty())
        return 0;
    QTableView* grade = nfe ? m_janela.m_ui->gridNFe : m_janela.m_ui->GridCTe;
    QSortFilterProxyModel* proxy = nfe ? m_janela.m_proxyNFe : m_janela.m_proxyCTe;
    const QModelIndex atual = grade->currentIndex();
    // Without a current cell this falls back to row 0, so in a list with records the first one
    // counts as current.
    const int linha = atual.isValid() ? proxy->mapToSource(atual).row() : 0;
    if (linha < 0 || linha >= tabela.RecordCount())
        return 0;
    // Record numbers start at 1 and model rows at 0: source row 4 is record 5. This relies on the
    // model's rows being in the table's order.
    tabela.SetRecNo(linha + 1);
    return tabela.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt();
}

// Asks the server for the document on a worker and reports through aoConcluir, on success and on
// failure alike. It shows the loading notice but does not hide it; that is left to the callback.
void ImpressaoGerenciar::buscarDocumento(
    qint64 id, RelatorioServidor::Metodo metodo, const QString& aviso,
    const std::function<void(bool pronto, const QString& endereco)>& aoConcluir) {
    const AmbienteGerenciar& a = m_janela.m_ambiente;
    const RelatorioServidor relatorio(a.servidor, a.baseDocumentos);
    const QString nome = RelatorioServidor::nomeDanfe(id);
    const QString endereco = relatorio.endereco(m_janela.m_dados.EmpresaAtivaID, nome, metodo);
    TLoading::Show(&m_janela, aviso);
    // aoConcluir is captured by value because the parameter is a reference that may no longer be
    // valid when the worker finishes.
    auto concluir = [aoConcluir, endereco](const QString& resposta) {
        aoConcluir(RelatorioServidor::sucesso(resposta), endereco);
    };
    executarEmSegundoPlano(
        &m_janela, [relatorio, metodo, id, nome] { return relatorio.buscaDocumento(metodo, id, nome); },
        concluir,
        [concluir, servidor = a.servidor](const QString& motivo) {
            servidor.log().registrar(NivelRegistro::Erro,
                                     QStringLiteral("ImpressaoGerenciar.buscarDocumento"), motivo);
            // After logging, the failure takes the same path as an answer, so the caller's
            // callback still runs and can take the notice down.
            concluir(QString());
        });
}

void ImpressaoGerenciar::recImprimeDanfeClick() {
    const qint64 id = notaAtual(true);
    if (id == 0)
        return;
    buscarDocumento(
        id, RelatorioServidor::Metodo::Danfe, QStringLiteral("aguarde... carregando danfe."),
        [this](bool pronto, const QString& endereco) {
            const AmbienteGerenciar& amb = m_janela.m_ambiente;
            // The notice goes down before the message box opens, so the two do not stand on screen
            // together.
            TLoading::Hide(&m_janela);
            if (pronto) {
                // The launcher is optional; without one a finished document is not opened and
                // nothing is reported.
                if (amb.lancador)
                    TQDUtils::OpenPDF(*amb.lancador, endereco, 1);
                return;
            }
            if (amb.dialogos)
                amb.dialogos->mensagem(
                    &m_janela, TipoMensagem::Aviso,
                    QStringLiteral("Não foi possível carregar o Danfe. Tenta novamente, mais tarde!"));
        });
}

// Works like the Danfe click but on the CT-e list, and tells of a failure with a toast instead of
// a message box.
void ImpressaoGerenciar::btnImprimeDacteClick() {
    const qint64 id = notaAtual(false);
    if (id == 0)
        return;
    buscarDocumento(
        id, RelatorioServidor::Metodo::Dacte, QStringLiteral("aguarde... carregando dacte."),
        [this](bool pronto, const QString& endereco) {
            const AmbienteGerenciar& amb = m_janela.m_ambiente;
            if (pronto) {
                if (amb.lancador)
                    TQDUtils::OpenPDF(*amb.lancador, endereco, 1);
            } else {
                m_janela.toast(
                    QStringLiteral("Não foi possível carregar o Dacte. Tenta novamente, mais tarde! "),
                    corErro);
            }
            TLoading::Hide(&m_janela);
        });
}

// The current note serves just as a check that the list has something in it. The report itself is
// made from the filters and may cover many notes.
void ImpressaoGerenciar::btnImpressaoClick() {
    if (notaAtual(true) == 0)
        return;
    const AmbienteGerenciar& a = m_janela.m_ambiente;
    // Without a dialog service, or with any answer but Sim, the report is a PDF.
    const bool excel =
        a.dialogos &&
        a.dialogos->mensagem(&m_janela, TipoMensagem::Confirmacao,
                             QStringLiteral("DESEJA GERAR O RELATÓRIO EM EXCEL ?")) == Resposta::Sim;
    // The statement comes from the filters as they stand now, read here on the UI thread.
    const FiltroNFe filtro = m_janela.filtroNFe();
    // This one flag selects the statement, the server method and the report name, which have to
    // agree with each other.
    const bool confirmadas = RelatorioGerenciar::confirmadas(filtro);
    QString select;
    // Building the statement can throw; this happens before the notice is shown, so a toast and a
    // return are enough.
    try {
        select =
            confirmadas ? RelatorioGerenciar::selectConfirmadas(filtro) : FiltroGerenciar::sqlNFe(filtro).sql;
    } catch (const std::exception& e) {
        m_janela.toast(mensagemDe(e), corErro);
        return;
    }
    using M = RelatorioServidor::Metodo;
    // For example, a filter for confirmed notes and the answer Sim give RelatorioConfirmadasExcel,
    // while an unconfirmed filter without Excel gives RelatorioSimples.
    const M metodo = confirmadas ? (excel ? M::RelatorioConfirmadasExcel : M::RelatorioConfirmadas)
                                 : (excel ? M::RelatorioSimplesExcel : M::RelatorioSimples);
    const RelatorioServidor relatorio(a.servidor, a.baseDocumentos);
    const QString empresa = m_janela.m_dados.EmpresaAtivaID;
    const QString nome = RelatorioServidor::nomeRelatorio(confirmadas);
    const QString endereco = relatorio.endereco(empresa, nome, metodo);
    // The path is worked out once, so the worker saves to the same file that the callback later
    // looks for.
    const QString planilha = QDir(QDir(a.pastaDados).filePath(QStringLiteral("Documents")))
                                 .filePath(nome + QStringLiteral(".xlsx"));
    TLoading::Show(&m_janela, QStringLiteral("aguarde... carregando informações."));
    executarEmSegundoPlano(
        &m_janela,
        [relatorio, metodo, empresa, nome, select, excel, planilha, de = RelatorioGerenciar::data(filtro.de),
         ate = RelatorioGerenciar::data(filtro.ate)] {
            const QString resposta = relatorio.geraRelatorio(metodo, empresa, nome, select, de, ate);
            // Saving the workbook belongs to the worker's task, so the UI thread does not wait for
            // the disk and the file is dealt with before the callback checks for it.
            if (excel)
                RelatorioServidor::salvaRelatorioExcel(resposta, planilha);
            return resposta;
        },
        [this, excel, endereco, planilha](const QString& resposta) {
            const AmbienteGerenciar& amb = m_janela.m_ambiente;
            if (amb.lancador) {
                // The two forms are judged differently: a PDF by the server's answer, a workbook
                // by whether its file exists.
                if (!excel && RelatorioServidor::sucesso(resposta))
                    TQDUtils::OpenPDF(*amb.lancador, endereco, 1);
                else if (excel && QFileInfo::exists(planilha))
                    TQDUtils::OpenPDF(*amb.lancador, planilha, 1);
            }
            TLoading::Hide(&m_janela);
        },
        [this](const QString& motivo) {
            TLoading::Hide(&m_janela);
            m_janela.m_ambiente.servidor.log().registrar(
                NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.relatorio"), motivo);
            m_janela.toast(QStringLiteral("Erro. ") + motivo, corErro);
        });
}

// Downloads the XML of the ticked notes into a chosen folder. The current note is again a mere
// test for a list with records.
void ImpressaoGerenciar::btnDownloadsXMLClick() {
    if (notaAtual(true) == 0)
        return;
    const AmbienteGerenciar& a = m_janela.m_ambiente;
    const QString pasta =
        a.dialogos ? a.dialogos->escolherPasta(
                         &m_janela, QStringLiteral("Selecione a pasta onde será feito download do xml."))
                   : QString();
    // Covers an empty path, which is also what results when there is no dialog service, as well as
    // a path that does not exist or names a file.
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir()) {
        m_janela.toast(QStringLiteral("Erro. Pasta informada não encontrada! "), corErro);
        return;
    }
    QList<NotaXml> notas;
    TFDMemTable& t = m_janela.tableNotaFiscal;
    // Record numbers run from 1 to RecordCount inclusive. The walk moves the table's cursor and
    // leaves it on the last record.
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        if (t.FieldByName(QStringLiteral("selecionar"))->AsBoolean())
            notas.append({t.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt(),
                          t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString().trimmed()});
    }
    if (notas.isEmpty()) {
        m_janela.toast(QStringLiteral("Selecione ao menos uma nota para download do xml! "), corErro);
        m_janela.filtrarSelecionados(false);
        m_janela.btnPesquisaNFeClick();
        return;
    }
    // The list shows the notes being written until its next reload.
    m_janela.filtrarSelecionados(true);
    TLoading::Show(&m_janela, QStringLiteral("aguarde... fazendo download do arquivo."));
    m_janela.m_ui->gridNFe->hide();
    // Shared by success and failure, so the notice and the hidden grid are restored in both cases.
    // A successful run may still have skipped notes; the number without a valid key goes into the
    // text added to the toast.
    auto concluir = [this](DownloadXml::Resultado r) {
        TLoading::Hide(&m_janela);
        m_janela.m_ui->gridNFe->show();
        if (r.ok) {
            const QString aviso = DownloadXml::avisoSemChave(r.semChave);
            m_janela.toast(QStringLiteral("Download realizado com sucesso!") +
                               (aviso.isEmpty() ? QString() : u' ' + aviso),
                           corSucesso);
        } else {
            m_janela.toast(
                QStringLiteral("Ocorreu um erro ao fazer download do arquivo xml. Tente novamente mais "
                               "tarde, ou entre em contato com o surpote! "),
                corErro);
        }
    };
    executarEmSegundoPlano(
        &m_janela, [servidor = a.servidor, pasta, notas] { return baixarXml(servidor, pasta, notas); },
        concluir,
        [concluir, servidor = a.servidor](const QString& motivo) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     motivo);
            // An exception that escapes baixarXml brings no result, so one marked as failed is
            // made here to send it through the same ending.
            DownloadXml::Resultado r;
            r.ok = false;
            concluir(r);
        });
}
