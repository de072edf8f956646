/*
 * Reads a provider's web addresses, namespaces, SOAP actions and free parameters from the
 * municipality table, an INI text with sections for municipality codes and for provider names.
 * CarregarEnderecosDaTabela drives the work: it loads the municipality's section through the small
 * Load methods, then calls them again with the provider's section where a result is empty. The
 * Load methods overwrite their targets, so the order of the two passes decides which section wins.
 * The parameter text is split into lines once, when it is set, and the key lookups search those
 * lines.
 */
#include "FiscalNFSeXConfigProvider.h"

namespace nfse {

// Turns "ItemLei116:1,2|Flag:" into the lines "ItemLei116=1,2" and "Flag=". The text itself keeps
// its colons, so AsString gives back what was written, less the outer blanks.
void TFiscalNFSeXConfigParams::SetAsString(const QString& valor) {
    if (valor == m_texto)
        return;
    m_texto = valor.trimmed();
    // A write replaces the list: a provider holds the parameters of one table value at a time.
    m_linhas.clear();
    // Splitting an empty text would leave one empty line in the list instead of none.
    if (m_texto.isEmpty())
        return;
    QString linhas = m_texto;
    linhas.replace(u':', u'=');
    m_linhas = linhas.split(u'|');
}

// The first matching line wins, with case and the blanks around the key ignored. Only the first
// "=" separates, so later ones stay in the value. Empty means either an absent key or a key
// without a value; TemChave tells the two apart.
QString TFiscalNFSeXConfigParams::ValorDe(const QString& chave) const {
    for (const QString& l : m_linhas) {
        const qsizetype igual = l.indexOf(u'=');
        if (igual >= 0 && l.left(igual).trimmed().compare(chave, Qt::CaseInsensitive) == 0)
            return l.mid(igual + 1).trimmed();
    }
    return QString();
}

bool TFiscalNFSeXConfigParams::TemChave(const QString& chave) const {
    for (const QString& l : m_linhas) {
        const qsizetype igual = l.indexOf(u'=');
        // A line without a separator counts as a key here, though ValorDe passes over it: "Flag"
        // alone is present and has no value.
        const QString k = igual >= 0 ? l.left(igual) : l;
        if (k.trimmed().compare(chave, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TConfigGeral::LoadParams(const IniFile& ini, const QString& secao) {
    Params.SetAsString(ini.ReadString(secao, QStringLiteral("Params"), QString()));
}

namespace {

// Fills the operation addresses of one environment; amb is the key prefix, so "Pro" and
// "ConsultarLote" read the key "ProConsultarLote". LinkURL, the namespaces and SoapAction are left
// alone, as they have loaders of their own.
void carregarUrls(TWebserviceInfo& w, const IniFile& ini, const QString& secao, const QString& amb) {
    const auto ler = [&](const char* op, const QString& padrao) {
        return ini.ReadString(secao, amb + QLatin1String(op), padrao);
    };
    // Must be read first, because it is the default of the other operations: a section that holds
    // only this key sends them all to the same address.
    w.Recepcionar = ler("Recepcionar", QString());
    // Has no key of its own and takes the reception address.
    w.TesteEnvio = w.Recepcionar;
    const QString& r = w.Recepcionar;
    w.ConsultarSituacao = ler("ConsultarSituacao", r);
    w.ConsultarLote = ler("ConsultarLote", r);
    w.ConsultarNFSeRps = ler("ConsultarNFSeRps", r);
    w.ConsultarNFSe = ler("ConsultarNFSe", r);
    w.CancelarNFSe = ler("CancelarNFSe", r);
    w.GerarNFSe = ler("GerarNFSe", r);
    w.RecepcionarSincrono = ler("RecepcionarSincrono", r);
    w.SubstituirNFSe = ler("SubstituirNFSe", r);
    w.AbrirSessao = ler("AbrirSessao", r);
    w.FecharSessao = ler("FecharSessao", r);
    w.GerarToken = ler("GerarToken", r);
    w.EnviarEvento = ler("EnviarEvento", r);
    w.ConsultarEvento = ler("ConsultarEvento", r);
    w.ConsultarDFe = ler("ConsultarDFe", r);
    w.ConsultarParam = ler("ConsultarParam", r);
    w.ConsultarNFSePorFaixa = ler("ConsultarNFSePorFaixa", r);
    w.ConsultarNFSeServicoPrestado = ler("ConsultarNFSeServicoPrestado", r);
    w.ConsultarNFSeServicoTomado = ler("ConsultarNFSeServicoTomado", r);
}

QString lerChave(const IniFile& ini, const QString& secao, const char* chave) {
    return ini.ReadString(secao, QLatin1String(chave), QString());
}

} // namespace

void TConfigWebServices::LoadUrlProducao(const IniFile& ini, const QString& secao) {
    carregarUrls(Producao, ini, secao, QStringLiteral("Pro"));
}
void TConfigWebServices::LoadUrlHomologacao(const IniFile& ini, const QString& secao) {
    carregarUrls(Homologacao, ini, secao, QStringLiteral("Hom"));
}
void TConfigWebServices::LoadLinkUrlProducao(const IniFile& ini, const QString& secao) {
    Producao.LinkURL = lerChave(ini, secao, "ProLinkURL");
}
void TConfigWebServices::LoadLinkUrlHomologacao(const IniFile& ini, const QString& secao) {
    Homologacao.LinkURL = lerChave(ini, secao, "HomLinkURL");
}
void TConfigWebServices::LoadNameSpaceProducao(const IniFile& ini, const QString& secao) {
    Producao.NameSpace = lerChave(ini, secao, "ProNameSpace");
}
void TConfigWebServices::LoadNameSpaceHomologacao(const IniFile& ini, const QString& secao) {
    Homologacao.NameSpace = lerChave(ini, secao, "HomNameSpace");
}
void TConfigWebServices::LoadXMLNameSpaceProducao(const IniFile& ini, const QString& secao) {
    Producao.XMLNameSpace = lerChave(ini, secao, "ProXMLNameSpace");
}
void TConfigWebServices::LoadXMLNameSpaceHomologacao(const IniFile& ini, const QString& secao) {
    Homologacao.XMLNameSpace = lerChave(ini, secao, "HomXMLNameSpace");
}
void TConfigWebServices::LoadSoapActionProducao(const IniFile& ini, const QString& secao) {
    Producao.SoapAction = lerChave(ini, secao, "ProSoapAction");
}
void TConfigWebServices::LoadSoapActionHomologacao(const IniFile& ini, const QString& secao) {
    Homologacao.SoapAction = lerChave(ini, secao, "HomSoapAction");
}

// The pointers lead into this object, so a copy of the record needs its own call. The array size
// is fixed: a new element needs the count raised here and in the header.
std::array<TDocElement*, 20> TConfigMsgDados::Elementos() {
    return {&XmlRps,
            &LoteRps,
            &LoteRpsSincrono,
            &ConsultarSituacao,
            &ConsultarLote,
            &ConsultarNFSeRps,
            &ConsultarNFSe,
            &ConsultarNFSePorFaixa,
            &ConsultarNFSeServicoPrestado,
            &ConsultarNFSeServicoTomado,
            &CancelarNFSe,
            &GerarNFSe,
            &SubstituirNFSe,
            &AbrirSessao,
            &FecharSessao,
            &GerarToken,
            &EnviarEvento,
            &ConsultarEvento,
            &ConsultarDFe,
            &ConsultarParam};
}

// The order differs from TConfigMsgDados::Elementos, so the two arrays can't be walked side by
// side: index 3 is ConsultarNFSeRps here and ConsultarSituacao there.
std::array<QString*, 20> TConfigSchemas::Nomes() {
    return {&Recepcionar,
            &ConsultarSituacao,
            &ConsultarLote,
            &ConsultarNFSeRps,
            &ConsultarNFSe,
            &ConsultarNFSePorFaixa,
            &ConsultarNFSeServicoPrestado,
            &ConsultarNFSeServicoTomado,
            &CancelarNFSe,
            &GerarNFSe,
            &RecepcionarSincrono,
            &SubstituirNFSe,
            &AbrirSessao,
            &FecharSessao,
            &Teste,
            &GerarToken,
            &EnviarEvento,
            &ConsultarEvento,
            &ConsultarDFe,
            &ConsultarParam};
}

void CarregarEnderecosDaTabela(const IniFile& tabela, int codigoMunicipio, const QString& xProvedor,
                               bool padraoNacional, TConfigWebServices& ws, TConfigGeral& geral) {
    // The first pass writes all the targets, even with empty text, so the tests below see this
    // municipality's values and not those of an earlier call.
    const QString c = QString::number(codigoMunicipio);
    ws.LoadUrlProducao(tabela, c);
    ws.LoadUrlHomologacao(tabela, c);
    ws.LoadLinkUrlProducao(tabela, c);
    ws.LoadLinkUrlHomologacao(tabela, c);
    ws.LoadXMLNameSpaceProducao(tabela, c);
    ws.LoadXMLNameSpaceHomologacao(tabela, c);
    ws.LoadNameSpaceProducao(tabela, c);
    ws.LoadNameSpaceHomologacao(tabela, c);
    ws.LoadSoapActionProducao(tabela, c);
    ws.LoadSoapActionHomologacao(tabela, c);
    geral.LoadParams(tabela, c);

    const QString& p = xProvedor;
    // Recepcionar decides for the whole group of operation addresses, since the others default to
    // it. When it is empty, or under the national layout, the provider's section replaces the
    // entire group. Production and homologation are decided separately, so one may come from the
    // municipality and the other from the provider.
    if (ws.Producao.Recepcionar.isEmpty() || padraoNacional)
        ws.LoadUrlProducao(tabela, p);
    if (ws.Homologacao.Recepcionar.isEmpty() || padraoNacional)
        ws.LoadUrlHomologacao(tabela, p);
    // From here on the fallback goes value by value, and the national layout does not force it: a
    // value from the municipality stays.
    if (ws.Producao.LinkURL.isEmpty())
        ws.LoadLinkUrlProducao(tabela, p);
    if (ws.Homologacao.LinkURL.isEmpty())
        ws.LoadLinkUrlHomologacao(tabela, p);
    if (ws.Producao.XMLNameSpace.isEmpty())
        ws.LoadXMLNameSpaceProducao(tabela, p);
    if (ws.Homologacao.XMLNameSpace.isEmpty())
        ws.LoadXMLNameSpaceHomologacao(tabela, p);
    if (ws.Producao.NameSpace.isEmpty())
        ws.LoadNameSpaceProducao(tabela, p);
    if (ws.Homologacao.NameSpace.isEmpty())
        ws.LoadNameSpaceHomologacao(tabela, p);
    if (ws.Producao.SoapAction.isEmpty())
        ws.LoadSoapActionProducao(tabela, p);
    if (ws.Homologacao.SoapAction.isEmpty())
        ws.LoadSoapActionHomologacao(tabela, p);
    // The parameters are taken as a whole: one key in the municipality's text is enough to keep
    // out the provider's text, and the two are not merged.
    if (geral.Params.AsString().isEmpty())
        geral.LoadParams(tabela, p);
}

} // namespace nfse
