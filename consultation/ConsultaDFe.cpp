#include "ConsultaDFe.h"

#include "Exception.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"
#include "Tarefas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString kSefazFora = QStringLiteral("sefaz fora de operação. ");

class RelogioDoSistema : public IRelogioConsulta {
public:
    QDateTime agora() const override { return QDateTime::currentDateTime(); }
};

RelogioDoSistema relogioDoSistema;

// The passes a run is given when nobody replaces them: the object's own.
class PassesDaConsulta : public IPassesConsulta {
public:
    void consultaChavesInformadas(TConsultaDFe& consulta) override { consulta.consultaChavesInformadas(); }
    void getConsultaNFe(TConsultaDFe& consulta) override { consulta.getConsultaNFe(); }
    void getConsultaCTe(TConsultaDFe& consulta) override { consulta.getConsultaCTe(); }
    void consultaNotasPendentes(TConsultaDFe& consulta) override { consulta.consultaNotasPendentes(); }
};

PassesDaConsulta passesDaConsulta;

} // namespace

TConsultaDFe::Ambiente TConsultaDFe::comRelogio(Ambiente ambiente) {
    if (!ambiente.relogio)
        ambiente.relogio = &relogioDoSistema;
    return ambiente;
}

TConsultaDFe::TConsultaDFe(Ambiente ambiente)
    : m_amb(comRelogio(std::move(ambiente)))
    , m_ctx(m_amb, *m_amb.relogio, m_amb.acompanhamento)
    , m_donoDoWorker(std::make_unique<QObject>()) {
    if (!m_amb.nfse) {
        m_nfsePropria = std::make_unique<TConsultaNFSe>();
        m_amb.nfse = m_nfsePropria.get();
    }
    if (!m_amb.passes)
        m_amb.passes = &passesDaConsulta;
    TabelasConsulta::declararConsultaNSUNFe(m_tableConsultaNSUNFe);
    TabelasConsulta::declararConsultaDataHora(m_tableConsultaDataHora);
}

TConsultaDFe::~TConsultaDFe() {
    // The program ends: the worker is asked to stop at its next check and is waited for, so it
    // never outlives the components and tables it works on.
    m_ctx.encerrarPrograma();
    pararTarefasDe(m_donoDoWorker.get());
}

void TConsultaDFe::adotar(const TDadosBasico& dados) {
    m_ctx.adotar(dados);
    EmpresaConsultaID = dados.EmpresaAtivaID;
}

void TConsultaDFe::interromper() {
    m_ctx.pedirInterrupcao();
    m_ctx.gravarLog(QStringLiteral("PROCESSO-INTERROMPIDO..."));
}

TConsultaDFe::Abertura TConsultaDFe::abrirPara(const TDadosBasico& dados) {
    if (dados.EmpresaAtivaID == EmpresaConsultaID) {
        // A running worker keeps the copy it started with.
        if (!ConsultaEmAndamento)
            adotar(dados);
        return Abertura::MesmaEmpresa;
    }
    if (ConsultaEmAndamento) {
        if (m_amb.perguntas)
            m_amb.perguntas->informar(QStringLiteral(
                "Há um processo de consulta em andamento.\rNão é possível trocar a empresa para "
                "consulta nesse momento!\rAguarde o término da consulta, fecha a tela e abra "
                "novamente!"));
        return Abertura::OutraEmpresaRecusada;
    }
    adotar(dados);
    m_ctx.limparLog();
    return Abertura::OutraEmpresa;
}

bool TConsultaDFe::prepararInicio(const TDadosBasico& dados, bool incluirConsultaPorNSU) {
    if (ConsultaEmAndamento || tarefasEmAndamentoDe(m_donoDoWorker.get()) > 0)
        return false;
    adotar(dados);
    m_ctx.limparLog();
    ConsultaEmAndamento = true;
    m_ctx.liberarInterrupcao();
    if (incluirConsultaPorNSU)
        perguntarNSU();
    return true;
}

bool TConsultaDFe::iniciar() {
    if (tarefasEmAndamentoDe(m_donoDoWorker.get()) > 0)
        return false;
    ConsultaEmAndamento = true;
    executarEmSegundoPlano(m_donoDoWorker.get(), [this] { executar(); });
    return true;
}

void TConsultaDFe::pararWorker() {
    ConsultaEmAndamento = false;
    if (m_amb.consultaNotas)
        *m_amb.consultaNotas = false;
    if (m_amb.acompanhamento)
        m_amb.acompanhamento->consultaEncerrada(false);
}

void TConsultaDFe::encerrar() {
    ConsultaEmAndamento = false;
    if (m_amb.consultaNotas)
        *m_amb.consultaNotas = false;
    m_ctx.liberarInterrupcao();
    for (const QString& linha : {QString(), QString(), QStringLiteral("PROCESSO CONCLUIDO..."), QString(),
                                 QStringLiteral("************* END-PROC ************"), QString()})
        gravarLog(linha);
    if (m_amb.acompanhamento)
        m_amb.acompanhamento->consultaEncerrada(true);
}

