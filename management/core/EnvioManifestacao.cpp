/*
 * Runs one send of manifestation events from a request fixed at construction: it reads the
 * company's configuration, sets up the NF-e and CT-e components and hands the documents to the
 * method for the chosen operation. Those methods go through paraCadaDocumento one document at a
 * time, so a failure is kept with its document and the next one still gets its turn. States and
 * error texts gather in m_resultado, and m_semToken, once filled, stops further sending. Server
 * records are read first, then inserted or updated.
 */
#include "EnvioManifestacao.h"

#include "Exception.h"
#include "FiltroGerenciar.h"
#include "IdLote.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasGerenciar.h"
#include "pcnConversao.h"

namespace gerenciar {

namespace {

// An operation without a case of its own becomes a confirmation. The two CT-e operations do not
// get this far, because executar sends them to their own methods.
TpcnTpEvento tipoNFe(TOperacao op) {
    switch (op) {
    case TOperacao::opDesconhecimento:
        return TpcnTpEvento::teManifDestDesconhecimento;
    case TOperacao::opOperacaoNaoRealizada:
        return TpcnTpEvento::teManifDestOperNaoRealizada;
    default:
        return TpcnTpEvento::teManifDestConfirmacao;
    }
}

// The events go three minutes in the past, so that a clock a little ahead of the authority's is
// not refused as an event from the future.
QDateTime momentoDoEvento(const QDateTime& agora) {
    // The subtraction carries over midnight: a send at 00:01:00 on the 2nd dates its events
    // 23:58:00 on the 1st.
    return agora.addSecs(-3 * 60);
}

} // namespace

QString avisoConfiguracao(int codigo) {
    switch (codigo) {
    case ConfiguracaoComponentes::Pronto:
        return QStringLiteral(
            "Processo de envio concluído. Caso tenha registro com erro, visualize clicando 2x "
            "no registro!");
    case ConfiguracaoComponentes::SemConfiguracao:
        return QStringLiteral("NÃO EXISTE CONFIGURAÇÃO DEFINIDA PARA EMPRESA NO SISTEMA! ");
    case ConfiguracaoComponentes::SemSchema:
        return QStringLiteral("PASTA SCHEMA NÃO ENCONTRADA! ");
    case ConfiguracaoComponentes::CertificadoIlegivel:
        return QStringLiteral("ERRO DESCONHECIDO AO USAR O CERTIFICADO GRAVADO NO BANCO DE DADOS! ");
    // Any code without a case above gets the password text, so a new set-up code needs its own
    // case here.
    default:
        return QStringLiteral("SENHA DO CERTIFICADO NÃO DEFINIDA, NO CADASTRO DA EMPRESA! ");
    }
}

// m_pedido is declared before m_dados and is therefore initialised first; the operation is read
// from m_pedido because pedido has already been moved from. m_dados is a reference, so what
// dadosOperacao returns has to outlive this object.
TEnvioManifestacao::TEnvioManifestacao(PedidoEnvio pedido)
    : m_pedido(std::move(pedido))
    , m_dados(dadosOperacao(m_pedido.operacao)) {}

// m_resultado and m_semToken build up during the run and are not reset here, so each send needs an
// object of its own.
ResultadoEnvio TEnvioManifestacao::executar(const PedidoDeParada& parada) {
    m_parada = parada;
    // The company's row as the management window reads it; a read that fails is a company
    // without configuration.
    TFDMemTable config;
    try {
        TRestEntityTarvelin entidade(m_pedido.origem.servidor, QString(), QString());
        entidade.ler(config, FiltroGerenciar::sqlConfigEmpresa(m_pedido.dados.EmpresaAtivaID));
        config.First();
    } catch (const std::exception& e) {
        m_pedido.origem.servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("TEnvioManifestacao"),
                                                 mensagemDe(e));
        // The failed read may have left something in the table, so the set-up is given a fresh,
        // empty one.
        config = TFDMemTable();
    }
    m_resultado.configuracao =
        ConfiguracaoComponentes::configurarNFe(NFe, m_pedido.origem, m_pedido.dados, config);
    // CT-e is set up only when NF-e is ready, so the code returned is that of the first set-up
    // that did not succeed. Both must be ready, even though an operation sends through one of them
    // at most.
    if (m_resultado.configuracao == ConfiguracaoComponentes::Pronto)
        m_resultado.configuracao =
            ConfiguracaoComponentes::configurarCTe(CTe, m_pedido.origem, m_pedido.dados, config);
    // The maps of states and errors are still empty at this return, which is how the caller sees
    // that no document was reached.
    if (m_resultado.configuracao != ConfiguracaoComponentes::Pronto)
        return m_resultado;
    // Each document gets its waiting state before the first is sent, so those left behind by a
    // stop still have an entry in the result.
    for (const DocumentoEnvio& d : m_pedido.documentos)
        m_resultado.estados.insert(d.nfeId, QStringLiteral("0"));
    switch (m_pedido.operacao) {
    case TOperacao::opConfirmacaoCTe:
        confirmaCTe();
        break;
    case TOperacao::opDesacordo:
        enviaDesacordoCTe();
        break;
    default:
        enviaManifestacaoNFe();
        break;
    }
    return m_resultado;
}

