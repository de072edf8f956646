// The distribution pass both kinds of document share, and the server rows it keeps.

#include "DistribuicaoDFe.h"

#include "Exception.h"
#include "LerNSU.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"
#include "SqlText.h"
#include "TabelasConsulta.h"
#include "pcnConversao.h"

#include <QThread>

#include <algorithm>

namespace {

// Asks the service for a company's documents in batches and files each one through the
// TipoDistribuicao it is given, which decides what to request and how to handle an item. A branch
// opens a row with abrirLinha, completes it with preencherLinha and queues it with enviarLinha, in
// that order. Queued writes run only in sincronizarRegistros, once sincronizar() has succeeded,
// and passar stores the NSU after them. The running NSU, the queue and two failure flags are
// shared by these steps, so that a document whose write failed is asked for again.
const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

QString dataHoraDoSistema(const QDateTime& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

// Both tables get their columns here, before any read. The row table is declared again in
// enviarLinha each time a row is moved out of it.
TDistribuicaoDFe::TDistribuicaoDFe(ContextoConsulta& contexto)
    : m_ctx(contexto) {
    TabelasConsulta::declararConfiguracao(m_tableConfiguracao);
    TabelasConsulta::declararNFProcessamento(m_tableNFProcessamento);
}

// Matches number, company and key together, so the same NSU under another key is not found. A read
// that fails is logged and answers false, just like no row, and registrarNSU then goes on to
// gravaNSU.
bool TDistribuicaoDFe::existeNSU(TipoDistribuicao& tipo, const QString& idEmpresa, const QString& nsu,
                                 const QString& chave) {
    const TipoDistribuicao::TabelaNSU& n = tipo.nsu;
    TFDMemTable& t = tipo.tabelaNSU;
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), n.tabela, n.chave);
        entidade.ler(t, QStringLiteral("SELECT * FROM dbo.") + n.tabela + QStringLiteral(" WHERE ") +
                            n.colunaNumero + QStringLiteral(" = ") + SqlText::QuotedStr(nsu) +
                            QStringLiteral(" AND ") + n.colunaEmpresa + QStringLiteral(" = ") +
                            SqlText::Id(SqlText::IdDeTexto(idEmpresa)) + QStringLiteral(" AND ") +
                            n.colunaChave + QStringLiteral(" = ") + SqlText::QuotedStr(chave));
        t.First();
        return !t.IsEmpty() && t.FieldByName(n.chave)->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        m_ctx.gravarLog(n.erroLeitura + chave + QStringLiteral(". ") + mensagemDe(e));
        return false;
    }
}

bool TDistribuicaoDFe::gravaNSU(TipoDistribuicao& tipo, const QString& chave, const QString& retorno,
                                quint64 nsu) {
    const TipoDistribuicao::TabelaNSU& n = tipo.nsu;
    TFDMemTable& t = tipo.tabelaNSU;
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), n.tabela, n.chave);
        entidade.ler(t, n.sqlVazia);
        const int id = entidade.getID(n.sequencia);
        // Checked before the Append, so a sequence that yields nothing leaves no half-made row;
        // the exception ends in the handler below and the caller only sees false.
        if (id <= 0)
            throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em ") + n.sequencia +
                                u'.');
        t.Append();
        t.FieldByName(n.chave)->SetAsInteger(id);
        t.FieldByName(n.colunaEmpresa)->SetAsInteger(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID));
        t.FieldByName(n.colunaData)->SetAsDateTime(m_ctx.agora());
        t.FieldByName(n.colunaRetorno)->SetAsString(retorno);
        t.FieldByName(n.colunaChave)->SetAsString(chave);
        // A double holds whole numbers exactly up to 2^53, about 9.007e15, so any NSU of up to
        // fifteen digits keeps its value.
        t.FieldByName(n.colunaNumero)->SetAsFloat(static_cast<double>(nsu));
        t.Post();
        entidade.inserir(t);
        return true;
    } catch (const std::exception& e) {
        m_ctx.gravarLog(n.erroGravacao + mensagemDe(e));
        return false;
    }
}

