/*
 * Holds the fixed data and the decisions behind a manifestation: the settings of each operation,
 * the refusal of a selection, the lookup of an event already recorded and the reading of the
 * service's answer. Apart from constant statics built on first use it keeps no state, so each
 * result depends on the arguments alone and the functions need no order of calls. The operation's
 * entry ties them together: its NF-e flag steers the refusal, and its event code has the six-digit
 * form that the lookup statement demands. Unusable input ends in an empty text, an empty optional
 * or Desfecho::Nenhum, except a malformed event code, which throws.
 */
#include "Manifestacao.h"

#include "Exception.h"
#include "SqlText.h"
#include "pcnConversao.h"

#include <QRegularExpression>

namespace gerenciar {

// Returns a reference to a function-local static, so it stays valid after the call and nothing is
// copied.
const DadosOperacao& dadosOperacao(TOperacao op) {
    // The entries are filled by position, in the field order of DadosOperacao; a field inserted in
    // the middle of that struct shifts every value after it. The limit is also written out inside
    // its notice (35 here, 20 in the others), so both must change together.
    static const DadosOperacao confirmacao{
        true,
        QStringLiteral("210200"),
        35,
        false,
        QStringLiteral("Confirmando Operação"),
        QStringLiteral("CONFIRMAÇÃO NF-E"),
        184,
        QStringLiteral("Selecione apenas 35 notas por vez, para serem manifestadas! "),
        QStringLiteral("Existem nota(s) selecionada(s) que já foram confirmadas! Essa(s) nota(s) serão "
                       "descartada(s)! "),
        QStringLiteral("Operação cancelada! Todas as notas selecionadas já foram confirmadas! "),
        false};
    static const DadosOperacao desconhecimento{
        true,
        QStringLiteral("210220"),
        20,
        true,
        QStringLiteral("Desconhecimento da Operação"),
        QStringLiteral("DESCONHECIMENTO OPERAÇÃO"),
        186,
        QStringLiteral("Selecione apenas 20 notas por vez, para serem manifestadas! "),
        QStringLiteral("Existem nota(s) selecionada(s) que já foram manifestadas como desconhecimento da "
                       "operação! Essa(s) nota(s) serão descartada(s)! "),
        QStringLiteral("Operação cancelada! Todas as notas selecionadas já foram manifestadas como "
                       "desconhecimento da operação! "),
        false};
    // The one entry whose notices go to information boxes; its two notices about notes already
    // manifested break their line with \r.
    static const DadosOperacao naoRealizada{
        true,
        QStringLiteral("210240"),
        20,
        true,
        QStringLiteral("Operação não realizada."),
        QStringLiteral("OPERAÇÃO NÃO REALIZADA"),
        187,
        QStringLiteral("Selecione apenas 20 notas por vez, para serem manifestadas."),
        QStringLiteral("Existem nota(s) selecionada(s) que já foram manifestadas, como operação não "
                       "realizada!\rEssa(s) nota(s) serão descartada(s)."),
        QStringLiteral("Operação cancelada!\rTodas as notas selecionadas, já foram manifestadas como "
                       "operação não realizada!"),
        true};
    // Its event code has six digits too, so it passes the format check of sqlEventoDoDocumento
    // like the others.
    static const DadosOperacao confirmacaoCTe{
        false,
        QStringLiteral("999999"),
        20,
        false,
        QStringLiteral("Confirmação do CT-e."),
        QStringLiteral("CONFIRMAÇÃO CT-E"),
        226,
        QStringLiteral("Selecione apenas 20 Conhecimentos por vez, para serem manifestadas! "),
        QStringLiteral("Existem conhecimento(s) selecionado(s) que já foram confirmado(s)! Esse(s) "
                       "conhecimentos(s) serão descartado(s)! "),
        QStringLiteral("Operação cancelada! Todas os conhecimentos selecionados já foram confirmados! "),
        false};
    static const DadosOperacao desacordo{
        false,
        QStringLiteral("610110"),
        20,
        true,
        QStringLiteral("Desacordo de Serviço."),
        QStringLiteral("DESACORDO CT-E"),
        210,
        QStringLiteral("Selecione apenas 20 Conhecimentos por vez, para serem manifestadas! "),
        QStringLiteral("Existem conhecimento(s) selecionado(s) que já tenham evento de desacordo! Esse(s) "
                       "conhecimentos(s) serão descartado(s)! "),
        QStringLiteral("Operação cancelada! Todas os conhecimentos selecionados já houve desacordo! "),
        false};
    // No default label, so a compiler can warn when a new operation has no case. The last
    // operation leaves through the return after the switch, which gives every path a value.
    switch (op) {
    case TOperacao::opConfirmacao:
        return confirmacao;
    case TOperacao::opDesconhecimento:
        return desconhecimento;
    case TOperacao::opOperacaoNaoRealizada:
        return naoRealizada;
    case TOperacao::opConfirmacaoCTe:
        return confirmacaoCTe;
    case TOperacao::opDesacordo:
        break;
    }
    return desacordo;
}

QString recusaDaSelecao(TOperacao op, const QList<DocumentoSelecionado>& selecionados) {
    const bool nfe = dadosOperacao(op).nfe;
    // The firm's own CT-e confirmation is only a record on the server; it refuses nothing.
    if (op == TOperacao::opConfirmacaoCTe)
        return {};
    // The whole list is searched for a cancelled document before the Vesk state is looked at. With
    // a processed note first and a cancelled one second, the notice is therefore the one about
    // cancellation.
    for (const auto& d : selecionados)
        if (d.situacao == QLatin1String("C"))
            return nfe ? QStringLiteral("NF-e com situação cancelada. Não é permitido a alteração da mesma! ")
                       : QStringLiteral(
                             "CT-e com situação cancelada. Não é permitido a alteração da mesma! ");
    // Only NF-e are held back by the Vesk state; for a desacordo a cancelled situation is the sole
    // ground of refusal.
    if (nfe)
        for (const auto& d : selecionados)
            if (d.situacaoVesk == QLatin1String("C"))
                return QStringLiteral("NF-e já processada na Vesk. Nâo é permitido a alteração da mesma! ");
    // An empty selection also ends here, with the empty text that means nothing was refused.
    return {};
}

// The code is checked before any text is built, so a malformed one throws and yields no statement.
// A row comes back only when the note has an event whose type carries this code.
QString sqlEventoDoDocumento(const QString& codigoEvento, qint64 nfeId) {
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{6}$"));
    if (!digitos.match(codigoEvento).hasMatch())
        throw Exception(QStringLiteral("Código de evento inválido: ") + codigoEvento);
    return QStringLiteral(
               "SELECT E.NFE_EVENTOS_ID, T.TPE_CODIGO FROM dbo.NFE_EVENTOS E INNER JOIN "
               "dbo.TIPO_EVENTOS T ON(T.TPE_ID = E.NFE_EVENTOS_FK_TP_EVENTO) WHERE T.TPE_CODIGO = ") +
           SqlText::QuotedStr(codigoEvento) + QStringLiteral(" AND E.NFE_EVENTOS_FK_NFE = ") +
           SqlText::Id(nfeId);
}

// Blanks at the ends do not count, those between words do, and exactly 15 characters are enough.
bool justificativaAceita(const QString& texto) {
    return texto.trimmed().size() >= minimoJustificativa;
}

QString avisoJustificativaCurta() {
    return QStringLiteral("Informe uma justificativa maior que 15 caracteres! ");
}

// Registered codes are tested first, then the refused range with both ends included: 135 gives
// Registrado, 489 and 658 give Rejeitado, 656 and 100 give Nenhum. Code 631 lies inside the range,
// so an event already registered comes out as Rejeitado here as well.
Desfecho desfechoNFe(int cStat) {
    if (cStat == 128 || cStat == 135 || cStat == 136)
        return Desfecho::Registrado;
    // 656 is the service's temporary block: the note stays waiting, to be sent again later.
    if (cStat >= 489 && cStat <= 658 && cStat != 656)
        return Desfecho::Rejeitado;
    return Desfecho::Nenhum;
}

Desfecho desfechoDesacordo(int cStat) {
    if (cStat == 128 || cStat == 135 || cStat == 136)
        return Desfecho::Registrado;
    // Unlike desfechoNFe, this range has no exception: 656 counts as Rejeitado for a desacordo.
    if (cStat >= 489 && cStat <= 658)
        return Desfecho::Rejeitado;
    return Desfecho::Nenhum;
}

std::optional<QDate> dataRegistroEvento(const QString& xMotivo) {
    static const QString marca = QStringLiteral("dhregevento:");
    const qsizetype i = xMotivo.indexOf(marca, 0, Qt::CaseInsensitive);
    if (i < 0)
        return std::nullopt;
    // Takes just the ten characters after the mark: from "dhRegEvento:2024-03-05T10:20:00" it
    // keeps "2024-03-05". A text that ends sooner gives fewer characters and fails the pattern
    // below.
    const QString texto = xMotivo.mid(i + marca.size(), 10);
    static const QRegularExpression formato(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!formato.match(texto).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; a day such as 2023-02-30 passes it and is turned away by
    // isValid.
    const QDate data = QDate::fromString(texto, QStringLiteral("yyyy-MM-dd"));
    if (!data.isValid())
        return std::nullopt;
    return data;
}

std::optional<int> codigoUFDaChave(const QString& chave) {
    static const QRegularExpression inicio(QStringLiteral("^[0-9]{2}"));
    if (!inicio.match(chave).hasMatch())
        return std::nullopt;
    // The pattern has ensured two leading digits, so toInt cannot fail. A number for which
    // CUFParaSigla gives no abbreviation is no state code.
    const int codigo = chave.left(2).toInt();
    if (CUFParaSigla(codigo).isEmpty())
        return std::nullopt;
    return codigo;
}

} // namespace gerenciar