// A return inside enviar leaves the current document only, and the loop goes on. An exception that
// escapes enviar would end the loop, so the callers catch theirs inside it.
template <typename Enviar>
void TEnvioManifestacao::paraCadaDocumento(Enviar enviar) {
    for (const DocumentoEnvio& d : m_pedido.documentos) {
        // Stopped between documents: those not reached stay waiting.
        if (m_parada.pedido())
            return;
        // An event sent is recorded even when the window closes meanwhile: the reads and writes of
        // its records go to their end.
        const tarefas::UnidadeIndivisivel unidade;
        enviar(d);
    }
}

// The company's CNPJ may be stored with its punctuation, while the events take it without.
QString TEnvioManifestacao::cnpjEmpresa() const {
    return TQDUtils::RemoveCaracter(m_pedido.dados.EmpresaAtivaCNPJ,
                                    {QChar(u'.'), QChar(u'/'), QChar(u'*'), QChar(u'-')});
}

// Inserting under an id that is already there replaces its value, so a document marked "0" or "1"
// before ends as "2".
void TEnvioManifestacao::falhou(int nfeId, const QString& mensagem) {
    m_resultado.estados.insert(nfeId, QStringLiteral("2"));
    // The error list keeps at most 500 characters of a message.
    m_resultado.erros.insert(nfeId, mensagem.left(500));
}

// Asked after a send has thrown. It fills m_semToken, which the sending loops test before each
// document, so one removal spares the rest a useless attempt. It does not mark the current
// document: the caller still has to call falhou.
bool TEnvioManifestacao::tokenRemovido(TFiscalDFe& componente) {
    if (!componente.SSL().TokenRemovido())
        return false;
    m_semToken =
        QStringLiteral("Token ou cartão removido: o certificado %1 não está mais acessível. O evento "
                       "não foi enviado.")
            .arg(componente.SSL().NumeroSerie());
    return true;
}