void TConsultaDFe::executar() {
    // The run's many calls to the same two servers share their connections.
    const ReusoDeConexoes reuso;
    // Whatever escapes a step is logged, and the flags are always given back.
    try {
        if (m_amb.consultaNotas)
            *m_amb.consultaNotas = true;
        m_ctx.esquecerToken();
        removerCopiasVazias();
        // Never the row of an earlier run, possibly of another company.
        m_ctx.esquecerConfiguracao();
        consultaNotasSemXML();
        if (interrompida())
            return pararWorker();
        if (!executarConsultas())
            return pararWorker();
        try {
            m_amb.passes->consultaNotasPendentes(*this);
        } catch (const std::exception& e) {
            gravarLog(mensagemDe(e));
        }
        m_manifestacao.limparMarcasDeCiencia();
        m_linhas.gravarConsultaSefaz();
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
    }
    encerrar();
}

void TConsultaDFe::removerCopiasVazias() {
    // The exchange copies are for diagnosis and never synced on their own: a power cut may leave
    // some empty under their names. None is left for a later reader to take for an exchange that
    // said nothing.
    const QDir empresa(QDir(m_amb.pastaDados).filePath(m_ctx.cnpjEmpresa()));
    for (const QString& pasta : {QStringLiteral("Salvar"), QStringLiteral("NFSe/Salvar")})
        for (const QFileInfo& copia :
             QDir(empresa.filePath(pasta)).entryInfoList(QDir::Files | QDir::NoSymLinks))
            if (copia.size() == 0)
                QFile::remove(copia.absoluteFilePath());
}

QString TConsultaDFe::palavraAmbiente(int codigo) const {
    return codigo == 1 ? QStringLiteral("produção") : QStringLiteral("homologação");
}

void TConsultaDFe::consultaNotasSemXML() {
    gravarLog(QString());
    gravarLog(QStringLiteral("consultando notas sem arquivos xml."));
    try {
        if (configurarNFe(m_ctx.NFeConsulta()))
            gravarLog(QStringLiteral("ambiente nf-e configurado: ") +
                      palavraAmbiente(m_ctx.NFeConsulta().Configuracoes().WebServices().AmbienteCodigo()));
    } catch (const std::exception& e) {
        // configurarNFe logs its own failures; anything else that escapes is still the run's to see.
        gravarLog(mensagemDe(e));
    }
    try {
        m_amb.passes->consultaChavesInformadas(*this);
    } catch (const std::exception& e) {
        gravarLog(kSefazFora + mensagemDe(e));
    }
}

bool TConsultaDFe::executarConsultas() {
    UltimaConsulta = lerUltimaConsulta();
    gravarLog(QStringLiteral("iniciando consulta nf-e."));
    gravarLog(QString());
    gravarLog(QStringLiteral("ULTIMA CONSULTA:  ") + UltimaConsulta);
    gravarLog(QString());

    // A pass whose component could not be set up for this company does not run: it would work
    // with whatever environment and certificate the component held before. Each kind's pass is
    // followed by one of the run's stop points.
    const auto distribuicao = [&](const QString& nome, bool configurado, TFiscalDFe& componente,
                                  void (IPassesConsulta::*passo)(TConsultaDFe&)) {
        if (configurado) {
            gravarLog(QStringLiteral("ambiente ") + nome + QStringLiteral(" configurado: ") +
                      palavraAmbiente(componente.Configuracoes().WebServices().AmbienteCodigo()));
            try {
                (m_amb.passes->*passo)(*this);
            } catch (const ETravaConsulta&) {
                // Not a failure of SEFAZ: the pass logged why it did not ask and until when.
            } catch (const std::exception& e) {
                gravarLog(kSefazFora + mensagemDe(e));
            }
        } else {
            gravarLog(QStringLiteral("consulta ") + nome + QStringLiteral(" não executada: componente ") +
                      nome + QStringLiteral(" não configurado."));
        }
        progresso(0, 100);
        if (!interrompida())
            return true;
        gravarLog(QStringLiteral("Processo interrompido pelo usuário: ") + m_ctx.dados().UsuarioLogadoNome);
        return false;
    };
    if (!distribuicao(QStringLiteral("nf-e"), configurarNFe(m_ctx.NFeConsulta()), m_ctx.NFeConsulta(),
                      &IPassesConsulta::getConsultaNFe))
        return false;
    // Without the token the other kinds' requests could only fail.
    if (semToken())
        return true;
    gravarLog(QString());
    gravarLog(QString());
    gravarLog(QStringLiteral("iniciando consulta ct-e."));
    if (!distribuicao(QStringLiteral("ct-e"), configurarCTe(m_ctx.CTeConsulta()), m_ctx.CTeConsulta(),
                      &IPassesConsulta::getConsultaCTe))
        return false;
    if (semToken())
        return true;

    gravarLog(QString());
    gravarLog(QString());
    gravarLog(QStringLiteral("iniciando consulta nota fiscal serviço."));
    if (!m_amb.nfse->configurarNFSe(m_ctx))
        return true;
    gravarLog(QStringLiteral("ambiente nfs-e configurado: ") + palavraAmbiente(1));
    try {
        m_amb.nfse->consultaNFSe(m_ctx);
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
    }
    return true;
}

