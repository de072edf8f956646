/*
 * Returns a note to its starting state and builds its public address from a template. LinkNFSe
 * fills the empty parameters it can take from the note, picks the production or homologation
 * template and swaps its %...% markers for those values, with the issue date last because its
 * marker carries a format of its own. The parameters are thus both input and output; LerCampoLink
 * passes a new set on each call, so nothing carries over from one note to the next.
 */
#include "FiscalNFSeXClass.h"

namespace nfse {

namespace {

// Keeps ASCII letters and digits alone. Punctuation, spaces and accented letters are dropped, not
// replaced: "AB12-CD" gives "AB12CD" and "São José" gives "SoJos".
QString soAlfanumericos(const QString& texto) {
    QString r;
    for (QChar c : texto)
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            r += c;
    return r;
}

// The runtime's date formatting letters, in either case: d, m, y, h, n and s (m after h is minutes).
QString formatarData(const QDate& data, const QString& padrao) {
    // A null date gives empty text, so the date marker vanishes from the address.
    if (!data.isValid())
        return QString();
    QString r;
    // Lets m mean month or minutes by the letters before it: in "dd/mm/yyyy hh:mm" the first mm is
    // the month and the second gives 00.
    bool depoisDeHora = false;
    for (qsizetype i = 0; i < padrao.size();) {
        const QChar c = padrao.at(i).toLower();
        qsizetype n = 1;
        while (i + n < padrao.size() && padrao.at(i + n).toLower() == c)
            ++n;
        const auto num = [&](int v, int largura) {
            return QStringLiteral("%1").arg(v, largura, 10, QLatin1Char('0'));
        };
        if (c == u'd') {
            r += n >= 2 ? num(data.day(), 2) : QString::number(data.day());
        } else if (c == u'm' && !depoisDeHora) {
            r += n >= 2 ? num(data.month(), 2) : QString::number(data.month());
        } else if (c == u'y') {
            // One or two letters give the last two digits of the year, three or more give four:
            // 2024 becomes 24 for "yy" and 2024 for "yyyy".
            r += n <= 2 ? num(data.year() % 100, 2) : num(data.year(), 4);
        } else if (c == u'h' || c == u'n' || c == u's' || c == u'm') {
            // Only the date part is formatted: every clock field is midnight.
            r += n >= 2 ? QStringLiteral("00") : QStringLiteral("0");
        } else {
            // Copied from the pattern itself, not from the lowered c, so other letters keep their
            // case.
            r += padrao.mid(i, n);
        }
        // Separators leave the flag alone; otherwise the colon in "hh:mm" would turn the minutes
        // back into a month.
        if (c.isLetter())
            depoisDeHora = c == u'h';
        i += n;
    }
    return r;
}

} // namespace

// The constructor runs this after the member initialisers, so a new default for a field listed
// here must be set in both places to take effect.
void TNFSe::Clear() {
    NomeArq.clear();
    IdentificacaoRps.Tipo = TTipoRPS::trRPS;
    DataEmissao = QDateTime();
    NaturezaOperacao = TnfseNaturezaOperacao::no1;
    RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retNenhum;
    OptanteSimplesNacional = TnfseSimNao::snNao;
    OptanteMEISimei = TnfseSimNao::snNao;
    IncentivadorCultural = TnfseSimNao::snNao;
    StatusRps = TStatusRPS::srNormal;
    RpsSubstituido.Numero.clear();
    RpsSubstituido.Serie.clear();
    RpsSubstituido.Tipo = TTipoRPS::trRPS;
    SituacaoNfse = TStatusNFSe::snNormal;
    NfseCancelamento.DataHora = QDateTime();
    NfseSubstituidora.clear();
    Numero.clear();
    CodigoVerificacao.clear();
    Competencia = QDateTime();
    NfseSubstituida.clear();
    OutrasInformacoes.clear();
    InformacoesComplementares.clear();
    ValorCredito = 0;
    TipoEmissao = TTipoEmissao::teNormalNFSe;
    EmpreitadaGlobal = TEmpreitadaGlobal::EgOutros;
    ModeloNFSe.clear();
    Canhoto = TnfseCanhoto::tcNenhum;
    LogradouLocalPrestacaoServico = TLogradouroLocalPrestacaoServico::llpTomador;
    // Emptying a list frees its items, so references obtained earlier from New or Items must not
    // be used afterwards.
    Servico.ItemServico.Clear();
    Servico.Deducao.Clear();
    CondicaoPagamento.Parcelas.Clear();
    Quartos.Clear();
    email.Clear();
    Despesa.Clear();
    Genericos.Clear();
    verAplic.clear();
    OptanteSN = TOptanteSN::osnNaoOptante;
    RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
}

QString TNFSe::LinkNFSe(TLinkNFSeParam* p) const {
    if (!p)
        return QString();
    // A value supplied by the caller wins over the note's. What is filled here stays in p, so
    // reusing p for a second note would show the first note's data.
    if (p->CodVerificacao.isEmpty())
        p->CodVerificacao = CodigoVerificacao;
    if (p->NumNFSe.isEmpty())
        p->NumNFSe = Numero;
    if (p->ChaveAcesso.isEmpty())
        p->ChaveAcesso = ChaveAcesso;
    // The text has no thousands separator and no padding zeros: 1234.5 becomes "1234,5" and 100
    // becomes "100".
    if (p->ValorServico.isEmpty()) {
        // Always a decimal comma, as the municipal pages read it, whatever the user's settings.
        p->ValorServico = QString::number(Servico.Valores.ValorLiquidoNfse, 'g', 15).replace(u'.', u',');
    }
    if (p->CNPJ.isEmpty())
        p->CNPJ = Prestador.IdentificacaoPrestador.CpfCnpj;
    if (p->InscMun.isEmpty())
        p->InscMun = Prestador.IdentificacaoPrestador.InscricaoMunicipal;

    QString r = p->Ambiente == 0 ? p->ProLinkURL : p->HomLinkURL;
    // The closing % belongs to the marker and keeps %CodVerif% from matching the start of
    // %CodVerifSoAlfanum%. A marker absent from the template changes nothing.
    r.replace(QStringLiteral("%CodVerif%"), p->CodVerificacao);
    r.replace(QStringLiteral("%CodVerifSoAlfanum%"), soAlfanumericos(p->CodVerificacao));
    r.replace(QStringLiteral("%NumeroNFSe%"), p->NumNFSe);
    r.replace(QStringLiteral("%ChaveAcesso%"), p->ChaveAcesso);
    r.replace(QStringLiteral("%ValorServico%"), p->ValorServico);
    r.replace(QStringLiteral("%Cnpj%"), p->CNPJ);
    r.replace(QStringLiteral("%InscMunic%"), p->InscMun);
    r.replace(QStringLiteral("%xMunicipio%"), soAlfanumericos(p->xMunicipio).toLower());

    const QString abertura = QStringLiteral("%DataEmissao:");
    const qsizetype inicio = r.indexOf(abertura);
    if (inicio >= 0) {
        // The search starts after the colon, so it finds the closing %, not the opening one.
        // Without a closing % the text stays as it is.
        const qsizetype fim = r.indexOf(u'%', inicio + abertura.size());
        if (fim >= 0) {
            QString padrao = r.mid(inicio + abertura.size(), fim - inicio - abertura.size());
            // Built before the default format is filled in, since it must match the template's
            // text: for "%DataEmissao:%" the marker has no format, yet the date comes out as
            // DD/MM/YYYY.
            const QString marcador = abertura + padrao + u'%';
            if (padrao.isEmpty())
                padrao = QStringLiteral("DD/MM/YYYY");
            // For 5 March 2024, "%DataEmissao:yyyymmdd%" becomes "20240305".
            r.replace(marcador, formatarData(DataEmissao.date(), padrao));
        }
    }
    return r;
}

} // namespace nfse
