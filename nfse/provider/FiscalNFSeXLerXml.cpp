#include "FiscalNFSeXLerXml.h"

#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXWebservice.h"
#include "FiscalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nfse {

TtpXML TNFSeRClass::DefinirTipoXml(const QString& aXml) {
    return RetirarPrefixosConhecidos(aXml).toLower().contains(QLatin1String("/infnfse>")) ? TtpXML::txmlNFSe
                                                                                          : TtpXML::txmlRPS;
}

QString TNFSeRClass::TratarXml(const QString& aXml) {
    QString s = TraduzirEntidadesHtml(DesescaparUmaVez(aXml));
    // A bare "&" (one that starts no reference) is the issuer's text, not markup: escaped, it
    // parses and reads back as itself.
    static const QRegularExpression solto(
        QStringLiteral("&(?!(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#x[0-9A-Fa-f]+);)"));
    s.replace(solto, QStringLiteral("&amp;"));
    return s;
}

QString TNFSeRClass::NormatizarItemListaServico(const QString& codigo) {
    const QString digitos = fiscaltext::onlyDigits(codigo);
    bool ok = false;
    qint64 n = digitos.toLongLong(&ok);
    if (!ok)
        n = 0;
    if (n < 100)
        n = n * 100 + 1;
    const QString t = QString::number(n).rightJustified(4, u'0');
    return t.left(2) + u'.' + t.mid(2, 2);
}

double TNFSeRClass::NormatizarAliquota(double aliquota) {
    return aliquota < 1 ? aliquota * 100 : aliquota;
}

QString TNFSeRClass::ObterDescricaoServico(const QString& codigo) const {
    const QString digitos = fiscaltext::onlyDigits(codigo);
    return FpProvider.ConfigGeral().TabServicosExt ? ItemListaServicoDescricaoExt(digitos)
                                                   : ItemListaServicoDescricao(digitos);
}

void TNFSeRClass::LerItensDiscriminacao() {
    const QString texto = NFSe->Servico.Discriminacao;
    FpProvider.ConfigGeral().DetalharServico = false;
    for (QChar c : {u'[', u']', u'{', u'}'})
        if (!texto.contains(c))
            return;
    FpProvider.ConfigGeral().DetalharServico = true;
    if (texto.contains(QLatin1String("\":")))
        LerItensServicoJSON(texto);
    else
        LerItensServicoTabulados(texto);
}

namespace {

double quatroCasas(const QJsonValue& v) {
    return std::round(v.toDouble() * 10000.0) / 10000.0;
}

} // namespace

void TNFSeRClass::LerItensServicoJSON(const QString& texto) {
    QJsonParseError erro{};
    const QJsonDocument doc =
        QJsonDocument::fromJson((QStringLiteral("{\"a\": ") + texto + u'}').toUtf8(), &erro);
    // A description that only looks like JSON is the issuer's free text: no items come from it.
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return;
    for (const QJsonValue& v : doc.object().value(QLatin1String("a")).toArray()) {
        const QJsonObject o = v.toObject();
        TItemServicoCollectionItem& item = NFSe->Servico.ItemServico.New();
        item.Descricao = o.value(QLatin1String("Descricao")).toString();
        item.ValorUnitario = quatroCasas(o.value(QLatin1String("ValorUnitario")));
        item.Quantidade = quatroCasas(o.value(QLatin1String("Quantidade")));
        item.ValorTotal = quatroCasas(o.value(QLatin1String("ValorTotal")));
    }
}

namespace {

// Where one field name occurs in a description, every occurrence in order, found once. Searching
// the text from the current position for each field of each item would rescan, for every item, the
// whole rest of the text whenever a field is absent: a long description would cost the square of
// its length.
class PosicoesDoCampo {
public:
    PosicoesDoCampo(const QString& texto, QLatin1String nome)
        : m_nome(nome) {
        // Stepping by one character keeps occurrences that overlap, exactly as a search from any
        // position would find them.
        for (qsizetype at = texto.indexOf(nome); at >= 0; at = texto.indexOf(nome, at + 1))
            m_posicoes.push_back(at);
    }
    QLatin1String nome() const { return m_nome; }
    // The first occurrence at or after pos, or -1.
    qsizetype aPartirDe(qsizetype pos) const {
        const auto it = std::lower_bound(m_posicoes.begin(), m_posicoes.end(), pos);
        return it == m_posicoes.end() ? -1 : *it;
    }

private:
    QLatin1String m_nome;
    std::vector<qsizetype> m_posicoes;
};

} // namespace

