// The CT-e kind of the distribution pass: the branches that file transport documents and their
// events.

#include "DistribuicaoCTe.h"

#include "EventoArquivado.h"
#include "Exception.h"
#include "FiscalText.h"
#include "LerNSU.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"
#include "pcnConversao.h"

#include <QDir>
#include <QFile>

namespace {

const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

int situacaoCTe(TSituacaoDFe s) {
    switch (s) {
    case TSituacaoDFe::snAutorizado:
        return 1;
    case TSituacaoDFe::snCancelado:
        return 2;
    case TSituacaoDFe::snDenegado:
        return 3;
    case TSituacaoDFe::snEncerrado:
        return 4;
    default:
        return 0;
    }
}

// The "C" row of the transport document itself (the one without an event) this company already has
// for the key; 0 when there is none.
qint64 linhaCTeExistente(const TRestServerConfig& servidor, const QString& idEmpresa, const QString& chave) {
    TFDMemTable t;
    t.FieldDefs().Add(kChaveProcessamento, TFieldType::ftInteger);
    t.CreateDataSet();
    TRestEntityTarvelin entidade(servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.ler(t,
                 QStringLiteral("SELECT NFPROC_ID FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = ") +
                     SqlText::Id(SqlText::IdDeTexto(idEmpresa)) + QStringLiteral(" AND NFPROC_TIPO = ") +
                     SqlText::QuotedStr(QStringLiteral("C")) + QStringLiteral(" AND NFPROC_CHAVE = ") +
                     SqlText::QuotedStr(chave) +
                     QStringLiteral(" AND NFPROC_XML_EVENTO IS NULL AND COALESCE(NFPROD_COD_EVENTO, '') = '' "
                                    "ORDER BY NFPROC_ID"));
    t.First();
    return t.IsEmpty() ? 0 : t.FieldByName(kChaveProcessamento)->AsLargeInt();
}

} // namespace

DistribuicaoCTe::DistribuicaoCTe(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao,
                                 LinhasConsulta& linhas, ManifestacaoDownload& manifestacao)
    : m_ctx(contexto)
    , m_distribuicao(distribuicao)
    , m_linhas(linhas)
    , m_manifestacao(manifestacao) {
    nsu = {QStringLiteral("CONFIGURACAO_NSU_CTE"),
           QStringLiteral("CONFIG_NSU_CTE_ID"),
           QStringLiteral("GERA_ID_CONFIG_NSU_CTE"),
           QStringLiteral("CONFIG_NSU_CTE_FK_EMP"),
           QStringLiteral("CONFIG_NSU_CTE_DATA"),
           QStringLiteral("CONFIG_NSU_CTE_RETORNO"),
           QStringLiteral("CONFIG_NSU_CTE_NUMERO"),
           QStringLiteral("CONFIG_NSU_CTE_CHAVE"),
           QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_NSU_CTE WHERE 1=2"),
           QStringLiteral("ERRO AO OBTER NSUCTE COM A CHAVE: "),
           QStringLiteral("ERRO. NÃO FOI POSSIVEL GRAVAR NSU DA CTE. ")};
    TabelasConsulta::declararNSUCTe(tabelaNSU);
    colunaUltNSU = QStringLiteral("CONFIG_UTL_NSU_CTE");
    // Every pass reads the last documents again.
    releitura = 30;
    pararEntreItens = true;
    resultadoDoUltimoPedido = true;
}

bool DistribuicaoCTe::pedir(int cUF, const QString& cnpj, const QString& ultNSU) {
    return m_ctx.CTeConsulta().DistribuicaoDFePorUltNSU(cUF, cnpj, ultNSU);
}

TRetDistDFeInt& DistribuicaoCTe::retorno() {
    return m_ctx.CTeConsulta().WebServices().DistribuicaoDFe.retDistDFeInt();
}

bool DistribuicaoCTe::pedidoRecusado(const std::exception& e) {
    // The CT-e has no lock of its own: a refusal only ends the pass.
    const TRetDistDFeInt& ret = m_ctx.CTeConsulta().WebServices().DistribuicaoDFe.retDistDFeInt();
    if (ret.cStat == 656) {
        m_ctx.gravarLog(QStringLiteral("NENHUM DOCUMENTO CT-E LOCALIZADO PARA O DESTINATÁRIO."));
    } else if (!m_ctx.tokenRemovido(m_ctx.CTeConsulta())) {
        m_ctx.gravarLog(mensagemDe(e));
    }
    return false;
}

void DistribuicaoCTe::loteFalhou(const std::exception&) {
    // Whatever else fails in a batch leaves the pass; the run logs it. Called inside the pass's
    // handler, so the exception rethrown is the one it caught.
    throw;
}

void DistribuicaoCTe::novoLote(int) {
    m_ctx.gravarLog(QStringLiteral("novo documento localizado com o nsu consultado."));
}

std::optional<TipoDistribuicao::Desfecho> DistribuicaoCTe::entradaCTe(const TdocZipCollectionItem& item,
                                                                      const QString& chave,
                                                                      const QDateTime& data, bool evento) {
    if (!chave.isEmpty() && !fiscaltext::hasAccessKeyForm(chave)) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    if (!m_distribuicao.registrarNSU(*this, item.NSU, chave))
        return Desfecho::Falha;
    if (m_distribuicao.descartadoPelaData(data, evento))
        return Desfecho::Descarta;
    if (chave.isEmpty())
        return Desfecho::Avanca;
    return std::nullopt;
}

TipoDistribuicao::Desfecho DistribuicaoCTe::ramoDocumentoCTe(const TdocZipCollectionItem& item) {
    const TresDFe& r = item.resDFe;
    if (const std::optional<Desfecho> d = entradaCTe(item, r.chDFe, r.dhEmi, false))
        return *d;
    m_ctx.gravarLog(QStringLiteral("resumo ct-e encontrado. ") + r.chDFe);
    m_ctx.gravarLog(QStringLiteral("iniciando processo assincrona. gravando processamento."));
    const auto falhou = [this](const std::exception& e) {
        m_ctx.gravarLog(
            QStringLiteral("erro. ocorreu um erro ao gravar processamento ct-e, quando download. ") +
            mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar registro novamente."));
    };
    // A row of this key still waiting for its sync is written before it is looked for.
    if (!m_distribuicao.gravarPendentesDe(r.chDFe))
        return Desfecho::Falha;
    try {
        // A document met again (the re-read of the last ones among them) keeps its one row.
        const qint64 existente = linhaCTeExistente(m_ctx.servidor(), m_ctx.dados().EmpresaAtivaID, r.chDFe);
        TFDMemTable& t = m_distribuicao.abrirLinha(existente);
        m_distribuicao.preencherLinha({r.chDFe, QStringLiteral("C"), situacaoCTe(r.cSitDFe),
                                       existente == 0 ? QStringLiteral("N") : QString(), r.CNPJCPF, r.xNome,
                                       r.dhEmi, QStringLiteral("S"), false, QString()});
        if (r.cSitDFe != TSituacaoDFe::snCancelado) {
            QByteArray xml;
            if (m_manifestacao.obtemXMLCTe(&xml, r.chDFe, r.xNome))
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
        }
        // Sent once the CT-e's file and its copies are on the disk.
        m_distribuicao.enviarLinha(r.chDFe, falhou, existente);
    } catch (const std::exception& e) {
        m_distribuicao.cancelarLinha();
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

TipoDistribuicao::Desfecho DistribuicaoCTe::ramoEventoCTe(const TdocZipCollectionItem& item) {
    const TprocEvento& p = item.procEvento;
    if (const std::optional<Desfecho> d = entradaCTe(item, p.chDFe, p.dhEvento, true))
        return *d;
    m_ctx.gravarLog(QStringLiteral("evento ct-e encontrado. chave ct-e : ") + p.chDFe);
    m_ctx.gravarLog(QStringLiteral("iniciando processo assincrona. gravando processamento."));
    QString codigoEvento;
    m_linhas.getCodigoEvento(TipoEventoParaTexto(p.tpEvento), codigoEvento);
    const QString pastaTemp = m_ctx.pastaTempEmpresa();
    const QString arquivo = QDir(pastaTemp).filePath(p.chDFe + QStringLiteral("-ProcEventoCTe.xml"));
    // The event travels packed as a file of one line, the way the server's readers expect it.
    QString linha = item.XML;
    linha.remove(u'\r').replace(u'\n', u' ');
    const auto falhou = [this](const std::exception& e) {
        m_ctx.gravarLog(
            QStringLiteral("erro. ocorreu um erro ao gravar processamento ct-e, quando evento. ") +
            mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar registro novamente."));
    };
    if (!m_distribuicao.gravarPendentesDe(p.chDFe))
        return Desfecho::Falha;
    try {
        // The event met again (the re-read of the last ones among them) keeps its one row. Only this
        // very document is that row: another event of the CT-e, of the same type or code (a code the
        // server's table lacks is empty), is another document with a row of its own.
        const qint64 existente = EventoArquivado::linhaDoEvento(
            m_ctx.servidor(), m_ctx.dados().EmpresaAtivaID, QStringLiteral("C"), p.chDFe, linha);
        TFDMemTable& t = m_distribuicao.abrirLinha(existente);
        m_distribuicao.preencherLinha({p.chDFe, QStringLiteral("C"), 1,
                                       existente == 0 ? QStringLiteral("N") : QString(),
                                       p.detEvento.emit.CNPJ, p.detEvento.emit.xNome, p.detEvento.CTe.dhEmi,
                                       QStringLiteral("S"), true, codigoEvento});
        if (!QDir().mkpath(pastaTemp))
            throw EErroGravacao(QStringLiteral("Não foi possível criar a pasta %1.").arg(pastaTemp));
        {
            QFile f(arquivo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EErroGravacao(f.errorString());
            // A short file (a full disk) would be packed and sent as the event.
            const QByteArray conteudo = linha.toUtf8() + "\r\n";
            if (f.write(conteudo) != conteudo.size() || !f.flush())
                throw EErroGravacao(f.errorString());
        }
        QByteArray pacote;
        if (TQDUtils::CompactaArquivo(pacote, arquivo, pastaTemp + u'/', true))
            t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(pacote);
        // The packed event travels in the row itself; the row waits with the batch's others.
        m_distribuicao.enviarLinha(p.chDFe, falhou, existente);
        QFile::remove(arquivo);
    } catch (const std::exception& e) {
        m_distribuicao.cancelarLinha();
        QFile::remove(arquivo);
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

TipoDistribuicao::Desfecho DistribuicaoCTe::ramo(const TdocZipCollectionItem& item) {
    switch (item.schema) {
    case TSchemaDFe::schresCTe:
    case TSchemaDFe::schprocCTe:
        return ramoDocumentoCTe(item);
    case TSchemaDFe::schprocEventoCTe:
        return ramoEventoCTe(item);
    default:
        return Desfecho::Avanca;
    }
}
