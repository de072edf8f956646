/*
 * Runs the e-documents window: searching posted lots, opening a lot's files, and putting together
 * and sending a new lot. Server reads, file loading and the send go to executarEmSegundoPlano as
 * jobs that work on copies, with one callback for the result and one for a failure to update the
 * widgets. A new lot passes through btnGerarLoteClick, btnPesqArquivosClick and btnEnviarClick,
 * and a non-empty m_protocolo marks it as open. cdsTempArquivos holds its files, and m_envio is
 * rebuilt from that list whenever it changes, so a row number in the model is also an index in the
 * list.
 */
#include "uEdocumentos.h"
#include "ui_uEdocumentos.h"

#include "AbrirDocumento.h"
#include "AvisoListaVazia.h"
#include "CadastroServidor.h"
#include "Dialogos.h"
#include "EdocumentosModel.h"
#include "Exception.h"
#include "Loading.h"
#include "OcultarPrincipal.h"
#include "RealceAoPassar.h"
#include "RelatorioServidor.h"
#include "Tarefas.h"
#include "cPerfilUsuario.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QShowEvent>
#include <QThread>

#include <algorithm>

namespace {

// After each file read the loader waits this long, so the panel can be followed.
constexpr int pausaCargaMs = 300;

QPixmap circulo(const QColor& cor, int lado = 14) {
    QPixmap p(lado, lado);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(cor);
    // One pixel less than the side keeps the antialiased edge inside the pixmap: with lado 14 the
    // circle is 13 wide.
    pintor.drawEllipse(0, 0, lado - 1, lado - 1);
    return p;
}

// The empty send list: a cloud asking for files.
QPixmap nuvem() {
    QPixmap p(220, 140);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(QColor(200, 214, 232));
    pintor.drawEllipse(30, 50, 80, 70);
    pintor.drawEllipse(80, 20, 90, 90);
    pintor.drawEllipse(140, 55, 60, 60);
    pintor.drawRoundedRect(40, 80, 150, 40, 20, 20);
    pintor.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    // The three white strokes form an upward arrow: a shaft from y 100 up to 60, then two sides of
    // the head that meet at (115, 58). They come last so that they lie on top of the cloud.
    pintor.drawLine(115, 100, 115, 60);
    pintor.drawLine(115, 58, 100, 75);
    pintor.drawLine(115, 58, 130, 75);
    return p;
}

// Gives one map per file in the order received, which is what lets linhaEnvioAtual and the send
// progress use a model row as an index into cdsTempArquivos. The keys are read by name elsewhere:
// NomeArquivo by the model's display text and Departamento as the group column, so they must be
// renamed together.
QList<QVariantMap> linhasEnvio(const QList<ArquivoLote>& arquivos) {
    QList<QVariantMap> out;
    for (const ArquivoLote& a : arquivos)
        out << QVariantMap{{QStringLiteral("Departamento"), a.Departamento},
                           {QStringLiteral("idDepartamento"), a.idDepartamento},
                           {QStringLiteral("NomeArquivo"), a.NomeArquivo},
                           {QStringLiteral("ExtensaoArquivo"), a.ExtensaoArquivo},
                           {QStringLiteral("Situacao"), a.Situacao}};
    return out;
}

void configurar(QListView* lista, EdocumentosModel* modelo, EdocumentosDelegate* delegado) {
    lista->setModel(modelo);
    lista->setItemDelegate(delegado);
    // The view has to ask for the size of each item, since headers and file rows share one list
    // and need not have the same height.
    lista->setUniformItemSizes(false);
    lista->setMouseTracking(true);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
}

} // namespace