void TEnvioManifestacao::enviaManifestacaoNFe() {
    const TpcnTpEvento tipo = tipoNFe(m_pedido.operacao);
    paraCadaDocumento([&](const DocumentoEnvio& d) {
        // The loop is not ended when the token is gone, so that each remaining document gets a
        // state and a message instead of staying at "0".
        if (!m_semToken.isEmpty()) {
            falhou(d.nfeId, m_semToken);
            return;
        }
        // A reference to the component's own answer object: what EnviarEvento leaves there is read
        // through it below, in the catch block too.
        TNFeEnvEvento& envio = NFe.WebServices().EnvEvento;
        // A failure must show this send's answer, never the previous document's.
        envio.Clear();
        try {
            nfe::TInfEventoCollection& eventos = NFe.EventoNFe().Evento;
            // One component serves the whole loop, so the previous document's event must be taken
            // out or it would still be in the list for this send.
            eventos.Clear();
            nfe::TInfEvento& ev = eventos.Add().InfEvento;
            ev.tpAmb = NFe.Configuracoes().WebServices().Ambiente;
            ev.chNFe = d.chave;
            ev.CNPJ = cnpjEmpresa();
            ev.dhEvento = momentoDoEvento(m_pedido.agora);
            ev.tpEvento = tipo;
            // The justification travels with this event type only. For the other NF-e operations
            // gravarEvento still records it on the server when it is not empty.
            if (m_pedido.operacao == TOperacao::opOperacaoNaoRealizada)
                ev.detEvento.xJust = m_pedido.justificativa;
            // The same code for each NF-e event, unlike the CT-e path, which takes it from the
            // key.
            ev.SetcOrgao(91);
            // Each lot its own number: the exchange copies are named by it.
            NFe.EnviarEvento(novoIdLote(m_pedido.agora));
            // Written before the outcomes are looked at, so a rejected document has its user
            // record as well. An exception here skips the outcomes and goes to the catch block.
            gravarUsuarioManifestou(d.nfeId);
            for (const nfe::TRetInfEvento& r : envio.EventoRetorno().retEvento) {
                switch (desfechoNFe(r.cStat)) {
                case Desfecho::Registrado:
                    // Registered only once both records are on the server.
                    gravarEvento(d.nfeId, m_pedido.agora);
                    m_resultado.estados.insert(d.nfeId, QStringLiteral("3"));
                    break;
                case Desfecho::Rejeitado:
                    falhou(d.nfeId, r.xMotivo);
                    break;
                // Neither registered nor rejected: the document keeps the state it had.
                case Desfecho::Nenhum:
                    break;
                }
            }
        } catch (const std::exception& e) {
            // A failed send and a failed server record both arrive here, so the message joins the
            // service's reason with the text of the exception. The removed token is tested first
            // because its message replaces both.
            if (tokenRemovido(NFe))
                falhou(d.nfeId, m_semToken);
            else
                falhou(d.nfeId, envio.xMotivo + u'\n' + mensagemDe(e));
        }
    });
}

void TEnvioManifestacao::confirmaCTe() {
    // The firm's own confirmation: recorded on the server only.
    paraCadaDocumento([&](const DocumentoEnvio& d) {
        // The two records are tried apart: a failure of the first is held here so that the event
        // is still written. The document becomes "3" only when both succeed; when both fail, their
        // messages are joined with a line break.
        QString erroUsuario;
        try {
            gravarUsuarioManifestou(d.nfeId);
        } catch (const std::exception& e) {
            erroUsuario = mensagemDe(e);
        }
        try {
            gravarEvento(d.nfeId, m_pedido.agora);
            if (erroUsuario.isEmpty())
                m_resultado.estados.insert(d.nfeId, QStringLiteral("3"));
            else
                falhou(d.nfeId, erroUsuario);
        } catch (const std::exception& e) {
            falhou(d.nfeId, (erroUsuario.isEmpty() ? QString() : erroUsuario + u'\n') + mensagemDe(e));
        }
    });
}