QString TConsultaDFe::lerUltimaConsulta() {
    QString resposta;
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("TDSViewTarvelin/getUltimaConsulta"),
                                     false);
        resposta = entidade.getUiltmaConsulta(m_tableConsultaDataHora, m_ctx.dados().EmpresaAtivaID);
    } catch (const std::exception& e) {
        // The run goes on from now, as for any unusable answer; the cause stays in its log.
        gravarLog(QStringLiteral("erro. lendo a data da última consulta. ") + mensagemDe(e));
        resposta.clear();
    }
    return textoUltimaConsulta(resposta, m_amb.relogio->agora());
}

QString TConsultaDFe::textoUltimaConsulta(const QString& resposta, const QDateTime& agora) {
    if (resposta.isEmpty() || resposta == QLatin1String("0") || resposta == QLatin1String("[{}]") ||
        resposta == QLatin1String("null") || resposta.contains(QLatin1String("Erro")))
        return agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return resposta;
}

double TConsultaDFe::perguntarNSU() {
    double iNSU = 0;
    if (m_amb.perguntas)
        m_amb.perguntas->informar(QStringLiteral(
            "Ao incluir a consulta por sequencia do nsu, o tempo para finalizar o processo pode ser maior!"));
    // The server reads date literals in year-day-month order.
    const QDateTime agora = m_amb.relogio->agora();
    const QString inicio =
        agora.addSecs(-480 * 3600).toString(QStringLiteral("yyyy-dd-MM")) + QStringLiteral(" 00:00:00");
    const QString fim = agora.toString(QStringLiteral("yyyy-dd-MM")) + QStringLiteral(" 23:59:59");
    gravarLog(QStringLiteral("INICIANDO CONSULTA POR NSU DENTRO DO PERÍODO: ") + inicio +
              QStringLiteral(" ATÉ ") + fim);
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO_NSU"),
                                     QStringLiteral("CONFIG_NSU_ID"));
        entidade.ler(m_tableConsultaNSUNFe,
                     QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_NSU WHERE CONFIG_NSU_FK_EMP = ") +
                         SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)) +
                         QStringLiteral(" AND CONFIG_NSU_DATA_CONSULTA BETWEEN ") +
                         SqlText::QuotedStr(inicio) + QStringLiteral(" AND ") + SqlText::QuotedStr(fim) +
                         QStringLiteral(" ORDER BY CONFIG_NSU_NUMERO "));
    } catch (const std::exception& e) {
        // The dialog then offers what the table already holds; the log says why no more.
        gravarLog(QStringLiteral("erro. não foi possível ler os nsu do período. ") + mensagemDe(e));
    }
    const auto idAtual = [this] {
        return m_tableConsultaNSUNFe.IsEmpty()
                   ? 0
                   : m_tableConsultaNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_ID"))->AsLargeInt();
    };
    if (idAtual() > 0) {
        m_tableConsultaNSUNFe.First();
        iNSU = m_tableConsultaNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_NUMERO"))->AsFloat();
    }
    if (m_amb.perguntas) {
        const std::optional<QString> digitado = m_amb.perguntas->pedirTexto(
            QStringLiteral("Iniciar a consulta pelo NSU"), QStringLiteral("NSU Encontrado na BD."),
            QString::number(iNSU, 'f', 0));
        if (digitado) {
            bool ok = false;
            const double valor = digitado->trimmed().toDouble(&ok);
            if (ok)
                iNSU = valor;
            else
                iNSU = idAtual() > 0
                           ? m_tableConsultaNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_NUMERO"))->AsFloat()
                           : 0;
        }
    }
    // The value stays with the run; the NF-e pass always starts from the company's stored NSU.
    return iNSU;
}

bool TConsultaDFe::verificarFimDeMes() {
    const QDate hoje = m_amb.relogio->agora().date();
    if (hoje.day() != hoje.daysInMonth())
        return false;
    const QString chave = hoje.toString(QStringLiteral("MM/yyyy"));
    IniFile ini(QDir(m_amb.pastaDados).filePath(QStringLiteral("ultima_data.ini")));
    if (!ini.ReadString(QStringLiteral("GERAL"), chave, QString()).isEmpty())
        return false;
    ini.WriteString(QStringLiteral("GERAL"), chave, QStringLiteral("CONSULTADO"));
    return true;
}