// True means the NSU is on the server, whether found or just written; jaVisto tells the two apart.
// False means the write failed, and DistribuicaoCTe turns that into Falha so the running NSU does
// not pass the item.
bool TDistribuicaoDFe::registrarNSU(TipoDistribuicao& tipo, const QString& nsu, const QString& chave,
                                    bool& jaVisto) {
    quint64 numero = 0;
    lerNSU(nsu, numero);
    // The number is compared in its plain form, without the leading zeros of the answer:
    // 000000000000123 is looked up as 123.
    jaVisto = existeNSU(tipo, m_ctx.dados().EmpresaAtivaID, QString::number(numero), chave);
    return jaVisto || gravaNSU(tipo, chave, QStringLiteral("1"), numero);
}

bool TDistribuicaoDFe::registrarNSU(TipoDistribuicao& tipo, const QString& nsu, const QString& chave) {
    bool jaVisto = false;
    return registrarNSU(tipo, nsu, chave, jaVisto);
}

// A failure here is only logged and the pass goes on. The server then keeps its earlier NSU, and a
// later run starts from that one.
void TDistribuicaoDFe::gravarUltNSU(const TipoDistribuicao& tipo, quint64 nsu) {
    TFDMemTable& t = m_tableConfiguracao;
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        const QString id = SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID));
        entidade.ler(t, QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_ULT_NSU,CONFIG_UTL_NSU_CTE FROM "
                                       "dbo.CONFIGURACAO WHERE CONFIG_FK_EMP = ") +
                            id);
        t.First();
        // An update needs an existing row. This exception does not leave the method: the handler
        // below logs it.
        if (t.IsEmpty())
            throw EErroGravacao(QStringLiteral("A configuração da empresa não existe no servidor."));
        t.Edit();
        t.FieldByName(tipo.colunaUltNSU)->SetAsFloat(static_cast<double>(nsu));
        t.Post();
        entidade.atualizar(t, id);
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possivel atualizar nsu na configuração do sistema. ") +
                        mensagemDe(e));
    }
}

// Compares with the start date that passar read. With a start of 01/03 at midnight, a document of
// 28/02 is discarded and one dated exactly at the start is kept. Once a start date is set, a
// document without a valid date is discarded too.
bool TDistribuicaoDFe::descartadoPelaData(const QDateTime& data, bool evento) {
    if (!m_pisoData)
        return false;
    const QDateTime& inicio = m_dataInicioConsulta;
    // No start date configured is the zero date: it discards nothing, for either kind.
    const bool descarta = inicio.isValid() && (!data.isValid() || inicio > data);
    if (descarta)
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de "
                                       "emissão documento. ") +
                        (evento ? QStringLiteral("DT Evento: ") : QStringLiteral("DT Emissão: ")) +
                        data.toString(QStringLiteral("dd/MM/yyyy")));
    return descarta;
}

// Leaves the shared row table in edit or insert state, which preencherLinha needs and which
// enviarLinha or cancelarLinha ends. A positive existente edits that row; 0 appends one with a new
// id. Throws when the row or the id cannot be had, so callers open it inside their try.
TFDMemTable& TDistribuicaoDFe::abrirLinha(qint64 existente) {
    TFDMemTable& t = m_tableNFProcessamento;
    TRestEntityTarvelin entidade(m_ctx.servidor(), kTabelaProcessamento, kChaveProcessamento);
    if (existente > 0) {
        // A document that already has its row gets that row completed, never a second one.
        entidade.ler(t, QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_ID = ") +
                            SqlText::Id(existente));
        t.First();
        if (t.IsEmpty() || t.FieldByName(kChaveProcessamento)->AsLargeInt() != existente)
            throw EErroGravacao(QStringLiteral("O registro %1 não existe mais no servidor.").arg(existente));
        t.Edit();
        return t;
    }
    // The condition is never true: the read brings the columns and no rows, so the appended row is
    // the only one in the table.
    entidade.ler(t, QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE 1 = 2"));
    const int id = entidade.getID(QStringLiteral("GERA_ID_PROCESSAMENTO"));
    if (id <= 0)
        throw EErroGravacao(
            QStringLiteral("Não foi possível obter um novo código em GERA_ID_PROCESSAMENTO."));
    t.Append();
    t.FieldByName(kChaveProcessamento)->SetAsInteger(id);
    return t;
}

void TDistribuicaoDFe::preencherLinha(const Linha& l) {
    TFDMemTable& t = m_tableNFProcessamento;
    const TDadosBasico& dados = m_ctx.dados();
    t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
        ->SetAsInteger(SqlText::IdDeTexto(dados.EmpresaAtivaID));
    t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(l.chave);
    t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(l.tipo);
    // 0 means an unknown situation and leaves the column alone, so a row being completed keeps the
    // situation it had.
    if (l.situacao > 0)
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(l.situacao);
    t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_ctx.agora());
    // Empty leaves the flag as it is. DistribuicaoCTe passes N only for a new row, so a document
    // read again does not have its processed mark reset.
    if (!l.registro.isEmpty())
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(l.registro);
    t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(l.cnpjEmitente);
    t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(l.razaoEmitente);
    t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(l.dataEvento);
    t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(l.manifesto);
    t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
        ->SetAsInteger(SqlText::IdDeTexto(dados.UsuarioLogadoID));
    // The flag, not the text, decides: an event with an empty code still writes the column, while
    // a document leaves it untouched.
    if (l.comCodigoEvento)
        t.FieldByName(QStringLiteral("NFPROD_COD_EVENTO"))->SetAsString(l.codigoEvento);
}