void TEnvioManifestacao::enviaDesacordoCTe() {
    paraCadaDocumento([&](const DocumentoEnvio& d) {
        // Marks the document as being sent; the branches below that register or fail it overwrite
        // the mark.
        m_resultado.estados.insert(d.nfeId, QStringLiteral("1"));
        if (!m_semToken.isEmpty()) {
            falhou(d.nfeId, m_semToken);
            return;
        }
        // The disagreement goes to the service of the state that issued the CT-e.
        const std::optional<int> uf = codigoUFDaChave(d.chave);
        // Without a state code there is no service to address, so the document fails before the
        // component is touched.
        if (!uf) {
            falhou(d.nfeId,
                   QStringLiteral("Chave de acesso sem código de UF válido. O evento não foi enviado."));
            return;
        }
        TCTeEnvEvento& envio = CTe.WebServices().EnvEvento;
        envio.Clear();
        try {
            cte::TInfEventoCollection& eventos = CTe.EventoCTe().Evento;
            eventos.Clear();
            // Set again for each document, and before EnviarEvento, because the keys of one send
            // may come from different states: code 35 selects SP here and goes into the event as
            // 35 below.
            CTe.Configuracoes().WebServices().SetUF(CUFParaSigla(*uf));
            cte::TInfEvento& ev = eventos.Add().InfEvento;
            ev.tpAmb = CTe.Configuracoes().WebServices().Ambiente;
            ev.chCTe = d.chave;
            ev.CNPJ = cnpjEmpresa();
            ev.dhEvento = momentoDoEvento(m_pedido.agora);
            ev.tpEvento = TpcnTpEvento::tePrestDesacordo;
            ev.detEvento.xJust = m_pedido.justificativa;
            ev.detEvento.xOBS = m_pedido.justificativa;
            ev.SetcOrgao(*uf);
            CTe.EnviarEvento(novoIdLote(m_pedido.agora));
            gravarUsuarioManifestou(d.nfeId);
            for (const cte::TRetInfEventoCollectionItem& r : envio.EventoRetorno().retEvento) {
                switch (desfechoDesacordo(r.RetInfEvento.cStat)) {
                case Desfecho::Registrado:
                    gravarEvento(d.nfeId, m_pedido.agora);
                    m_resultado.estados.insert(d.nfeId, QStringLiteral("3"));
                    break;
                case Desfecho::Rejeitado:
                    falhou(d.nfeId, envio.xMotivo);
                    break;
                case Desfecho::Nenhum:
                    break;
                }
            }
        } catch (const std::exception& e) {
            // Any code but 631 is a plain failure and ends here. The test relies on the Clear
            // before the send: a 631 left by the previous document would turn a lost connection
            // into a recorded event.
            if (envio.cStat != 631) {
                if (tokenRemovido(CTe))
                    falhou(d.nfeId, m_semToken);
                else
                    falhou(d.nfeId, envio.xMotivo + u'\n' + mensagemDe(e));
                return;
            }
            // Already registered at the authority: the event is recorded here with the date the
            // answer gives, so the lists agree with it.
            QString erro = envio.xMotivo + QStringLiteral(" - TABELA DE EVENTOS ATUALIZADA. ");
            // The date is searched for in the text of the answer. Without one, the moment of the
            // send is used and the message says so.
            const std::optional<QDate> data = dataRegistroEvento(envio.xMotivo);
            if (!data)
                erro +=
                    QStringLiteral("\nData de registro do evento não informada no retorno; evento gravado "
                                   "com a data atual.");
            try {
                // The answer gives a day without a time, so the event is dated 00:00 of that day.
                // A failure to write is added to the message and not thrown.
                gravarEvento(d.nfeId, data ? QDateTime(*data, QTime(0, 0)) : m_pedido.agora);
            } catch (const std::exception& gravacao) {
                erro += u'\n' + mensagemDe(gravacao);
            }
            // The document ends as "2" even when the event was written, which puts the explanation
            // in its error text.
            falhou(d.nfeId, erro);
        }
    });
}

// Looks for the row of this note and operation, then inserts or updates by what it finds. Id, note
// and operation are set on a new row only; user, moment and company are overwritten on an old one
// too.
void TEnvioManifestacao::gravarUsuarioManifestou(int nfeId) {
    TRestEntityTarvelin entidade(m_pedido.origem.servidor, QStringLiteral("NFE_USUARIO_MANIFESTOU"),
                                 QStringLiteral("NFEUSU_ID"));
    TFDMemTable t;
    TabelasGerenciar::declararManifestou(t);
    // A document sent again keeps its one record, brought up to date.
    entidade.ler(t, QStringLiteral("SELECT * FROM dbo.NFE_USUARIO_MANIFESTOU WHERE NFEUSU_FK_NFE = ") +
                        SqlText::Id(nfeId) + QStringLiteral(" AND NFEUSU_OPERACAO = ") +
                        SqlText::QuotedStr(m_dados.operacaoUsuario));
    // Taken before Append, after which the table is no longer empty; the choice between insert and
    // update at the end depends on it.
    const bool novo = t.IsEmpty();
    int id = 0;
    if (novo) {
        id = entidade.getID(QStringLiteral("GERA_ID_NFE_USUARIO"));
        // Throwing before Append means that nothing has been written when no id could be had.
        if (id <= 0)
            throw Exception(QStringLiteral("Não foi possível obter um novo código em GERA_ID_NFE_USUARIO."));
        t.Append();
        t.FieldByName(QStringLiteral("NFEUSU_ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NFEUSU_FK_NFE"))->SetAsInteger(nfeId);
        t.FieldByName(QStringLiteral("NFEUSU_OPERACAO"))->SetAsString(m_dados.operacaoUsuario);
    } else {
        t.First();
        id = t.FieldByName(QStringLiteral("NFEUSU_ID"))->AsInteger();
        t.Edit();
    }
    t.FieldByName(QStringLiteral("NFEUSU_FK_USUARIO"))->SetAsString(m_pedido.dados.UsuarioLogadoID);
    t.FieldByName(QStringLiteral("NFEUSU_DATA_HORA"))->SetAsDateTime(m_pedido.agora);
    t.FieldByName(QStringLiteral("NFEUSU_FK_EMPRESA"))->SetAsString(m_pedido.dados.EmpresaAtivaID);
    t.Post();
    if (novo)
        entidade.inserir(t);
    else
        entidade.atualizar(t, QString::number(id));
}

