#include "uConsultaDFe.h"

#include "Exception.h"
#include "PopDownload.h"
#include "Tarefas.h"
#include "ui_uConsultaDFe.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QTextCursor>

TfrmConsultaDFe::TfrmConsultaDFe(Ambiente ambiente, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::TfrmConsultaDFe>())
    , m_ambiente(std::move(ambiente))
    , m_eu(this) {
    m_ui->setupUi(this);
    TConsultaDFe::Ambiente a = m_ambiente.consulta;
    a.perguntas = this;
    a.acompanhamento = this;
    if (m_ambiente.agora) {
        m_relogio = std::make_unique<Relogio>(m_ambiente.agora);
        a.relogio = m_relogio.get();
    }
    m_consulta = std::make_unique<TConsultaDFe>(std::move(a));

    // FormCreate.
    m_ui->ProgressBar->setRange(0, 100);
    m_ui->ProgressBar->setValue(0);
    Timer1.setInterval(100);
    m_ui->btnInterromper->setVisible(false);
    m_ui->btnSair->setCursor(Qt::PointingHandCursor);
    for (QPushButton* b : {m_ui->btnConsultarDFe, m_ui->btnDownload, m_ui->btnInterromper}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(38);
        b->setGraphicsEffect(new QGraphicsOpacityEffect(b));
        b->installEventFilter(this);
    }

    connect(&Timer1, &QTimer::timeout, this, &TfrmConsultaDFe::Timer1Timer);
    connect(m_ui->btnConsultarDFe, &QPushButton::clicked, this, &TfrmConsultaDFe::btnConsultarDFeClick);
    connect(m_ui->btnInterromper, &QPushButton::clicked, this, &TfrmConsultaDFe::btnInterromperClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmConsultaDFe::btnSairClick);
    connect(m_ui->btnDownload, &QPushButton::clicked, this, &TfrmConsultaDFe::btnDownloadClick);
}

TfrmConsultaDFe::~TfrmConsultaDFe() {
    // As every window's end: from here nothing queued for this window runs, and the windows
    // painted while the run's worker is waited for below leave this one, being destroyed, alone.
    encerrarTarefasDe(this);
    // The program ends: the run is asked to stop and its worker is waited for while the window's
    // controls still exist, since the worker may still reach them.
    m_destruindo = true;
    Timer1.stop();
    m_consulta.reset();
}

bool TfrmConsultaDFe::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    try {
        if (m_consulta->abrirPara(dados) == TConsultaDFe::Abertura::OutraEmpresa)
            limparMemo();
        m_podeEditar = perfil && perfil->ConsultaDFeEditar;
        m_ui->ProgressBar->setRange(0, 100);
        m_ui->ProgressBar->setValue(0);
        mostrarEmpresa();
        if (isVisible())
            FormShow(); // a window already on screen gets no new showing
        showMaximized();
        raise();
        activateWindow();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    return false;
}

void TfrmConsultaDFe::empresaAtivada(const TDadosBasico& dados) {
    if (!m_consulta->consultaEmAndamento()) {
        m_consulta->abrirPara(dados);
        mostrarEmpresa();
    }
    limparMemo();
}

void TfrmConsultaDFe::setCopyright(const QString& texto) {
    m_ui->lblCopyright->setText(texto);
}

void TfrmConsultaDFe::mostrarEmpresa() {
    const TDadosBasico& d = m_consulta->DadosBasicosConsulta();
    m_ui->lblEmpresaAtiva->setText(d.EmpresaAtivaRazao + u'\n' + d.EmpresaAtivaCNPJ + QStringLiteral(" - ") +
                                   d.EmpresaAtivaMunicipio + QStringLiteral(" - ") + d.EmpresaAtivaUF);
}

void TfrmConsultaDFe::limparMemo() {
    m_ui->MemoConsulta->clear();
    m_mostrado = 0;
}

QString TfrmConsultaDFe::textoMemo() const {
    return m_ui->MemoConsulta->toPlainText();
}

void TfrmConsultaDFe::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmConsultaDFe::FormShow() {
    const bool consultaNotas = m_ambiente.consulta.consultaNotas && *m_ambiente.consulta.consultaNotas;
    m_ui->btnInterromper->setVisible(consultaNotas);
    m_ui->cbkIncluirConsultaPorNSU->setChecked(false);
    try {
        if (m_consulta->verificarFimDeMes())
            m_ui->cbkIncluirConsultaPorNSU->setChecked(true);
    } catch (const std::exception&) {
        // An unreadable "ultima_data.ini" only leaves the box unticked.
    }
    habilitarInicio();
}

void TfrmConsultaDFe::habilitarInicio() {
    bool habilitar = false;
    if (!m_consulta->consultaEmAndamento())
        habilitar =
            m_consulta->DadosBasicosConsulta().UsuarioFuncionarioVesk == QLatin1String("S") || m_podeEditar;
    m_ui->btnConsultarDFe->setEnabled(habilitar);
    m_ui->btnDownload->setEnabled(habilitar);
}

