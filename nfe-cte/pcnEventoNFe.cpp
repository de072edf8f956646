/*
 * Supplies the values of an NF-e event that are derived rather than stored: the receiving body,
 * the description and the six-digit code, plus the default conditions of use. The writer of the
 * lot asks for them while it builds each event, so they follow the current key and type.
 */
#include "pcnEventoNFe.h"

#include "pcnAuxiliar.h"

namespace nfe {

// The field stays empty until this is called; it is the call with an empty value that brings in
// the fixed text.
void TDetEvento::SetxCondUso(const QString& value) {
    m_xCondUso =
        value.isEmpty()
            ? QStringLiteral(
                  "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, "
                  "de 15 de dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido "
                  "na emissao de documento fiscal, desde que o erro nao esteja relacionado com: I - as "
                  "variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
                  "diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao "
                  "de dados cadastrais que implique mudanca do remetente ou do destinatario; III - a "
                  "data de emissao ou de saida.")
            : value;
}

int TInfEvento::cOrgao() const {
    if (m_cOrgao != 0)
        return m_cOrgao;
    bool ok = false;
    // A key starting with 35 gives 35; an empty key or one that starts with letters fails the
    // conversion and gives 0.
    const int uf = chNFe.left(2).toInt(&ok);
    return ok ? uf : 0;
}

QString TInfEvento::DescEvento() const {
    using E = TpcnTpEvento;
    switch (tpEvento) {
    case E::teCCe:
        return QStringLiteral("Carta de Correcao");
    case E::teCancelamento:
        return QStringLiteral("Cancelamento");
    case E::teManifDestConfirmacao:
        return QStringLiteral("Confirmacao da Operacao");
    case E::teManifDestCiencia:
        return QStringLiteral("Ciencia da Operacao");
    case E::teManifDestDesconhecimento:
        return QStringLiteral("Desconhecimento da Operacao");
    case E::teManifDestOperNaoRealizada:
        return QStringLiteral("Operacao nao Realizada");
    case E::teEPECNFe:
        return QStringLiteral("EPEC");
    default:
        // The writer passes this empty text on as descEvento, whose minimum length is 4.
        return QString();
    }
}

QString TInfEvento::TipoEvento() const {
    const QString codigo = TipoEventoParaTexto(tpEvento);
    // Any text that is not six characters long counts as no code, which also shortens the
    // identifier built from it.
    return codigo.size() == 6 ? codigo : QString();
}

bool ManifestacaoDoDestinatario(TpcnTpEvento tipo) {
    using E = TpcnTpEvento;
    return tipo == E::teManifDestConfirmacao || tipo == E::teManifDestCiencia ||
           tipo == E::teManifDestDesconhecimento || tipo == E::teManifDestOperNaoRealizada;
}

} // namespace nfe