// Works like the user record, but by note and event type, so recording the same event again
// updates its row. dataHora is the date of the event and may lie days back, as with an event
// already registered at the authority, while NFE_DATA_CADASTRO takes the moment of the send.
void TEnvioManifestacao::gravarEvento(int nfeId, const QDateTime& dataHora) {
    TRestEntityTarvelin entidade(m_pedido.origem.servidor, QStringLiteral("NFE_EVENTOS"),
                                 QStringLiteral("NFE_EVENTOS_ID"));
    TFDMemTable t;
    TabelasGerenciar::declararEventos(t);
    entidade.ler(t, QStringLiteral("SELECT * FROM dbo.NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = ") +
                        SqlText::Id(nfeId) + QStringLiteral(" AND NFE_EVENTOS_FK_TP_EVENTO = ") +
                        SqlText::Id(m_dados.tipoEvento));
    const bool novo = t.IsEmpty();
    int id = 0;
    if (novo) {
        id = entidade.getID(QStringLiteral("GERA_ID_NFE_EVENTO"));
        if (id <= 0)
            throw Exception(QStringLiteral("Não foi possível obter um novo código em GERA_ID_NFE_EVENTO."));
        t.Append();
        t.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NFE_EVENTOS_FK_NFE"))->SetAsInteger(nfeId);
        t.FieldByName(QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"))->SetAsInteger(m_dados.tipoEvento);
    } else {
        t.First();
        id = t.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->AsInteger();
        t.Edit();
    }
    t.FieldByName(QStringLiteral("NFE_EVENTOS_DATA_HORA"))->SetAsDateTime(dataHora);
    t.FieldByName(QStringLiteral("NFE_DATA_CADASTRO"))->SetAsDateTime(m_pedido.agora);
    // Written on an update too, so a row that held another value returns to "N".
    t.FieldByName(QStringLiteral("NFE_EVENTOS_INTEGRADO"))->SetAsString(QStringLiteral("N"));
    // A CT-e confirmation leaves justification and user untouched, and a disagreement writes both.
    // The NF-e operations write the justification only when there is one, so an update without it
    // keeps the text already recorded.
    switch (m_pedido.operacao) {
    case TOperacao::opConfirmacaoCTe:
        break;
    case TOperacao::opDesacordo:
        t.FieldByName(QStringLiteral("NFE_EVENTOS_JUSTIFICATIVA"))->SetAsString(m_pedido.justificativa);
        t.FieldByName(QStringLiteral("NFE_FK_USUARIO"))->SetAsString(m_pedido.dados.UsuarioLogadoID);
        break;
    default:
        if (!m_pedido.justificativa.isEmpty())
            t.FieldByName(QStringLiteral("NFE_EVENTOS_JUSTIFICATIVA"))->SetAsString(m_pedido.justificativa);
        break;
    }
    t.Post();
    if (novo)
        entidade.inserir(t);
    else
        entidade.atualizar(t, QString::number(id));
}

QSet<int> documentosComEvento(const TRestServerConfig& servidor, const QString& codigoEvento,
                              const QList<int>& ids) {
    QSet<int> comEvento;
    for (int id : ids) {
        TFDMemTable evento;
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        const QString resposta = entidade.get(evento, sqlEventoDoDocumento(codigoEvento, id));
        // An error answer, a closed table and a table without rows all count as no event, and the
        // loop moves on to the next id.
        if (resposta.startsWith(QLatin1String("ERRO")) || !evento.Active() || evento.IsEmpty())
            continue;
        // gravarEvento refuses ids of 0 or less, so only a positive one stands for a recorded
        // event.
        if (evento.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->AsInteger() > 0)
            comEvento.insert(id);
    }
    return comEvento;
}

} // namespace gerenciar
