#include "FiscalNFSeXLerXml.h"

#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXWebservice.h"
#include "FiscalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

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

void TNFSeRClass::LerItensServicoTabulados(const QString& texto) {
    qsizetype pos = 0;
    auto extrair = [&texto, &pos](const QString& campo) {
        const qsizetype at = texto.indexOf(campo, pos);
        if (at < 0)
            return QString();
        const qsizetype inicio = at + campo.size() + 1;
        qsizetype fim = texto.indexOf(u']', inicio);
        if (fim < 0)
            fim = texto.size();
        pos = fim;
        return texto.mid(inicio, fim - inicio);
    };
    auto numero = [&extrair](const char* campo) {
        QString v = extrair(QLatin1String(campo));
        v.replace(u'.', u',');
        // "," is the decimal separator of these fields; a value with two separators is no number.
        if (v.count(u',') > 1)
            return 0.0;
        bool ok = false;
        const double d = QString(v).replace(u',', u'.').trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    };
    for (;;) {
        const QString descricao = extrair(QStringLiteral("Descricao"));
        if (descricao.isEmpty())
            return;
        const QString itemServico = extrair(QStringLiteral("ItemServico"));
        const double quantidade = numero("Quantidade");
        const double unitario = numero("ValorUnitario");
        const double servico = numero("ValorServico");
        const double base = numero("ValorBaseCalculo");
        const double aliquota = numero("Aliquota");
        TItemServicoCollectionItem& item = NFSe->Servico.ItemServico.New();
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
