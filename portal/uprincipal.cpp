#include "uprincipal.h"

#include "Dialogos.h"
#include "Exception.h"
#include "GravacaoEventos.h"
#include "InstallationSettings.h"
#include "LeitorPaginaPortal.h"
#include "LimiteZededa.h"
#include "PaginaInicial.h"
#include "PaginaPortal.h"
#include "Tarefas.h"
#include "ui_uprincipal.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// The element with this id under the body, the id compared ignoring case, as the page is read.
QString elementoJs(const QString& id) {
    const QString idJson = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function(){var id=%1[0].toLowerCase();"
                          "var l=document.body?document.body.getElementsByTagName('*'):[];"
                          "for(var i=0;i<l.length;++i)if(l[i].id&&l[i].id.toLowerCase()===id)return l[i];"
                          "return null;})()")
        .arg(idJson);
}

} // namespace

bool TfrmPrincipal::aplicarEstilo(QApplication& app) {
    // The style lives in this static library: its resource is registered here.
    Q_INIT_RESOURCE(zededa);
    QFile estilo(QStringLiteral(":/estilos/OnyxBlue.qss"));
    if (!estilo.open(QIODevice::ReadOnly))
        return false;
    app.setStyleSheet(QString::fromUtf8(estilo.readAll()));
    return true;
}

TfrmPrincipal::TfrmPrincipal(ArgumentosZededa argumentos, TRestServerConfig servidor, IDialogos& dialogos,
                             QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfrmPrincipal>())
    , m_argumentos(std::move(argumentos))
    , m_servidor(std::move(servidor))
    , m_dialogos(dialogos)
    , m_leitor(std::make_shared<LeitorPaginaPortal>()) {
    m_ui->setupUi(this);
    m_browser = new QWebEngineView(m_ui->areaNavegador);
    m_pagina = new PaginaPortal(m_dialogos, m_browser);
    m_browser->setPage(m_pagina);
    // The browser and the waiting panel share one cell: the panel covers exactly the page.
    m_ui->layoutNavegador->addWidget(m_browser, 0, 0);
    m_ui->pnCarregando->raise();
    m_ui->pnCarregando->setVisible(false);
    // The panel hides the page under it, whatever the style in force.
    m_ui->pnCarregando->setAutoFillBackground(true);
    QPalette fundo = m_ui->pnCarregando->palette();
    fundo.setColor(QPalette::Window, QColor(253, 253, 253));
    m_ui->pnCarregando->setPalette(fundo);
    m_ui->layoutCarregando->setAlignment(m_ui->ActivityIndicator1, Qt::AlignHCenter);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &QWidget::close);
    connect(m_browser, &QWebEngineView::loadFinished, this, &TfrmPrincipal::aoCarregar);
    m_prazo = new QTimer(this);
    m_prazo->setSingleShot(true);
    connect(m_prazo, &QTimer::timeout, this,
            [this] { encerrar(LimiteZededa::mensagemTempoEsgotado(m_segundosLimite)); });
    // The refusal comes from inside the browser's handling of the navigation: the window answers it
    // once that is over.
    m_pagina->setAoRecusar([this](const QUrl& destino, bool novaJanela) {
        QMetaObject::invokeMethod(
            this,
            [this, destino, novaJanela] {
                // A page that moves on while its events are being recorded is no longer read; the
                // recording's end closes the window.
                if (m_estado != Estado::Gravando)
                    encerrar(LimiteZededa::mensagemNavegacaoRecusada(destino, novaJanela));
            },
            Qt::QueuedConnection);
    });
}

TfrmPrincipal::~TfrmPrincipal() {
    // A recording cut off by the end of the window is left as the server holds it.
    encerrarTarefasDe(this);
    // The page answers the scripts still pending as it goes (with nothing). It goes now, while the
    // window those answers look at is whole: left to the widgets' end, the answers would reach a
    // window already destroyed. Ending, the window acts on none of them.
    m_estado = Estado::Encerrando;
    delete m_browser; // and the page, its child
    m_browser = nullptr;
    m_pagina = nullptr;
}

void TfrmPrincipal::setConsulta(const InstallationSettings& settings) {
    m_ui->edtChaveAcesso->setText(m_argumentos.chave);
    const QString enderecoPortal = settings.value(InstallationSettings::Key::PortalAddress);
    const QString paginaFabricante = settings.value(InstallationSettings::Key::PortalMakerPage);
    QString aviso;
    m_segundosLimite = LimiteZededa::segundos(settings, aviso);
    if (!aviso.isEmpty())
        m_servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("Zededa"), aviso);
    m_prazo->start(m_segundosLimite * 1000);
    // The company's environment comes from the server: the window keeps painting meanwhile.
    executarEmSegundoPlano(
        this,
        [servidor = m_servidor, idEmpresa = m_argumentos.idEmpresa] {
            return PaginaInicial::producao(servidor, idEmpresa);
        },
        [this, enderecoPortal, paginaFabricante](bool producao) {
            if (m_estado == Estado::Encerrando)
                return;
            QUrl endereco;
            try {
                endereco = PaginaInicial::endereco(producao, enderecoPortal, paginaFabricante);
            } catch (const std::exception& e) {
                // An installation without a usable address can show nothing: say which setting to
                // mend and end, rather than leave an empty window to the user.
                falhar(mensagemDe(e));
                m_codigoSaida = 1;
                close();
                return;
            }
            // Only the portal's pages are read; outside production nothing is.
            m_portal = producao ? endereco : QUrl();
            m_pagina->setOrigem(endereco);
            m_browser->load(endereco);
        },
        // No page is opened; the window stays for the user to end.
        [this](const QString& mensagem) { falhar(QStringLiteral("Erro. ") + mensagem); });
}

