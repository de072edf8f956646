/*
 * Queues one note, asked for by its access key, as a row of NFE_PROCESSAMENTO through the REST
 * entity. The click handler trims and validates the typed key, hands it to registrar, and turns
 * the outcome into messages and a Resultado for the popup. registrar looks the key up for the
 * active company first and inserts only when no usable row comes back; it reports failure by
 * throwing, which the handler catches. The member dataset carries both the lookup result and the
 * new row.
 */
#include "SolicitacaoDownloadXML.h"

#include "Dialogos.h"
#include "Exception.h"
#include "FiscalText.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"

namespace {

const QString kTabela = QStringLiteral("NFE_PROCESSAMENTO");
// Names the key column for the REST entity and also the field read and written in the dataset, so
// it must stay in the SELECT list of registrar.
const QString kChave = QStringLiteral("NFPROC_ID");

} // namespace

TSolicitacaoDownloadXML::TSolicitacaoDownloadXML(TRestServerConfig servidor, IDialogos& dialogos,
                                                 QWidget* pai, std::function<QDateTime()> agora)
    : m_servidor(std::move(servidor))
    , m_dialogos(dialogos)
    , m_pai(pai)
    , m_agora(agora ? std::move(agora) : [] { return QDateTime::currentDateTime(); }) {
    // The fields are declared once here, before registrar loads the dataset or looks fields up by
    // name.
    TabelasConsulta::declararNFProcessamento(tableNFProcessamento);
}

bool TSolicitacaoDownloadXML::chaveValida(const QString& chave) {
    // The form test has to come first: the lines below index position 43 and cut fixed slices out
    // of the key.
    if (!fiscaltext::hasAccessKeyForm(chave))
        return false;
    // The digit is computed over the first 43 characters and compared with the last as a number: a
    // final '7' gives 7 after subtracting '0'.
    if (fiscaltext::mod11CheckDigit(QStringView(chave).left(43), 9) != chave.at(43).unicode() - u'0')
        return false;
    return TQDUtils::ValidaCPF_CNPJ(chave.mid(6, 14));
}

TSolicitacaoDownloadXML::Resultado TSolicitacaoDownloadXML::SaveDownXMLClick(const TDadosBasico& dados,
                                                                             const QString& textoChave) {
    const QString chave = textoChave.trimmed();
    if (!chaveValida(chave)) {
        m_dialogos.mensagem(m_pai, TipoMensagem::Erro, QStringLiteral("Informe uma Chave de Acesso válida."));
        // Popup open and text kept, so the user can correct the key instead of typing it again.
        return {true, true};
    }
    try {
        registrar(dados, chave);
    } catch (const std::exception& e) {
        m_dialogos.mensagem(
            m_pai, TipoMensagem::Erro,
            QStringLiteral("Não foi possivel Salvar a Solicitação de Download XML Pendente. ") +
                mensagemDe(e));
        return {true, true};
    }
    // Reached also when the key was already queued, since registrar then returns normally. Yes
    // gives {true, false}, an open popup with an empty edit; No gives {false, false}, which closes
    // it.
    const bool outra = m_dialogos.mensagem(m_pai, TipoMensagem::Confirmacao,
                                           QStringLiteral("Informar outra chave?")) == Resposta::Sim;
    return {outra, false};
}

void TSolicitacaoDownloadXML::registrar(const TDadosBasico& dados, const QString& chave) {
    const qint64 empresa = SqlText::IdDeTexto(dados.EmpresaAtivaID);
    TRestEntityTarvelin entidade(m_servidor, kTabela, kChave);
    TFDMemTable& t = tableNFProcessamento;
    // Only this company's queue counts: another company holding the key says nothing about this
    // one's copy of the note.
    entidade.ler(t, QStringLiteral("SELECT     NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE,     NFPROC_TIPO, "
                                   "NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO,     "
                                   "NFPROC_REGISTRO_PROCESSADO, NFPROC_CNPJ_EMIT, NFPROC_RAZAO_EMIT,     "
                                   "NFPROC_DATA_EVENTO, NFPROC_SITUACAO_MANIFESTO, NFPROD_COD_EVENTO,     "
                                   "NFPROC_CSTAT, NFPROC_XML,  NFPROC_FK_USUARIO FROM     "
                                   "dbo.NFE_PROCESSAMENTO WHERE     NFPROC_CHAVE = ") +
                        SqlText::QuotedStr(chave) + QStringLiteral(" AND NFPROC_TIPO = ") +
                        SqlText::QuotedStr(QStringLiteral("N")) +
                        QStringLiteral(" AND NFPROC_FK_EMPRESA = ") + SqlText::Id(empresa));
    t.First();
    // A row without a positive id counts as no row, so the key is queued anew.
    if (t.IsEmpty() || t.FieldByName(kChave)->AsLargeInt() <= 0) {
        // The id is obtained before Append, so a failure here leaves no half-filled row in the
        // dataset.
        const int id = entidade.getID(QStringLiteral("GERA_ID_PROCESSAMENTO"));
        if (id <= 0)
            throw EErroGravacao(
                QStringLiteral("Não foi possível obter um novo código em GERA_ID_PROCESSAMENTO."));
        t.Append();
        t.FieldByName(kChave)->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->SetAsInteger(empresa);
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(chave);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_agora());
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("F"));
        // Characters 7 to 20 of the key, already checked as a CNPJ by chaveValida before this
        // call.
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(chave.mid(6, 14));
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(dados.UsuarioLogadoID));
        // Post completes the row in memory; only the put below sends it to the server.
        t.Post();
        const QString resposta = entidade.put(t);
        // A refusal comes back as text, so it is turned into an exception here, its whitespace
        // collapsed and its length cut to suit a message box.
        if (!TRestEntityTarvelin::Sucesso(resposta))
            throw EErroGravacao(fiscaltext::excerpt(resposta.simplified()));
        m_dialogos.mensagem(m_pai, TipoMensagem::Informacao,
                            QStringLiteral("Documento XML registrado com Sucesso!"));
        return;
    }
    // From here on the company already has the row: nothing is written, and the stored state only
    // selects the message.
    const QString estado = t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->AsString().trimmed();
    if (estado == QLatin1String("P"))
        m_dialogos.mensagem(m_pai, TipoMensagem::Aviso,
                            QStringLiteral("Documento XML já registrado na fila de processamento."));
    else if (estado == QLatin1String("S"))
        m_dialogos.mensagem(m_pai, TipoMensagem::Informacao, QStringLiteral("Documento XML já integrado."));
}