TfrmEDocumentos::TfrmEDocumentos(AmbienteEDocumentos ambiente, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::TfrmEDocumentos>())
    , m_ambiente(std::move(ambiente)) {
    // The parameter ambiente was moved from in the initialiser list, so the body has to read
    // m_ambiente instead. Qt::Window keeps this a top-level window even when it has a parent.
    m_ui->setupUi(this);
    new OcultarPrincipal(this, m_ambiente.principal);
    // The file picker, the wait and the clock get a default when the caller gives none, so the
    // rest of the class calls them without a check. dialogos has no default and may be null, which
    // is why it is tested before each direct use.
    if (!m_ambiente.escolherArquivos)
        m_ambiente.escolherArquivos = [](QWidget* pai, const QString& titulo, const QString& filtro) {
            return QFileDialog::getOpenFileNames(pai, titulo, QString(), filtro);
        };
    if (!m_ambiente.pausa)
        m_ambiente.pausa = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    if (!m_ambiente.agora)
        m_ambiente.agora = [] { return QDateTime::currentDateTime(); };

    using Lista = EdocumentosModel::Lista;
    // Models and delegates have this window as their parent, so Qt deletes them with it and the
    // raw pointers need no delete.
    m_lotes = new EdocumentosModel(Lista::Lotes, this);
    m_arquivos = new EdocumentosModel(Lista::ArquivosLote, this);
    m_envio = new EdocumentosModel(Lista::Envio, this);
    auto* delegadoLotes = new EdocumentosDelegate(Lista::Lotes, this);
    auto* delegadoArquivos = new EdocumentosDelegate(Lista::ArquivosLote, this);
    configurar(m_ui->ListViewDocumentos, m_lotes, delegadoLotes);
    configurar(m_ui->ListViewDocumentoEnviados, m_arquivos, delegadoArquivos);
    // The send list keeps its own empty state: the cloud picture and its warning.
    avisarListaVazia(m_ui->ListViewDocumentos);
    avisarListaVazia(m_ui->ListViewDocumentoEnviados);
    configurar(m_ui->ListViewEnvioDocumentos, m_envio, new EdocumentosDelegate(Lista::Envio, this));
    // Clicks are connected for the lots and for the files of a lot. The send list's delegate gets
    // no handler here, as its rows are acted on through the current index and btnExcluir.
    connect(delegadoLotes, &EdocumentosDelegate::clicado, this,
            &TfrmEDocumentos::ListViewDocumentosItemClickEx);
    connect(delegadoArquivos, &EdocumentosDelegate::clicado, this,
            &TfrmEDocumentos::ListViewDocumentoEnviadosItemClickEx);

    // Both dates start at today. FormShow then moves the start date back when the window is shown,
    // while the end date stays as set here until the user changes it.
    const QDate hoje = m_ambiente.agora().date();
    m_ui->edtDe->setDate(hoje);
    m_ui->edtAte->setDate(hoje);
    m_ui->edtCampoPesquisa->setCurrentIndex(0);
    m_ui->edtSituacao->setCurrentIndex(0);
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbListagem);
    QFont titulo = m_ui->lblTituloListagem->font();
    titulo.setBold(true);
    titulo.setPointSizeF(titulo.pointSizeF() * 1.3);
    m_ui->lblTituloListagem->setFont(titulo);
    m_ui->imgCloud->setPixmap(nuvem());
    // The colours are written as alpha, red, green, blue, so the leading FF makes them opaque:
    // orange for pending, green for sent, red for failed.
    m_ui->imgLegPendente->setPixmap(circulo(QColor::fromRgba(0xFFEE7F08)));
    m_ui->imgLegEnviado->setPixmap(circulo(QColor::fromRgba(0xFF0D9408)));
    m_ui->imgLegFalha->setPixmap(circulo(QColor::fromRgba(0xFFD32F2F)));
    // Begins in the same state that mostrarEnvio gives an empty list: the cloud visible and the
    // list hidden.
    m_ui->ListViewEnvioDocumentos->hide();
    m_ui->recFundo->hide();
    m_ui->recFundo->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 60);"));
    m_ui->recCarregandoArquivos->hide();
    m_ui->recCarregandoArquivos->setStyleSheet(
        QStringLiteral("#recCarregandoArquivos { background-color: white; border: 1px solid #b0b8c4; }"));
    // resizeEvent centres the panel by this size: in a window 1000 wide its left edge lands at
    // (1000 - 520) / 2 = 240.
    m_ui->recCarregandoArquivos->setFixedSize(520, 120);
    m_ui->btnPesqArquivos->setFixedWidth(40);
    QFont destaque = m_ui->lblProtocolo->font();
    destaque.setBold(true);
    m_ui->lblProtocolo->setFont(destaque);
    m_ui->lblDataPostagem->setFont(destaque);

    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmEDocumentos::btnSairClick);
    connect(m_ui->btnPesquisaNFe, &QPushButton::clicked, this, &TfrmEDocumentos::btnPesquisaNFeClick);
    connect(m_ui->edtPesquisa, &QLineEdit::returnPressed, this, &TfrmEDocumentos::btnPesquisaNFeClick);
    connect(m_ui->btnGerarLote, &QPushButton::clicked, this, &TfrmEDocumentos::btnGerarLoteClick);
    connect(m_ui->btnPesqArquivos, &QPushButton::clicked, this, &TfrmEDocumentos::btnPesqArquivosClick);
    connect(m_ui->btnExcluir, &QPushButton::clicked, this, &TfrmEDocumentos::btnExcluirClick);
    connect(m_ui->btnEnviar, &QPushButton::clicked, this, &TfrmEDocumentos::btnEnviarClick);
    connect(m_ui->btnFiltroArquivos, &QPushButton::clicked, this, &TfrmEDocumentos::btnFiltroArquivosClick);
    connect(m_ui->btnCancelar, &QPushButton::clicked, this, &TfrmEDocumentos::btnCancelarClick);
    connect(m_ui->btnCancelarEnvioDocumento, &QPushButton::clicked, this, &TfrmEDocumentos::btnCancelarClick);
    for (QPushButton* b : {m_ui->btnGerarLote, m_ui->btnCancelar})
        b->installEventFilter(new RealceAoPassar(b, 0.2));
}

TfrmEDocumentos::~TfrmEDocumentos() {
    // The callbacks of the background jobs hold this, so the jobs are dealt with first, while m_ui
    // and the lists still exist. The members are destroyed only after this body ends.
    encerrarTarefasDe(this);
    TLoading::Hide(this);
}