void TfrmPrincipal::falhar(const QString& mensagem) {
    m_servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("Zededa"), mensagem);
    m_dialogos.mensagem(this, TipoMensagem::Erro, mensagem);
}

void TfrmPrincipal::closeEvent(QCloseEvent* evento) {
    // However the window ends, its time limit ends with it.
    m_prazo->stop();
    QMainWindow::closeEvent(evento);
}

void TfrmPrincipal::encerrar(const QString& mensagem) {
    if (m_estado == Estado::Encerrando || m_estado == Estado::Gravando)
        return;
    m_estado = Estado::Encerrando;
    m_prazo->stop();
    // Whatever the page still does is neither read nor shown: no box of its own over the message.
    m_pagina->setSilent(true);
    m_pagina->triggerAction(QWebEnginePage::Stop);
    m_codigoSaida = 1;
    falhar(mensagem);
    close();
}

void TfrmPrincipal::setAguarde(bool valor) {
    m_aguarde = valor;
    m_ui->pnCarregando->setVisible(valor);
    m_ui->ActivityIndicator1->setMaximum(valor ? 0 : 1);
}

void TfrmPrincipal::aoCarregar(bool ok) {
    // While the events are being recorded the tables belong to the worker: later pages wait.
    if (!ok || m_estado == Estado::Gravando || m_estado == Estado::Encerrando)
        return;
    const quint64 carga = ++m_carga;
    m_estado = Estado::Lendo;
    QPointer<TfrmPrincipal> self(this);
    // The address comes with the text, from the same document: the page may have moved on (a
    // redirect, a script) since it finished loading. The isolated world keeps the page's own scripts
    // from changing what these two read.
    m_pagina->runJavaScript(QStringLiteral("[document.URL, document.documentElement.outerHTML]"),
                            QWebEngineScript::ApplicationWorld, [self, carga](const QVariant& pagina) {
                                // Only the latest page is acted on: an older one's text arrives late.
                                if (!self || carga != self->m_carga || self->m_estado != Estado::Lendo)
                                    return;
                                self->m_estado = Estado::Navegando;
                                const QVariantList partes = pagina.toList();
                                // A page of any other origin is somebody else's: its key field, button and
                                // events are never acted on.
                                if (partes.size() != 2 || !PaginaInicial::mesmaOrigem(
                                                              QUrl(partes.at(0).toString()), self->m_portal))
                                    return;
                                try {
                                    self->ConsultaNFe(partes.at(1).toString().toUtf8());
                                } catch (const std::exception& e) {
                                    // A page that cannot be read is left as it is and the user goes
                                    // on; the log keeps why, should the portal's pages have changed.
                                    self->m_servidor.log().registrar(
                                        NivelRegistro::Aviso, QStringLiteral("Zededa.ConsultaNFe"),
                                        QStringLiteral("Página do portal não lida: ") + mensagemDe(e));
                                }
                            });
}

void TfrmPrincipal::executarJs(const QString& codigo) {
    m_pagina->runJavaScript(codigo, QWebEngineScript::ApplicationWorld);
}

void TfrmPrincipal::ConsultaNFe(const QByteArray& html) {
    m_leitor->carregar(html);
    if (m_leitor->GetElementById(QLatin1String(LeitorPaginaPortal::idChaveAcesso))) {
        const QString valor = QString::fromUtf8(
            QJsonDocument(QJsonArray{m_ui->edtChaveAcesso->text()}).toJson(QJsonDocument::Compact));
        executarJs(QStringLiteral("(function(){var e=%1;if(e)e.value=%2[0];})()")
                       .arg(elementoJs(QLatin1String(LeitorPaginaPortal::idChaveAcesso)), valor));
    }
    if (m_leitor->GetElementById(QLatin1String(LeitorPaginaPortal::idConsultaCompleta)) &&
        m_cargaClique != m_carga && m_cliquesTotal < maximoCliquesAutomaticos) {
        m_cargaClique = m_carga;
        ++m_cliquesTotal;
        m_pagina->setSilent(false);
        executarJs(QStringLiteral("(function(){var e=%1;if(e)e.click();})()")
                       .arg(elementoJs(QLatin1String(LeitorPaginaPortal::idConsultaCompleta))));
    }
    if (m_leitor->GetElementById(QLatin1String(LeitorPaginaPortal::idExibirAutorizacao))) {
        m_pagina->setSilent(true);
        if (m_leitor->ConsultaEventosNFe()) {
            iniciarGravacao();
        } else {
            // The page's layout was not what the scan knows: nothing is recorded, the request row stays
            // for the next hand-off, and the user sees why before ending the window.
            m_codigoSaida = 1;
            falhar(m_leitor->mensagemErro());
        }
    }
}

void TfrmPrincipal::iniciarGravacao() {
    m_estado = Estado::Gravando;
    m_prazo->stop();
    setAguarde(true);
    auto leitor = m_leitor;
    const auto argumentos = m_argumentos;
    const auto servidor = m_servidor;
    executarEmSegundoPlano(
        this,
        [leitor, argumentos, servidor] {
            GravacaoEventos gravacao(servidor, argumentos.idEmpresa, argumentos.idNFe, argumentos.idUsuario,
                                     leitor->cdsConsulta());
            gravacao.executar();
        },
        [this] {
            setAguarde(false);
            m_codigoSaida = 0;
            close();
        },
        [this](const QString& mensagem) {
            setAguarde(false);
            m_estado = Estado::Navegando;
            m_codigoSaida = 1;
            // The window waits for the user again, within the time limit.
            m_prazo->start(m_segundosLimite * 1000);
            falhar(mensagem);
        });
}