void TDistribuicaoDFe::enviarLinha(const QString& chave, std::function<void(const std::exception&)> falhou,
                                   qint64 existente, std::function<void()> depois) {
    enviarLinha(m_tableNFProcessamento, chave, std::move(falhou), existente, std::move(depois));
}

void TDistribuicaoDFe::enviarLinha(TFDMemTable& tabela, const QString& chave,
                                   std::function<void(const std::exception&)> falhou, qint64 existente,
                                   std::function<void()> depois) {
    // Ends the edit before the row is moved. If this throws, nothing has been queued and the
    // caller can still cancel the row.
    tabela.Post();
    // The row waits with its write; the next one opens a table of its own.
    auto linha = std::make_shared<TFDMemTable>(std::move(tabela));
    // tabela is often the shared member itself, and a moved-from table cannot be relied on. A new
    // one with its columns declared is ready for the next abrirLinha.
    tabela = TFDMemTable();
    TabelasConsulta::declararNFProcessamento(tabela);
    registrarAposSincronia(
        chave,
        [this, linha, existente, depois = std::move(depois)] {
            TRestEntityTarvelin entidade(m_ctx.servidor(), kTabelaProcessamento, kChaveProcessamento);
            // Insert or update was settled when the row was opened, not when it is written. That
            // is why callers run gravarPendentesDe before looking for an existing row.
            if (existente > 0)
                entidade.atualizar(*linha, SqlText::Id(existente));
            else
                entidade.inserir(*linha);
            // Runs only after the server took the row. An exception from it counts as a failure of
            // the whole write.
            if (depois)
                depois();
        },
        std::move(falhou));
}

void TDistribuicaoDFe::registrarAposSincronia(const QString& chave, std::function<void()> escrita,
                                              std::function<void(const std::exception&)> falhou) {
    RegistroPendente p{chave, std::move(escrita), std::move(falhou), std::nullopt};
    // passar advances the NSU only after the branch returns, so this is the value before the
    // current item: with 120 running and item 121 in hand, 120 is kept. Outside a pass it stays
    // empty, and a failure then moves no NSU.
    if (m_dentroDoPasse)
        p.nsuAntes = m_nsuConsulta;
    m_pendentes.push_back(std::move(p));
}

bool TDistribuicaoDFe::registroPendente(const QString& chave) const {
    return std::any_of(m_pendentes.begin(), m_pendentes.end(),
                       [&](const RegistroPendente& p) { return p.chave == chave; });
}

// Two items of one key can come in the same batch. Without this flush the second would not find
// the first's row on the server and would insert another. It writes the whole queue, not only this
// key's entries, and returns false when that fails.
bool TDistribuicaoDFe::gravarPendentesDe(const QString& chave) {
    return !registroPendente(chave) || sincronizarRegistros();
}

