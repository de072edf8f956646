// What the passes of a run share: the log, the stop request, the company and the set-up of its
// fiscal components, whose failures go to the run's log.

#include "ContextoConsulta.h"

#include "FiscalDFeWebService.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"

#include <QDir>
#include <QLocale>
#include <QMutexLocker>

using namespace ConfiguracaoComponentes;

namespace {

const QString kSemConfiguracaoConsulta =
    QStringLiteral("Antes de iniciar a consulta, é necessário informar algumas informações sobre a empresa.");
// Covers a failed query, a query that returned no row, and a CT-e set-up that finds no row loaded.
const QString kErroConfiguracaoConsulta =
    QStringLiteral("Erro. Não foi possível obter dados da configuração da empresa.");

} // namespace

// `relogio` is kept by reference and must outlive the context; `acompanhamento` may be null. Both
// tables are declared here, so `configurarCTe` can test for a row even before one was ever loaded.
ContextoConsulta::ContextoConsulta(Origem origem, IRelogioConsulta& relogio,
                                   IAcompanhamentoConsulta* acompanhamento)
    : m_origem(std::move(origem))
    , m_relogio(relogio)
    , m_acompanhamento(acompanhamento) {
    TabelasConsulta::declararConfigEmpresa(m_tableConfigEmpresa);
    TabelasConsulta::declararDadosEmpresa(m_tableDadosEmpresa);
}

void ContextoConsulta::gravarLog(const QString& texto) {
    // The Brazilian locale is named so that the result doesn't depend on the machine's settings.
    // The conversion needs no shared state, so it stays outside the lock.
    const QString linha = QLocale(QLocale::Portuguese, QLocale::Brazil).toUpper(texto);
    QMutexLocker trava(&m_travaLog);
    // The line break goes in front, so a log that isn't empty starts with one and ends without
    // one.
    m_log += QStringLiteral("\r\n") + linha;
}

QString ContextoConsulta::log() const {
    QMutexLocker trava(&m_travaLog);
    return m_log;
}

void ContextoConsulta::limparLog() {
    QMutexLocker trava(&m_travaLog);
    m_log.clear();
}

void ContextoConsulta::progresso(int valor, int maximo) {
    if (m_acompanhamento)
        m_acompanhamento->progresso(valor, maximo);
}

QString ContextoConsulta::cnpjEmpresa() const {
    // For example, "11.222.333/0001-81" becomes "11222333000181", which `pastaTempEmpresa` can use
    // as a single folder name; the "/" would otherwise split it in two.
    return TQDUtils::RemoveCaracter(m_dados.EmpresaAtivaCNPJ, {u'.', u'/', u'-'});
}

QString ContextoConsulta::pastaTempEmpresa() const {
    // Only composes the path, as in <pastaDados>/11222333000181/Temp; no folder is created here.
    return QDir(QDir(m_origem.pastaDados).filePath(cnpjEmpresa())).filePath(QStringLiteral("Temp"));
}

void ContextoConsulta::esquecerConfiguracao() {
    TabelasConsulta::declararConfigEmpresa(m_tableConfigEmpresa);
    TabelasConsulta::declararDadosEmpresa(m_tableDadosEmpresa);
}

bool ContextoConsulta::tokenRemovido(TFiscalDFe& componente) {
    if (m_tokenRemovido)
        return true;
    // Read before the certificates are unloaded below, because the log line names it.
    const QString serie = componente.SSL().NumeroSerie();
    if (!componente.SSL().TokenRemovido())
        return false;
    // From here on, calls return at the first test, whatever component they ask about, until
    // `esquecerToken`; so the unloading and the log line happen once.
    m_tokenRemovido = true;
    // Every component that opened the certificate holds keys of the token that is gone.
    for (TFiscalDFe* c : std::initializer_list<TFiscalDFe*>{&m_NFeConsulta, &m_NFeCiencia, &m_NFeDownload,
                                                            &m_CTeConsulta, &m_CTeDownload})
        c->SSL().DescarregarCertificado();
    gravarLog(QStringLiteral("token ou cartão removido: o certificado ") + serie +
              QStringLiteral(" não está mais acessível. os pedidos que precisam do certificado ficam para "
                             "a próxima consulta."));
    return true;
}