void TfrmConsultaDFe::btnConsultarDFeClick() {
    limparMemo();
    // False while the worker of the last run has not yet ended.
    if (!m_consulta->prepararInicio(m_consulta->DadosBasicosConsulta(),
                                    m_ui->cbkIncluirConsultaPorNSU->isChecked()))
        return;
    m_ui->btnInterromper->setEnabled(true);
    Timer1.start();
    m_ui->btnInterromper->setVisible(true);
    m_ui->btnConsultarDFe->setEnabled(false);
    m_ui->btnDownload->setEnabled(false);
    if (!m_consulta->iniciar())
        consultaEncerrada(false);
}

void TfrmConsultaDFe::btnInterromperClick() {
    m_consulta->interromper();
    m_ui->btnInterromper->setEnabled(false);
}

void TfrmConsultaDFe::btnSairClick() {
    close();
}

void TfrmConsultaDFe::btnDownloadClick() {
    if (!m_ambiente.dialogos)
        return;
    if (!m_popDownload)
        m_popDownload = new TPopDownload(
            m_ambiente.consulta.servidor, *m_ambiente.dialogos,
            [this]() -> const TDadosBasico& { return m_consulta->DadosBasicosConsulta(); }, m_ambiente.agora,
            this, m_ui->MemoConsulta->parentWidget());
    m_popDownload->abrir(m_ui->MemoConsulta);
}

void TfrmConsultaDFe::SaveDownXMLClick() {
    if (m_popDownload)
        m_popDownload->SaveDownXMLClick();
}

void TfrmConsultaDFe::CancelDownXMLClick() {
    if (m_popDownload)
        m_popDownload->CancelDownXMLClick();
}

void TfrmConsultaDFe::Timer1Timer() {
    if (!m_consulta)
        return;
    // Only what the log gained since the last tick is added, so a long run costs no more per tick
    // than a short one.
    const QString log = m_consulta->LogConsulta();
    if (log.size() < m_mostrado)
        m_mostrado = 0;
    if (log.size() == m_mostrado)
        return;
    QString novo = log.mid(m_mostrado);
    m_mostrado = log.size();
    novo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QPlainTextEdit* memo = m_ui->MemoConsulta;
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(novo);
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
    memo->setFocus();
    // The live view rests once the run has said it ended or was interrupted; whatever the worker
    // writes after that is shown when it has ended (consultaEncerrada). A line is appended whole,
    // so a marker is never split between two ticks.
    if (novo.contains(QLatin1String("END-PROC")) || novo.contains(QLatin1String("PROCESSO-INTERROMPIDO")))
        Timer1.stop();
}

void TfrmConsultaDFe::closeEvent(QCloseEvent* event) {
    // Hidden, not destroyed: a run goes on, and its end shows the window again.
    event->accept();
    if (m_ambiente.aoFechar)
        m_ambiente.aoFechar();
}

bool TfrmConsultaDFe::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::Enter || evento->type() == QEvent::Leave)
        if (auto* b = qobject_cast<QWidget*>(objeto))
            if (auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect()))
                efeito->setOpacity(evento->type() == QEvent::Enter ? 0.2 : 1.0);
    return QWidget::eventFilter(objeto, evento);
}

void TfrmConsultaDFe::informar(const QString& mensagem) {
    if (m_ambiente.dialogos)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao, mensagem);
}

std::optional<QString> TfrmConsultaDFe::pedirTexto(const QString& titulo, const QString& rotulo,
                                                   const QString& valorInicial) {
    if (!m_ambiente.dialogos)
        return std::nullopt;
    return m_ambiente.dialogos->entrada(this, titulo, rotulo, valorInicial);
}

void TfrmConsultaDFe::progresso(int valor, int maximo) {
    enfileirar(m_eu.data(), [this, valor, maximo] {
        m_ui->ProgressBar->setMaximum(maximo > 0 ? maximo : 100);
        m_ui->ProgressBar->setValue(valor);
    });
}

void TfrmConsultaDFe::consultaEncerrada(bool concluida) {
    sincronizar(m_eu.data(), [this, concluida] {
        // The window is being destroyed and waits for this very worker: nothing more to show.
        if (m_destruindo)
            return;
        m_ui->btnInterromper->setVisible(false);
        habilitarInicio();
        if (concluida) {
            m_ui->cbkIncluirConsultaPorNSU->setChecked(false);
            // The passes leave the bar at the start of their next batch; a run that ended has
            // done all its work.
            m_ui->ProgressBar->setValue(m_ui->ProgressBar->maximum());
        }
        // The worker has ended its work: what it wrote last, also after the view rested at a stop
        // request, is shown, and the live view rests until the next run.
        Timer1Timer();
        Timer1.stop();
        if (concluida && !m_destruindo && !isVisible())
            showMaximized();
    });
}
