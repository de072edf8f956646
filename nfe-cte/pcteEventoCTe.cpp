/*
 * Works out the parts of a CT-e event that are not plain stored fields: its receiving body,
 * description, six-digit code and the fixed conditions of use of a correction letter. The
 * receiving body comes from the caller's value or from the access key, so tpEvento and chCTe must
 * be filled in before cOrgao is asked. The getters compute from the current fields on each call
 * and cache nothing.
 */
#include "pcteEventoCTe.h"

namespace cte {

namespace {

// A key that is empty or does not start with a number gives 0, which cOrgao takes as no known
// state.
int ufDaChave(const QString& chave) {
    bool ok = false;
    const int uf = chave.left(2).toInt(&ok);
    return ok ? uf : 0;
}

} // namespace

// xCondUso stays empty until this is called, so the call is needed even though its argument is
// ignored.
void TDetEvento::SetxCondUso(const QString&) {
    m_xCondUso = QStringLiteral(
        "A Carta de Correcao e disciplinada pelo Art. 58-B do CONVENIO/SINIEF 06/89: Fica permitida a "
        "utilizacao de carta de correcao, para regularizacao de erro ocorrido na emissao de documentos "
        "fiscais relativos a prestacao de servico de transporte, desde que o erro nao esteja relacionado "
        "com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
        "diferenca de preco, quantidade, valor da prestacao;II - a correcao de dados cadastrais que "
        "implique mudanca do emitente, tomador, remetente ou do destinatario;III - a data de emissao ou "
        "de saida.");
}

int TInfEvento::cOrgao() const {
    // An EPEC ignores the body given to SetcOrgao. A key starting with 31 gives 35 and one
    // starting with 35 gives 43; a code outside both lists gives 0.
    if (tpEvento == TpcnTpEvento::teEPEC) {
        // EPEC goes to the authority that stands in for the issuer's state.
        switch (ufDaChave(chCTe)) {
        case 0:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 27:
        case 28:
        case 29:
        case 31:
        case 32:
        case 33:
        case 41:
        case 42:
        case 43:
        case 52:
        case 53:
            return 35;
        case 26:
        case 35:
        case 50:
        case 51:
            return 43;
        default:
            return 0;
        }
    }
    // 0 stands for unset, so SetcOrgao(0) goes back to the state in the key.
    return m_cOrgao != 0 ? m_cOrgao : ufDaChave(chCTe);
}

QString TInfEvento::DescEvento() const {
    using E = TpcnTpEvento;
    switch (tpEvento) {
    case E::teCCe:
        return QStringLiteral("Carta de Correcao");
    case E::teCancelamento:
        return QStringLiteral("Cancelamento");
    case E::teEPEC:
        return QStringLiteral("EPEC");
    case E::teMultiModal:
        return QStringLiteral("Registro Multimodal");
    case E::teGTV:
        return QStringLiteral("Informacoes da GTV");
    case E::teComprEntrega:
        return QStringLiteral("Comprovante de Entrega do CT-e");
    case E::teCancComprEntrega:
        return QStringLiteral("Cancelamento do Comprovante de Entrega do CT-e");
    case E::tePrestDesacordo:
        return QStringLiteral("Prestacao do Servico em Desacordo");
    case E::teCancPrestDesacordo:
        return QStringLiteral("Cancelamento Prestacao do Servico em Desacordo");
    case E::teInsucessoEntregaCTe:
        return QStringLiteral("Insucesso na Entrega do CT-e");
    case E::teCancInsucessoEntregaCTe:
        return QStringLiteral("Cancelamento do Insucesso de Entrega do CT-e");
    default:
        return QString();
    }
}

QString TInfEvento::TipoEvento() const {
    const QString codigo = TipoEventoParaTexto(tpEvento);
    // A converter text that is not exactly six characters long is treated as no code.
    return codigo.size() == 6 ? codigo : QString();
}

} // namespace cte