QListView* TfrmEDocumentos::listaLotes() const {
    return m_ui->ListViewDocumentos;
}
QListView* TfrmEDocumentos::listaArquivos() const {
    return m_ui->ListViewDocumentoEnviados;
}
QListView* TfrmEDocumentos::listaEnvio() const {
    return m_ui->ListViewEnvioDocumentos;
}
QWidget* TfrmEDocumentos::paginaAtual() const {
    return m_ui->tbcPrincipal->currentWidget();
}

bool TfrmEDocumentos::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        m_dados = pDadosBasicos;
        // funcionario() is enough by itself; otherwise the profile must grant EDocumentosEditar,
        // and a null perfil grants nothing. This is set before show(), because showing the window
        // leads to FormShow, which reads it to enable btnGerarLote.
        m_podeEditar = pDadosBasicos.funcionario() || (perfil && perfil->EDocumentosEditar);
        // Reopening for the same company skips this block, so the last search and a lot still
        // being put together are kept.
        if (pDadosBasicos.EmpresaAtivaID != m_ultimaEmpresa) {
            m_ultimaEmpresa = pDadosBasicos.EmpresaAtivaID;
            // Another company's lots are not shown under this company's name.
            m_lotes->definir({});
            m_arquivos->definir({});
            listaAguardaBusca(m_ui->ListViewDocumentos);
            listaAguardaBusca(m_ui->ListViewDocumentoEnviados);
            // The unsent lot belongs to the previous company, so its files and protocol are
            // dropped together and the window goes back to the listing page.
            cdsTempArquivos.clear();
            m_envio->definir({});
            m_protocolo.clear();
            m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbListagem);
        }
        m_ui->lblEmpresaAtiva->setText(pDadosBasicos.EmpresaAtivaRazao + QStringLiteral("\n") +
                                       pDadosBasicos.EmpresaAtivaCNPJ + QStringLiteral(" - ") +
                                       pDadosBasicos.EmpresaAtivaMunicipio + QStringLiteral(" - ") +
                                       pDadosBasicos.EmpresaAtivaUF);
        show();
        raise();
        activateWindow();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    return false;
}

void TfrmEDocumentos::FormShow() {
    // The search period opens 30 days back: on 31 March it starts at 1 March. Any start date the
    // user had typed is replaced at this point.
    m_ui->edtDe->setDate(m_ambiente.agora().date().addDays(-30));
    // A lot being put together keeps its button off until it is sent or left.
    m_ui->btnGerarLote->setEnabled(m_podeEditar &&
                                   m_ui->tbcPrincipal->currentWidget() != m_ui->tbEnvioDocumentos);
}

void TfrmEDocumentos::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Leaving them out keeps the user's start date, while a show() from the program sets
    // the period again.
    if (!event->spontaneous())
        FormShow();
}

void TfrmEDocumentos::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cover and the panel are placed here by hand, even while hidden, so cobrir only has to
    // make them visible. A change to the panel's size elsewhere would leave it off centre until
    // the next resize.
    m_ui->recFundo->setGeometry(rect());
    const QSize painel = m_ui->recCarregandoArquivos->size();
    m_ui->recCarregandoArquivos->move((width() - painel.width()) / 2, (height() - painel.height()) / 2);
}

void TfrmEDocumentos::cobrir(bool sim) {
    m_ui->recFundo->setVisible(sim);
    m_ui->recCarregandoArquivos->setVisible(sim);
    if (sim) {
        // The order matters: the cover is raised above the page first and the panel above the
        // cover, otherwise the grey layer would lie over the progress bar.
        m_ui->recFundo->raise();
        m_ui->recCarregandoArquivos->raise();
    }
}

// Writes to the server object's log and shows nothing. Callers that want the user to know also
// call aviso, often with a more general text than the logged cause.
void TfrmEDocumentos::falhou(const QString& origem, const QString& motivo) const {
    m_ambiente.servidor.log().registrar(NivelRegistro::Erro, origem, motivo);
}

void TfrmEDocumentos::abrir(const QString& endereco) {
    abrirDocumento(this, m_ambiente.lancador, m_ambiente.dialogos, m_ambiente.servidor.log(), endereco);
}

void TfrmEDocumentos::aviso(const QString& texto) {
    // Without dialogs the message is dropped silently, so no decision may depend on the user
    // having seen it.
    if (m_ambiente.dialogos)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, texto);
}

// Builds a new service object from the current m_dados at each call. Jobs capture the returned
// object by value, so they do not have to reach into the window for it while they run.
Edocumentos TfrmEDocumentos::servico() const {
    return Edocumentos(m_ambiente.servidor, m_dados, m_ambiente.agora, m_ambiente.pausa);
}

void TfrmEDocumentos::btnSairClick() {
    // On the other pages the click does nothing; the user has to go back to the listing before the
    // window can be closed this way.
    if (m_ui->tbcPrincipal->currentWidget() == m_ui->tbListagem)
        close();
}