void lerItensTabulados(const QString& texto, TItemServicoCollection& itens) {
    const PosicoesDoCampo campoDescricao(texto, QLatin1String("Descricao"));
    const PosicoesDoCampo campoItemServico(texto, QLatin1String("ItemServico"));
    const PosicoesDoCampo campoQuantidade(texto, QLatin1String("Quantidade"));
    const PosicoesDoCampo campoValorUnitario(texto, QLatin1String("ValorUnitario"));
    const PosicoesDoCampo campoValorServico(texto, QLatin1String("ValorServico"));
    const PosicoesDoCampo campoValorBaseCalculo(texto, QLatin1String("ValorBaseCalculo"));
    const PosicoesDoCampo campoAliquota(texto, QLatin1String("Aliquota"));
    // Each field is looked for from the "]" that ended the value read before it; each value runs
    // to the next "]", so these scans never cover the same text twice.
    qsizetype pos = 0;
    auto extrair = [&texto, &pos](const PosicoesDoCampo& campo) {
        const qsizetype at = campo.aPartirDe(pos);
        if (at < 0)
            return QString();
        const qsizetype inicio = at + campo.nome().size() + 1;
        qsizetype fim = texto.indexOf(u']', inicio);
        if (fim < 0)
            fim = texto.size();
        pos = fim;
        return texto.mid(inicio, fim - inicio);
    };
    auto numero = [&extrair](const PosicoesDoCampo& campo) {
        QString v = extrair(campo);
        v.replace(u'.', u',');
        // "," is the decimal separator of these fields; a value with two separators is no number.
        if (v.count(u',') > 1)
            return 0.0;
        bool ok = false;
        const double d = QString(v).replace(u',', u'.').trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    };
    for (;;) {
        const QString descricao = extrair(campoDescricao);
        if (descricao.isEmpty())
            return;
        const QString itemServico = extrair(campoItemServico);
        const double quantidade = numero(campoQuantidade);
        const double unitario = numero(campoValorUnitario);
        const double servico = numero(campoValorServico);
        const double base = numero(campoValorBaseCalculo);
        const double aliquota = numero(campoAliquota);
        TItemServicoCollectionItem& item = itens.New();
        item.Descricao = descricao;
        item.ItemListaServico = itemServico;
        item.Quantidade = quantidade;
        item.ValorUnitario = unitario;
        item.ValorTotal = servico;
        item.ValorBCINSS = base;
        item.BaseCalculo = base;
        item.Aliquota = aliquota;
    }
}

void TNFSeRClass::LerItensServicoTabulados(const QString& texto) {
    lerItensTabulados(texto, NFSe->Servico.ItemServico);
}

void TNFSeRClass::LerCampoLink() {
    if (!NFSe->Link.isEmpty())
        return;
    const QString outras = NFSe->OutrasInformacoes;
    const QString minusculo = outras.toLower();
    qsizetype at = minusculo.indexOf(QLatin1String("http://"));
    if (at < 0)
        at = minusculo.indexOf(QLatin1String("https://"));
    QString link;
    if (at >= 0) {
        const qsizetype fim = outras.indexOf(u' ', at);
        link = fim < 0 ? outras.mid(at) : outras.mid(at, fim - at);
    } else {
        TConfigGeral& g = FpProvider.ConfigGeral();
        TLinkNFSeParam p;
        p.Ambiente = g.Ambiente == TFiscalTipoAmbiente::taProducao ? 0 : 1;
        p.ProLinkURL = FpProvider.ConfigWebServices().Producao.LinkURL;
        p.HomLinkURL = FpProvider.ConfigWebServices().Homologacao.LinkURL;
        p.xMunicipio = g.xMunicipio;
        link = NFSe->LinkNFSe(&p);
    }
    NFSe->Link = link.trimmed();
}

} // namespace nfse