bool TDistribuicaoDFe::sincronizarRegistros() {
    std::vector<RegistroPendente> pendentes;
    // The queue is emptied first, so a write that queues another does not change the list being
    // walked, and entries left after a failure are not retried from here.
    pendentes.swap(m_pendentes);
    const auto voltarAntesDe = [&](const RegistroPendente& p) {
        if (!p.nsuAntes)
            return;
        // Only ever goes back, never forward.
        m_nsuConsulta = std::min(m_nsuConsulta, *p.nsuAntes);
    };
    try {
        sincronizar();
    } catch (const std::exception& e) {
        // Nothing that waited is recorded, and the NSU stays where it was: the next run asks for
        // these documents again.
        m_ctx.gravarLog(QStringLiteral("erro. não foi possivel gravar os documentos no disco. ") +
                        mensagemDe(e));
        m_discoFalhou = true;
        // The first entry is the oldest and holds the lowest NSU, so going back to it covers all
        // the others.
        if (!pendentes.empty())
            voltarAntesDe(pendentes.front());
        m_registroFalhou = m_dentroDoPasse;
        return false;
    }
    // Runs in queue order. Say items 121, 122 and 123 wait and the write of 122 fails: 121 stays
    // recorded, 123 is dropped unwritten, and the NSU returns to 121, so the next request brings
    // 122 and 123 again. An entry queued outside a pass only reports its failure, and the rest
    // still run.
    for (const RegistroPendente& p : pendentes) {
        try {
            p.escrita();
        } catch (const std::exception& e) {
            if (p.falhou)
                p.falhou(e);
            if (p.nsuAntes) {
                // The batch ends before this document; those after it are done again next time.
                voltarAntesDe(p);
                m_registroFalhou = true;
                return false;
            }
        }
    }
    return true;
}

// Touches only the row still open; queued rows live in tables of their own.
void TDistribuicaoDFe::cancelarLinha() {
    m_tableNFProcessamento.Cancel();
}