void TfrmEDocumentos::btnPesquisaNFeClick() {
    // The widgets are read here, before the job starts, because the job must not touch them. campo
    // and situacao are combo positions rather than texts, so reordering the items in the form
    // would change the meaning of a search.
    FiltroLotes filtro;
    filtro.campo = m_ui->edtCampoPesquisa->currentIndex();
    filtro.texto = m_ui->edtPesquisa->text();
    filtro.de = m_ui->edtDe->date();
    filtro.ate = m_ui->edtAte->date();
    filtro.situacao = m_ui->edtSituacao->currentIndex();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    m_ui->ListViewDocumentos->hide();
    // Shared by both outcomes, so the loading notice always goes away and the hidden list always
    // returns, whether the search succeeds or fails.
    auto fim = [this] {
        TLoading::Hide(this);
        m_ui->ListViewDocumentos->show();
    };
    executarEmSegundoPlano(
        this,
        [servico = servico(), filtro] {
            // The table stays inside the job; only the maps made from it are handed to the
            // callback.
            TFDMemTable lotes = servico.getLotes(filtro);
            return EdocumentosModel::linhasDe(lotes);
        },
        [this, fim](const QList<QVariantMap>& linhas) {
            m_lotes->definir(linhas);
            fim();
        },
        [this, fim](const QString& motivo) {
            // The list comes back before the warning is shown, still holding the rows of the
            // previous search, because definir was not called.
            fim();
            falhou(QStringLiteral("TfrmEDocumentos.lotes"), motivo);
            aviso(Cadastro::erroDeLeitura(motivo));
        });
}

void TfrmEDocumentos::ListViewDocumentosItemClickEx(const QModelIndex& item,
                                                    EdocumentosDelegate::Regiao regiao) {
    const QVariantMap lote = item.data(EdocumentosModel::CamposRole).toMap();
    const qint64 id = lote.value(QStringLiteral("LTSDOC_ID")).toLongLong();
    // A missing or non-numeric LTSDOC_ID converts to 0, so an invalid index or a row without an id
    // ends here.
    if (id <= 0)
        return;
    if (regiao == EdocumentosDelegate::Regiao::Recibo) {
        const RelatorioServidor relatorio(m_ambiente.servidor, m_ambiente.baseDocumentos);
        // The same name goes into the address and into the request. The reply only tells whether
        // the receipt is ready; what gets opened is the address worked out beforehand, so the two
        // must be built from the same name and company.
        const QString nome = Edocumentos::nomeRecibo(id);
        const QString endereco =
            relatorio.endereco(m_dados.EmpresaAtivaID, nome, RelatorioServidor::Metodo::ReciboLotes);
        TLoading::Show(this, QStringLiteral("aguarde. carregando recibo..."));
        executarEmSegundoPlano(
            this,
            [relatorio, empresa = m_dados.EmpresaAtivaID, id, nome] {
                return relatorio.BuscaRecibo(empresa, id, nome);
            },
            [this, endereco](const QString& resposta) {
                if (RelatorioServidor::sucesso(resposta))
                    abrir(endereco);
                else
                    aviso(QStringLiteral("Não foi possível carregar o recibo de entrega. "));
                TLoading::Hide(this);
            },
            [this](const QString& motivo) {
                falhou(QStringLiteral("TfrmEDocumentos.recibo"), motivo);
                aviso(QStringLiteral("Não foi possível carregar o recibo de entrega. "));
                TLoading::Hide(this);
            });
        return;
    }
    if (regiao == EdocumentosDelegate::Regiao::Acessorio) {
        // Must be set before abrirLote, whose callback takes the protocol, date and sender for the
        // title from m_loteAtual. Later clicks on a file also take the lot's id from it.
        m_loteAtual = lote;
        abrirLote(id);
    }
}

