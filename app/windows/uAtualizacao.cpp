/*
 * Carries out one update per dialog. The first show event starts FormShow, which hands
 * AtualizacaoSistema::executar to a worker; its result and its failure both end in concluir. That
 * method records whether the installation took place, reports a failed one and accepts the dialog
 * in every case, so the outcome has to be read from atualizado() and not from the dialog's result
 * code.
 */
#include "uAtualizacao.h"

#include "Tarefas.h"
#include "ui_uAtualizacao.h"

#include <QFile>
#include <QShowEvent>
#include <QTimer>

TfrmAtualizacao::TfrmAtualizacao(Ambiente ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmAtualizacao>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    // The window closes itself when the work is over; it cannot be closed halfway.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
}

TfrmAtualizacao::~TfrmAtualizacao() {
    // Done in the body, while m_ui, which the callbacks write to, still exists.
    encerrarTarefasDe(this);
}

QString TfrmAtualizacao::mensagem() const {
    return m_ui->lblMensagem->text();
}

QString TfrmAtualizacao::ObterDiretorioDoDownload(const QString& pastaPrograma) {
    return AtualizacaoSistema::pastaDownload(pastaPrograma);
}

void TfrmAtualizacao::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can receive further show events; the flag keeps them from starting a second update.
    if (!m_iniciado) {
        m_iniciado = true;
        FormShow();
    }
}

void TfrmAtualizacao::FormShow() {
    m_ui->AniIndicator->setMaximum(0); // spinning
    m_ui->lblMensagem->setText(QStringLiteral("Conectando no servidor. aguarde..."));
    // A package file already present is deleted before the worker starts; with none there, remove
    // merely returns false.
    QFile::remove(AtualizacaoSistema::arquivoPacote(m_ambiente.configuracao.pastaPrograma));
    m_ui->lblMensagem->setText(QStringLiteral("Atualizando sistema. aguarde..."));
    struct Fim {
        AtualizacaoSistema::Resultado resultado;
        QString motivo;
    };
    // The worker uses copies of the settings, and Fim carries the result and its reason back as
    // one value.
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, cfg = m_ambiente.configuracao] {
            Fim f;
            f.resultado = AtualizacaoSistema::executar(servidor, cfg, &f.motivo);
            return f;
        },
        [this](const Fim& f) { concluir(f.resultado, f.motivo); },
        [this](const QString& falha) { concluir(AtualizacaoSistema::Resultado::Falhou, falha); });
}

void TfrmAtualizacao::concluir(AtualizacaoSistema::Resultado resultado, const QString& motivo) {
    m_ui->lblMensagem->setText(QStringLiteral("Finalizando atualização..."));
    m_ui->AniIndicator->setMaximum(1);
    m_atualizado = resultado == AtualizacaoSistema::Resultado::Instalado;
    // A package that did not arrive, or was not the publisher's, ends quietly; a failed
    // installation was undone, and the user learns that the program goes on as it was.
    if (resultado == AtualizacaoSistema::Resultado::Falhou)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro,
                                      QStringLiteral("Não foi possível concluir a atualização. ") + motivo);
    // The short timer lets concluir return before the dialog closes, and is dropped if the dialog
    // is destroyed first.
    QTimer::singleShot(10, this, &QDialog::accept);
}