bool TDistribuicaoDFe::passar(TipoDistribuicao& tipo) {
    const TDadosBasico& dados = m_ctx.dados();
    const TFDMemTable& config = m_ctx.configEmpresa();
    bool respondida = false;
    bool ultimaRespondida = false;
    // The two differ when an early request is answered and a later one throws: respondida stays
    // true, ultimaRespondida is false. The kind chooses which one is returned.
    const auto resultado = [&] { return tipo.resultadoDoUltimoPedido ? ultimaRespondida : respondida; };
    m_nsuConsulta = 0;
    m_ctx.progresso(0, 100);
    m_dataInicioConsulta = config.FieldByName(QStringLiteral("CONFIG_DATA_INICIO_CONSULTA"))->AsDateTime();
    const double lido = config.FieldByName(tipo.colunaUltNSU)->AsFloat();
    // Fixed notation with no decimals, because the default would print 123456789 as 1.23457e+08.
    m_ctx.gravarLog(QStringLiteral("NSU: ") + QString::number(lido, 'f', 0));
    tipo.inicio();
    // What the server held at the start: a re-read of the last documents never stores less.
    const quint64 inicial = lido > 0 ? static_cast<quint64>(lido) : 0;
    if (tipo.releitura == 0) {
        m_nsuConsulta = inicial;
        m_ctx.gravarLog(QString());
    } else {
        // With releitura at 30, a stored 1000 starts the pass at 970. A stored 20 would go below
        // zero in an unsigned number, so the NSU stays at 0.
        if (inicial > tipo.releitura)
            m_nsuConsulta = inicial - tipo.releitura;
        // Logged also when there was nothing to go back from: the pass then starts at 0.
        m_ctx.gravarLog(QStringLiteral("NSU ALTERADO: ") + QString::number(m_nsuConsulta));
    }
    // The date floor only applies to a company that starts from the beginning.
    m_pisoData = m_nsuConsulta == 0;

    // With the queue emptied and m_dentroDoPasse set, every entry of this pass carries the NSU to
    // go back to.
    m_pendentes.clear();
    m_registroFalhou = false;
    m_discoFalhou = false;
    m_dentroDoPasse = true;
    // Clears the flag on every way out, exceptions included, so that writes queued afterwards are
    // not tied to this pass's NSU.
    struct FimDoPasse {
        bool& dentro;
        ~FimDoPasse() { dentro = false; }
    } fimDoPasse{m_dentroDoPasse};
    // The batch's end: what waited is recorded after its sync, then the NSU, unless the disk
    // refused the batch's documents.
    const auto fecharLote = [&] {
        sincronizarRegistros();
        // Re-reading from 970 and stopping at 985 with 1000 stored keeps 1000. A failed write does
        // not prevent the store: the NSU has already gone back to before that document.
        if (!m_discoFalhou)
            gravarUltNSU(tipo, std::max(m_nsuConsulta, inicial));
    };

    const QString cnpj = TQDUtils::RemoveCaracter(dados.EmpresaAtivaCNPJ, {u'.', u'/', u'-'});
    const auto logarInterrupcao = [&] {
        QString linha = QStringLiteral("Processo interrompido pelo usuário: ") + dados.UsuarioLogadoNome;
        if (tipo.horaNaInterrupcao)
            linha += QStringLiteral(" - ") + dataHoraDoSistema(m_ctx.agora());
        m_ctx.gravarLog(linha);
    };
    bool continuar = true;
    while (continuar) {
        if (m_ctx.interrompida()) {
            logarInterrupcao();
            break;
        }
        // The token went away in this batch: its documents are filed, no more are asked for.
        if (m_ctx.semToken())
            break;
        tipo.antesDoPedido();

        // Kept to tell whether the batch moved anything. From 970 to 1020 with a maximum of 1100
        // the loop asks again; a batch that ends at 970 stops it.
        const quint64 inicioDoLote = m_nsuConsulta;
        bool respondeu = false;
        try {
            respondeu = tipo.pedir(SiglaParaCUF(dados.EmpresaAtivaUF), cnpj, QString::number(m_nsuConsulta));
        } catch (const std::exception& e) {
            ultimaRespondida = false;
            // True closes the batch and stores the NSU; false, as DistribuicaoCTe answers, ends
            // the pass without storing it.
            if (tipo.pedidoRecusado(e))
                fecharLote();
            break;
        }
        respondida = respondida || respondeu;
        ultimaRespondida = respondeu;

        bool falhou = false;
        bool parado = false;
        if (respondeu) {
            // The service object renews its answer on each request.
            const TRetDistDFeInt& ret = tipo.retorno();
            try {
                // Any answer other than 138 is not walked for items, and the loop ends once the
                // batch is closed.
                continuar = ret.cStat == 138;
                if (!lerNSU(ret.maxNSU, m_maxNSU))
                    throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(ret.maxNSU));
                const int total = static_cast<int>(ret.docZip.size());
                m_ctx.progresso(0, total);
                if (tipo.linhaAntesDoNSU)
                    m_ctx.gravarLog(QString());
                m_ctx.gravarLog(QStringLiteral("nsu consultado. ") + QString::number(m_nsuConsulta) +
                                QStringLiteral(" maximo nsu. ") + QString::number(m_maxNSU));
                if (ret.cStat == 138) {
                    tipo.novoLote(total);
                    int feitos = 0;
                    for (const TdocZipCollectionItem& item : ret.docZip) {
                        m_ctx.progresso(++feitos, total);
                        if (tipo.pararEntreItens && m_ctx.interrompida()) {
                            logarInterrupcao();
                            parado = true;
                            break;
                        }
                        tipo.antesDoItem();
                        quint64 nsuItem = 0;
                        const bool temNSU = !item.NSU.trimmed().isEmpty();
                        // An item with a blank NSU is still filed but does not advance the running
                        // one. Text that is present and unreadable fails the batch.
                        if (temNSU && !lerNSU(item.NSU, nsuItem))
                            throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(item.NSU));
                        // The flag also catches a flush that failed inside the branch. Stopping
                        // before the advance below matters then, since it would undo the NSU that
                        // sincronizarRegistros has just set back.
                        if (tipo.ramo(item) == TipoDistribuicao::Desfecho::Falha || m_registroFalhou) {
                            // The running NSU stays on the last document filed: the next run asks
                            // for this one again.
                            falhou = true;
                            break;
                        }
                        // Items may come out of order: after 121, an item 119 leaves the running
                        // NSU at 121.
                        if (temNSU && nsuItem > m_nsuConsulta)
                            m_nsuConsulta = nsuItem;
                    }
                }
            } catch (const EAbortConsulta&) {
                // The documents handled so far keep what they did; the NSU is not stored.
                sincronizarRegistros();
                throw;
            } catch (const std::exception& e) {
                // Rows already queued are written before loteFalhou, because it may rethrow, as
                // DistribuicaoCTe does. The NSU is not stored on this path.
                sincronizarRegistros();
                tipo.loteFalhou(e);
                return resultado();
            }
        }

        if (tipo.pausaEntreLotes)
            QThread::msleep(50);
        fecharLote();
        // Read after fecharLote, because its flush can be what sets either flag.
        falhou = falhou || m_registroFalhou || m_discoFalhou;
        m_ctx.progresso(0, 0);
        // A stop goes round once more so that the batch start sees it; a failed filing, an answer
        // with nothing new, or a batch that moved nothing ends the pass: asking again at once would
        // only bring the same answer.
        continuar =
            parado || (continuar && !falhou && m_maxNSU > m_nsuConsulta && m_nsuConsulta > inicioDoLote);
    }
    return resultado();
}
