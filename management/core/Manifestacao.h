#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The rules of the manifestation sent from the DF-e management window, without widgets: what each
// operation looks for, how many documents it takes at once, the notices it gives, which selections
// it refuses and how an answer of the event service is read.
namespace gerenciar {

// The operation being prepared or sent from the management window.
enum class TOperacao {
    opConfirmacao,
    opDesconhecimento,
    opOperacaoNaoRealizada,
    opConfirmacaoCTe,
    opDesacordo
};

struct DadosOperacao {
    bool nfe = true;      // started from the NF-e list (else the CT-e one)
    QString codigoEvento; // TPE_CODIGO of the event that makes a document be dropped
    int limite = 20;      // documents taken at once
    bool pedeJustificativa = false;
    QString rotulo;          // the manifestation tab's label
    QString operacaoUsuario; // NFEUSU_OPERACAO
    int tipoEvento = 0;      // TPE_ID written in NFE_EVENTOS_FK_TP_EVENTO
    QString avisoLimite;
    QString avisoDescartadas;
    QString avisoCancelada;
    bool avisosEmCaixa = false; // the notices are information boxes, not toasts
};

const DadosOperacao& dadosOperacao(TOperacao op);

// What the refusal before an operation needs of one selected document.
struct DocumentoSelecionado {
    QString situacao;     // NFE_SITUACAO
    QString situacaoVesk; // NFE_SIT_NF_VESK
};

// The notice refusing the operation for these selected documents, or an empty text when it may go
// on. Every selected document is looked at: one cancelled or already processed note among them
// would otherwise be manifested unseen.
QString recusaDaSelecao(TOperacao op, const QList<DocumentoSelecionado>& selecionados);

// The read that tells whether a document already carries the event (throws Exception for an id
// that is not a number or an event code that is not digits).
QString sqlEventoDoDocumento(const QString& codigoEvento, qint64 nfeId);

// The justification counts only trimmed and must have at least 15 characters.
inline constexpr int minimoJustificativa = 15;
bool justificativaAceita(const QString& texto);
QString avisoJustificativaCurta();

// What an answer code of the event service does to a document.
enum class Desfecho { Registrado, Rejeitado, Nenhum };
Desfecho desfechoNFe(int cStat);
Desfecho desfechoDesacordo(int cStat);

// The registration date that an answer 631 (event already registered) carries after
// "dhRegEvento:" as yyyy-mm-dd, looked for without regard to case; nothing when absent or
// unreadable.
std::optional<QDate> dataRegistroEvento(const QString& xMotivo);

// The IBGE state code in the first two digits of an access key, or nothing when they are no state
// code: the desacordo is sent to that state's service.
std::optional<int> codigoUFDaChave(const QString& chave);

} // namespace gerenciar