// Has three outcomes: true when the row names a certificate, false when that field is blank, and
// EFalhaConfiguracao when the query fails or finds no row. The row stays loaded in the first two.
bool ContextoConsulta::getConfigEmpresa() {
    TabelasConsulta::declararConfigEmpresa(m_tableConfigEmpresa);
    try {
        TRestEntityTarvelin entidade(m_origem.servidor, QString(), QString());
        entidade.ler(
            m_tableConfigEmpresa,
            QStringLiteral("SELECT    C.CONFIG_AMBIENTE_WEBSERVICE,C.CONFIG_ULT_NSU,C.CONFIG_USAR_CAPICOM,"
                           "C.CONFIG_UTL_NSU_CTE,C.CONFIG_DATA_INICIO_CONSULTA,     S.EMP_ARQ_CERTIFICADO, "
                           "S.EMP_CERTIFICADO,S.EMP_INSC_MUNICIPAL,S.EMP_SENHA_CERTIFICADO, "
                           "C.CONFIG_USA_CERTIF_BD,      S.EMP_VERSAO_SCHEMA,S.EMP_VERSAO_SHEMA_CTE  FROM "
                           "dbo.CONFIGURACAO C  INNER JOIN dbo.EMPRESA S ON(S.EMP_ID  = C.CONFIG_FK_EMP)  "
                           "WHERE C.CONFIG_FK_EMP =  ") +
                SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)));
    } catch (const std::exception&) {
        // Drops whatever a broken read may have left, so that `configurarCTe` finds the table
        // empty and refuses too.
        TabelasConsulta::declararConfigEmpresa(m_tableConfigEmpresa);
        throw EFalhaConfiguracao(kErroConfiguracaoConsulta);
    }
    // A company without its configuration row has nothing to set up from.
    if (m_tableConfigEmpresa.IsEmpty())
        throw EFalhaConfiguracao(kErroConfiguracaoConsulta);
    m_tableConfigEmpresa.First();
    return !m_tableConfigEmpresa.FieldByName(QStringLiteral("EMP_CERTIFICADO"))->AsString().isEmpty();
}

// The handler captures this context, so it must not be called after the context is gone. It
// replaces the one the component had.
void ContextoConsulta::logarCopiasNaoGravadas(TFiscalDFe& componente) {
    // An exchange copy that could not be saved does not stop the exchange: the run's log says so.
    // The component's other lines stay its own; its errors are still raised.
    componente.OnGerarLog = [this](const QString& linha, bool&) {
        if (linha.startsWith(kCopiaNaoGravada))
            gravarLog(linha);
    };
}

bool ContextoConsulta::configurarNFe(TFiscalNFe& NFe) {
    try {
        // A blank certificate is only logged and the set-up goes on; a throw skips the rest and
        // ends in the catch below.
        if (!getConfigEmpresa())
            gravarLog(kSemConfiguracaoConsulta);
        prepararNFe(NFe, m_origem, m_dados, m_tableConfigEmpresa, m_tableDadosEmpresa, Janela::Consulta);
        logarCopiasNaoGravadas(NFe);
        return true;
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
        return false;
    }
}

// Runs no query of its own: `getConfigEmpresa`, normally through `configurarNFe`, must have loaded
// the row since the last `esquecerConfiguracao`.
bool ContextoConsulta::configurarCTe(TFiscalCTe& CTe) {
    try {
        // The row the NF-e set-up of this run loaded; none when that set-up could not read it.
        if (m_tableConfigEmpresa.IsEmpty())
            throw EFalhaConfiguracao(kErroConfiguracaoConsulta);
        m_tableConfigEmpresa.First();
        prepararCTe(CTe, m_origem, m_dados, m_tableConfigEmpresa, m_tableDadosEmpresa, Janela::Consulta);
        logarCopiasNaoGravadas(CTe);
        return true;
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
        return false;
    }
}

void ContextoConsulta::configurarCertificado(TConfiguracoes& c) {
    // The namespace is spelled out because this method's own name hides the function that the
    // using directive brings in. Nothing is caught here, so a failure reaches the caller unlogged.
    ConfiguracaoComponentes::configurarCertificado(c, m_origem, m_dados, m_tableConfigEmpresa,
                                                   m_tableDadosEmpresa);
}