void TfrmEDocumentos::abrirLote(qint64 lote) {
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    m_ui->ListViewDocumentoEnviados->hide();
    struct Resultado {
        QStringList departamentos;
        QList<QVariantMap> arquivos;
        bool ok = false;
        QStringList falhas;
    };
    // The two reads have separate try blocks, so a failure of one does not stop the other. Causes
    // are collected in falhas instead of thrown, which means the failure callback below handles
    // only what escapes both blocks.
    executarEmSegundoPlano(
        this,
        [servico = servico(), lote] {
            Resultado r;
            try {
                TFDMemTable deps = servico.getDepartamentos();
                for (const QVariantMap& d : EdocumentosModel::linhasDe(deps))
                    r.departamentos << d.value(QStringLiteral("DEP_DESCRICAO")).toString();
            } catch (const std::exception& e) {
                // The lot still opens; only its department filter is short.
                r.falhas << mensagemDe(e);
            }
            try {
                TFDMemTable arquivos = servico.getArquivosLote(lote);
                r.arquivos = EdocumentosModel::linhasDe(arquivos);
                // A result counts as found only if its first row has a positive ARQ_ID. An empty
                // table, or a first row with a null id, which converts to 0, is reported as a lot
                // without files.
                r.ok = !r.arquivos.isEmpty() &&
                       r.arquivos.first().value(QStringLiteral("ARQ_ID")).toLongLong() > 0;
            } catch (const std::exception& e) {
                r.falhas << mensagemDe(e);
                r.ok = false;
            }
            return r;
        },
        [this](const Resultado& r) {
            for (const QString& f : r.falhas)
                falhou(QStringLiteral("TfrmEDocumentos.abrirLote"), f);
            CarregaFiltroDepartamento(r.departamentos);
            TLoading::Hide(this);
            if (!r.ok) {
                m_ui->ListViewDocumentoEnviados->show();
                if (!r.falhas.isEmpty())
                    return aviso(Cadastro::erroDeLeitura(r.falhas.last()));
                return aviso(QStringLiteral("Não foi encontrados arquivos para o lote selecionado."));
            }
            // Keeps the complete list of the lot apart from m_arquivos, which may show only part
            // of it. btnFiltroArquivosClick filters from this copy, so changing department needs
            // no new server read.
            m_arquivosLote = r.arquivos;
            m_arquivos->definir(r.arquivos, QStringLiteral("DEP_DESCRICAO"));
            m_ui->lblViewProtocolo->setText(
                QStringLiteral("[ Protocolo: ") +
                m_loteAtual.value(QStringLiteral("LTSDOC_FK_PROTOCOLO")).toString() +
                QStringLiteral("] [ Data Envio: ") +
                m_loteAtual.value(QStringLiteral("LTSDOC_DATA_POSTAGEM"))
                    .toDateTime()
                    .toString(QStringLiteral("dd/MM/yyyy")) +
                QStringLiteral("] [ Enviado Por: ") +
                m_loteAtual.value(QStringLiteral("LTSDOC_NOME_USU_TARV")).toString() + QStringLiteral(" ]"));
            m_ui->ListViewDocumentoEnviados->show();
            m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbDados);
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_ui->ListViewDocumentoEnviados->show();
            falhou(QStringLiteral("TfrmEDocumentos.abrirLote"), motivo);
            aviso(QStringLiteral("Erro. ") + motivo);
        });
}

void TfrmEDocumentos::CarregaFiltroDepartamento(const QStringList& departamentos) {
    m_ui->edtPesqDepartamento->clear();
    m_ui->edtPesqDepartamento->addItem(QStringLiteral("TODOS"));
    m_ui->edtPesqDepartamento->addItems(departamentos);
    m_ui->edtPesqDepartamento->setCurrentIndex(0);
}

void TfrmEDocumentos::ListViewDocumentoEnviadosItemClickEx(const QModelIndex& item,
                                                           EdocumentosDelegate::Regiao regiao) {
    if (regiao != EdocumentosDelegate::Regiao::VisualizaDoc)
        return;
    const qint64 arquivo =
        item.data(EdocumentosModel::CamposRole).toMap().value(QStringLiteral("ARQ_ID")).toLongLong();
    const qint64 lote = m_loteAtual.value(QStringLiteral("LTSDOC_ID")).toLongLong();
    // A click on a department header ends here: its CamposRole map is empty, so ARQ_ID converts to
    // 0.
    if (arquivo <= 0)
        return;
    const RelatorioServidor relatorio(m_ambiente.servidor, m_ambiente.baseDocumentos);
    const QString nome = Edocumentos::nomeDocumento(lote);
    const QString endereco =
        relatorio.endereco(m_dados.EmpresaAtivaID, nome, RelatorioServidor::Metodo::DocumentoLote);
    // The user gets the same text whether the server answers without success or the call fails;
    // the actual cause of a failed call goes to the log.
    const QString falha = QStringLiteral("Não foi possível abrir o arquivo! ") + u'\r' +
                          QStringLiteral("Verifique se o tipo do arquivo é PDF.");
    TLoading::Show(this, QStringLiteral("aguarde. carregando documento..."));
    executarEmSegundoPlano(
        this,
        [relatorio, empresa = m_dados.EmpresaAtivaID, arquivo, nome] {
            return relatorio.BuscaDocumento(arquivo, nome, empresa);
        },
        [this, endereco, falha](const QString& resposta) {
            if (RelatorioServidor::sucesso(resposta)) {
                abrir(endereco);
                TLoading::Hide(this);
            } else {
                TLoading::Hide(this);
                aviso(falha);
            }
        },
        [this, falha](const QString& motivo) {
            TLoading::Hide(this);
            falhou(QStringLiteral("TfrmEDocumentos.documento"), motivo);
            aviso(falha);
        });
}

void TfrmEDocumentos::btnGerarLoteClick() {
    if (!m_podeEditar)
        return;
    TLoading::Show(this, QStringLiteral("aguarde. gerando protocolo..."));
    cdsTempArquivos.clear();
    m_envio->definir({});
    // Stays off while a lot is open, so a second protocol cannot be started over the first from
    // this button. It comes back when drawing the protocol fails, when the lot is sent, or when it
    // is cancelled.
    m_ui->btnGerarLote->setEnabled(false);
    // With the protocol empty, btnPesqArquivosClick and btnEnviarClick return at once, so neither
    // can act on an old lot while the new number is being drawn.
    m_protocolo.clear();
    struct Resultado {
        QList<QVariantMap> departamentos;
        QString protocolo;
        QDateTime momento;
        QString falhaDepartamentos;
    };
    // Handles both an empty protocol and an exception. It can enable the button without looking at
    // m_podeEditar, since the handler has already returned for a user without that right.
    const auto protocoloFalhou = [this] {
        TLoading::Hide(this);
        aviso(QStringLiteral("Ocorreu um erro ao gerar número de protocolo.") + u'\r' +
              QStringLiteral("Por favor, tente novamente."));
        m_ui->btnGerarLote->setEnabled(true);
    };
    executarEmSegundoPlano(
        this,
        [servico = servico(), agora = m_ambiente.agora] {
            Resultado r;
            try {
                TFDMemTable deps = servico.getDepartamentos();
                r.departamentos = EdocumentosModel::linhasDe(deps);
            } catch (const std::exception& e) {
                // The protocol is drawn all the same; the departments' cause is kept.
                r.falhaDepartamentos = mensagemDe(e);
            }
            // Stands outside the try on purpose of flow: an exception here ends the job and
            // reaches the failure callback, whereas missing departments only leave the combo
            // empty. The moment is taken right after, so it follows the drawing of the number.
            r.protocolo = servico.GeraProtocolo();
            r.momento = agora();
            return r;
        },
        [this, protocoloFalhou](const Resultado& r) {
            if (!r.falhaDepartamentos.isEmpty()) {
                falhou(QStringLiteral("TfrmEDocumentos.departamentos"), r.falhaDepartamentos);
                aviso(Cadastro::erroDeLeitura(r.falhaDepartamentos));
            }
            if (r.protocolo.isEmpty())
                return protocoloFalhou();
            TLoading::Hide(this);
            // Each item carries DEP_ID as its data beside the visible description.
            // btnPesqArquivosClick reads both back and passes them on with the files it loads.
            m_ui->edtDepartamento->clear();
            for (const QVariantMap& d : r.departamentos)
                m_ui->edtDepartamento->addItem(d.value(QStringLiteral("DEP_DESCRICAO")).toString(),
                                               d.value(QStringLiteral("DEP_ID")));
            m_protocolo = r.protocolo;
            // The posting moment of the lot, to the second.
            const QDateTime m = r.momento;
            // Dropping the milliseconds turns 10:15:30.750 into 10:15:30, so the moment given to
            // EnviaLote is exactly the one the label shows.
            m_postagem = QDateTime(m.date(), QTime(m.time().hour(), m.time().minute(), m.time().second()));
            m_ui->lblProtocolo->setText(m_protocolo);
            m_ui->lblDataPostagem->setText(m_postagem.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
            m_ui->edtListaArquivos->clear();
            mostrarEnvio();
            m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbEnvioDocumentos);
        },
        [this, protocoloFalhou](const QString& motivo) {
            falhou(QStringLiteral("TfrmEDocumentos.protocolo"), motivo);
            protocoloFalhou();
        });
}

// The cloud and the list exclude each other, and both depend only on whether cdsTempArquivos is
// empty. Loading and sending hide the list while they run and rely on this call to bring it back.
void TfrmEDocumentos::mostrarEnvio() {
    m_envio->definir(linhasEnvio(cdsTempArquivos), QStringLiteral("Departamento"));
    m_ui->imgCloud->setVisible(cdsTempArquivos.isEmpty());
    m_ui->ListViewEnvioDocumentos->setVisible(!cdsTempArquivos.isEmpty());
}

void TfrmEDocumentos::btnPesqArquivosClick() {
    // A file needs an open lot and a chosen department, and without dialogs the confirmation below
    // could not be asked, so the click is then ignored.
    if (m_protocolo.isEmpty() || m_ui->edtDepartamento->currentIndex() < 0 || !m_ambiente.dialogos)
        return;
    const QString departamento = m_ui->edtDepartamento->currentText();
    const qint64 idDepartamento = m_ui->edtDepartamento->currentData().toLongLong();
    // The department is confirmed before the picker opens because it applies to the whole
    // selection: its id also decides the file filter, and both id and name go with each file.
    if (m_ambiente.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                      QStringLiteral("DEPARTAMENTO [ ") + departamento +
                                          QStringLiteral(" ] SELECIONADO!") + u'\r' +
                                          QStringLiteral("ESTÁ CORRETO ?")) != Resposta::Sim)
        return;
    const QStringList caminhos = m_ambiente.escolherArquivos(this, QStringLiteral("Selecione os arquivos"),
                                                             Edocumentos::filtroArquivos(idDepartamento));
    if (caminhos.isEmpty())
        return;
    m_ui->edtListaArquivos->setText(caminhos.join(QStringLiteral("; ")));
    m_ui->ListViewEnvioDocumentos->hide();
    m_ui->lblInfoArquivos->clear();
    m_ui->ProgressBar1->setMaximum(int(caminhos.size()));
    m_ui->ProgressBar1->setValue(0);
    cobrir(true);

    // painel is called from the job, so its widget updates go through sincronizar instead of
    // running directly. The QPointer becomes null if the window is destroyed meanwhile, which a
    // plain this could not tell.
    QPointer<QWidget> janela(this);
    auto painel = [janela, this](int n, const QString& texto) {
        sincronizar(janela, [this, n, texto] {
            m_ui->ProgressBar1->setValue(n);
            m_ui->lblInfoArquivos->setText(texto);
        });
    };
    auto fim = [this] {
        cobrir(false);
        m_ui->lblInfoArquivos->clear();
        m_ui->ProgressBar1->setValue(0);
    };
    executarEmSegundoPlano(
        this,
        [caminhos, idDepartamento, departamento, painel, pausa = m_ambiente.pausa] {
            return CarregaArquivos(caminhos, idDepartamento, departamento, painel, pausa);
        },
        [this, fim](const Carga& c) {
            fim();
            // New files are added to those already picked, so one lot can hold several
            // departments. Sorting has to precede mostrarEnvio, since the model starts a header at
            // each change of value: picks for B, A, B would show three headers, but two once
            // sorted. The stable sort keeps the picking order within a department, and sorting the
            // list itself keeps its indexes equal to the model's rows.
            cdsTempArquivos << c.lidos;
            // The send list groups its files by department.
            std::stable_sort(
                cdsTempArquivos.begin(), cdsTempArquivos.end(),
                [](const ArquivoLote& a, const ArquivoLote& b) { return a.Departamento < b.Departamento; });
            mostrarEnvio();
            if (!c.ilegiveis.isEmpty())
                aviso(QStringLiteral("Não foi possível ler o(s) arquivo(s):") + u'\r' +
                      c.ilegiveis.join(u'\r'));
            if (cdsTempArquivos.isEmpty())
                aviso(QStringLiteral("Nenhum arquivo selecionado!"));
        },
        [this, fim](const QString& motivo) {
            fim();
            // Nothing from the failed load was added, so this brings back the files picked
            // earlier, or the cloud if there were none.
            mostrarEnvio();
            falhou(QStringLiteral("TfrmEDocumentos.carregarArquivos"), motivo);
            aviso(QStringLiteral("Erro. ") + motivo);
        });
}

// Runs inside the job and reaches the window only through painel. A file that throws is noted by
// name and the loop goes on, so one unreadable file does not lose the others.
TfrmEDocumentos::Carga
TfrmEDocumentos::CarregaArquivos(const QStringList& caminhos, qint64 idDepartamento,
                                 const QString& departamento,
                                 const std::function<void(int n, const QString& texto)>& painel,
                                 const std::function<void(int ms)>& pausa) {
    Carga c;
    const int total = int(caminhos.size());
    // Counting from 1 lets n serve as both the text and the bar value: with three files the first
    // shows [ 1 / 3 ] and the bar reaches its maximum as the third starts. The list index is
    // therefore n - 1.
    for (int n = 1; n <= total; ++n) {
        const QString& caminho = caminhos[n - 1];
        painel(n, caminho.toUpper() + QStringLiteral("  [ %1 / %2 ]").arg(n).arg(total));
        try {
            if (auto a = Edocumentos::carregaArquivo(caminho, idDepartamento, departamento)) {
                c.lidos << *a;
                pausa(pausaCargaMs);
            }
        } catch (const std::exception& e) {
            c.ilegiveis << QFileInfo(caminho).fileName();
            painel(n, mensagemDe(e));
        }
    }
    return c;
}

// Returns an index into cdsTempArquivos, not a view position: the first file under the first
// header is at position 1 but gives 0. A header, or no current item, gives -1.
int TfrmEDocumentos::linhaEnvioAtual() const {
    const QModelIndex i = m_ui->ListViewEnvioDocumentos->currentIndex();
    return i.isValid() ? i.data(EdocumentosModel::LinhaRole).toInt() : -1;
}

void TfrmEDocumentos::btnExcluirClick() {
    const int linha = linhaEnvioAtual();
    if (linha < 0 || linha >= cdsTempArquivos.size() || !m_ambiente.dialogos)
        return;
    if (m_ambiente.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                      QStringLiteral("Deseja realmente remover o arquivo ") +
                                          cdsTempArquivos[linha].NomeArquivo + QStringLiteral(" ?")) ==
        Resposta::Sim)
        cdsTempArquivos.removeAt(linha);
    // Runs after either answer. When a file was removed, the rebuild renumbers the rows and drops
    // the header of a department that has no files left.
    mostrarEnvio();
}

void TfrmEDocumentos::btnEnviarClick() {
    // The button is not the only way in: the right to send is looked at again here.
    if (!m_podeEditar)
        return aviso(QStringLiteral("Usuário sem permissão para enviar documentos."));
    if (m_protocolo.isEmpty())
        return;
    if (cdsTempArquivos.isEmpty())
        return aviso(QStringLiteral("Nenhum arquivo selecionado!"));
    m_ui->ProgressBar1->setValue(0);
    m_ui->ProgressBar1->setMaximum(int(cdsTempArquivos.size()));
    m_ui->lblInfoArquivos->clear();
    // Stays disabled during the send and is enabled again in concluir, which both the normal and
    // the failed outcome go through.
    m_ui->recBotomDetalhe->setEnabled(false);
    cobrir(true);
    m_ui->ListViewEnvioDocumentos->hide();

    QPointer<QWidget> janela(this);
    auto progresso = [janela, this](int atual, int total, int linha, const QString& situacao) {
        sincronizar(janela, [this, atual, total, linha, situacao] {
            m_ui->lblInfoArquivos->setText(QStringLiteral("Enviando %1 / %2").arg(atual).arg(total));
            m_ui->ProgressBar1->setValue(atual);
            // linha refers to the job's copy of the files, which matches cdsTempArquivos by
            // position, so that list must keep its order during the send. A value outside the
            // range updates the counter and the bar only.
            if (linha >= 0 && linha < cdsTempArquivos.size()) {
                cdsTempArquivos[linha].Situacao = situacao;
                m_envio->definir(linhasEnvio(cdsTempArquivos), QStringLiteral("Departamento"));
            }
        });
    };
    struct Envio {
        QList<ArquivoLote> arquivos;
        bool ok = false;
    };
    const auto concluir = [this](const Envio& e) {
        cobrir(false);
        // Only Situacao is taken back from the job, matched by position. The double bound keeps
        // the loop within the shorter list.
        for (int i = 0; i < cdsTempArquivos.size() && i < e.arquivos.size(); ++i)
            cdsTempArquivos[i].Situacao = e.arquivos[i].Situacao;
        mostrarEnvio();
        m_ui->recBotomDetalhe->setEnabled(true);
        // After a failure the protocol, the files and the page stay as they are, so the user can
        // press btnEnviar again for the same lot, with each file showing its Situacao.
        if (!e.ok) {
            if (m_ambiente.dialogos)
                m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro,
                                              QStringLiteral("Ocorreu falha ao enviar alguns arquivos.") +
                                                  u'\r' + QStringLiteral("Por favor tente novamente."));
            return;
        }
        if (m_ambiente.dialogos)
            m_ambiente.dialogos->mensagem(
                this, TipoMensagem::Informacao,
                QStringLiteral("Arquivos enviado com sucesso!") + QStringLiteral("\r\r") +
                    QStringLiteral("Protocolo de envio: ") + m_protocolo + QStringLiteral(" - ") +
                    m_ui->lblDataPostagem->text() + QStringLiteral("\r\r") +
                    QStringLiteral(
                        "Todos os lotes enviados, estão disponíveis no menu documentos enviados."));
        // Cleared only after the message, which still quotes the protocol and the date label. From
        // here the lot counts as closed, and btnEnviarClick returns without sending.
        m_protocolo.clear();
        m_ui->lblProtocolo->clear();
        m_ui->lblDataPostagem->clear();
        m_ui->btnGerarLote->setEnabled(m_podeEditar);
        m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbListagem);
        raise();
    };
    // The job owns copies of the protocol, the moment and the files, so the window's own data is
    // not read from it. The files go into the result only after EnviaLote returns, because
    // concluir reads each Situacao from there. parada is passed on so that the send can be asked
    // to stop.
    executarEmSegundoPlano(
        this,
        [servico = servico(), protocolo = m_protocolo, postagem = m_postagem, arquivos = cdsTempArquivos,
         progresso](const PedidoDeParada& parada) mutable {
            Envio e;
            e.ok = servico.EnviaLote(protocolo, postagem, arquivos, progresso, parada);
            e.arquivos = arquivos;
            return e;
        },
        concluir,
        [this, concluir, copia = cdsTempArquivos](const QString& motivo) {
            // An exception leaves no result, so concluir gets the files as they were when the send
            // began, and each Situacao returns to its value from that time.
            falhou(QStringLiteral("TfrmEDocumentos.envio"), motivo);
            concluir(Envio{copia, false});
        });
}

// Serves the cancel buttons of both inner pages. The files are cleared before mostrarEnvio so that
// it shows the cloud, and emptying the protocol closes the lot, which is why btnGerarLote may be
// enabled again.
void TfrmEDocumentos::btnCancelarClick() {
    cdsTempArquivos.clear();
    mostrarEnvio();
    m_protocolo.clear();
    m_ui->btnGerarLote->setEnabled(m_podeEditar);
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbListagem);
}

void TfrmEDocumentos::btnFiltroArquivosClick() {
    // "TODOS" (item 0) shows every file of the lot; a department, only its own.
    const QString departamento = m_ui->edtPesqDepartamento->currentText();
    // Always starts from m_arquivosLote, not from the rows on display, so going from one
    // department straight to another still finds its files. The original order is kept, and with
    // it the grouping. The test <= 0 also covers an empty combo, whose index is -1, and then shows
    // everything.
    QList<QVariantMap> linhas;
    for (const QVariantMap& a : m_arquivosLote)
        if (m_ui->edtPesqDepartamento->currentIndex() <= 0 ||
            a.value(QStringLiteral("DEP_DESCRICAO")).toString() == departamento)
            linhas << a;
    m_arquivos->definir(linhas, QStringLiteral("DEP_DESCRICAO"));
}
