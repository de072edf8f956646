/*
 * Fills the model behind NFSe from a note or an RPS in which the service declaration is a block of
 * its own. A note is read in two layers: LerInfNfse takes the issued totals and whatever stands
 * directly under InfNfse, then LerDeclaracaoPrestacaoServico adds the declaration; an RPS starts
 * at the second layer. The layers share Servico.Valores and ValoresNfse, where a zero or stNenhum
 * means "not given yet", so the totals must be read before the declaration. CalcularValores then
 * derives the withheld ISS and the net value. Cancellation follows the declaration, because it
 * also looks at the RPS status.
 */
#include "FiscalNFSeXLerXml_ABRASFv2.h"

#include "Exception.h"
#include "FiscalDFeUtil.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalText.h"

namespace nfse {

namespace {

using T = TFiscalTipoCampo;

// Parsing undoes one level of escaping; this undoes a second, so a name left as "A &amp; B" is
// stored as "A & B".
QString semAmp(QString s) {
    return s.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Gives 0 for a text that is not wholly a number, which the municipality lookups below then
// receive as the code.
int codigoInteiro(const QString& s) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Passes pai on without a null test, as inteiro does, whereas texto and filho accept a null node.
// Callers must have checked the node first.
double decimal(const TFiscalXmlNode& pai, const char* nome, T tipo = T::tcDe2) {
    return ObterConteudo(TFiscalXmlDocument::Filho(pai, QLatin1String(nome)), tipo).toDouble();
}

int inteiro(const TFiscalXmlNode& pai, const char* nome) {
    return ObterConteudo(TFiscalXmlDocument::Filho(pai, QLatin1String(nome)), T::tcInt).toInt();
}

// A null pai gives an empty text, so a chain such as texto(filho(s, ...), ...) needs no test in
// between.
QString texto(const TFiscalXmlNode& pai, const char* nome) {
    return pai ? LerConteudoElemento(TFiscalXmlDocument::Filho(pai, QLatin1String(nome))) : QString();
}

TFiscalXmlNode filho(const TFiscalXmlNode& pai, const char* nome) {
    return pai ? TFiscalXmlDocument::Filho(pai, QLatin1String(nome)) : TFiscalXmlNode();
}

// The alternative is used when the first element is absent; one that is present but empty still
// wins.
TFiscalXmlNode filhoOu(const TFiscalXmlNode& pai, const char* nome, const char* alternativa) {
    const TFiscalXmlNode n = filho(pai, nome);
    return n ? n : filho(pai, alternativa);
}

// Steps into an optional wrapper: when the named child is missing, pai itself is returned, so the
// same code reads a layout with the wrapper and one without it.
TFiscalXmlNode filhoOuEle(const TFiscalXmlNode& pai, const char* nome) {
    const TFiscalXmlNode n = filho(pai, nome);
    return n ? n : pai;
}

// The CPF, else the CNPJ, of the CpfCnpj child; empty without one.
QString cpfCnpjDe(const TFiscalXmlNode& pai) {
    const TFiscalXmlNode c = filho(pai, "CpfCnpj");
    // The number is returned as written, with any punctuation; this reader does not pass it
    // through NormalizarCpfCnpj.
    if (!c)
        return QString();
    QString v = texto(c, "Cpf");
    if (v.isEmpty())
        v = texto(c, "Cnpj");
    return v;
}

} // namespace

bool TNFSeR_ABRASFv2::LerXml() {
    if (Arquivo.isEmpty())
        throw Exception(QStringLiteral("Arquivo xml não carregado."));
    // Replaces the caller's text before anything looks at it, so type detection and parsing agree
    // on the content.
    Arquivo = TratarXml(Arquivo);
    tpXML = DefinirTipoXml(Arquivo);
    if (!Document)
        Document = std::make_unique<TFiscalXmlDocument>();
    // A reading that ended in an exception leaves its document behind, and this empties it before
    // the new load.
    Document->Clear();
    Document->LoadFromXml(Arquivo);
    const TFiscalXmlNode raiz = Document->Root();
    if (!raiz)
        throw Exception(QStringLiteral("Arquivo xml vazio."));
    // Everything that can reject the text as a document is above this line, so a rejected text
    // leaves the earlier model intact. NFSe must be set before LerXml is called.
    NFSe->Clear();
    const bool ok = tpXML == TtpXML::txmlNFSe ? LerXmlNfse(raiz) : LerXmlRps(raiz);
    Document.reset();
    return ok;
}

// Date directly under Confirmacao. It is a separate virtual from LerDataHoraInfConfirmacao,
// although both read DataHora, so that a derived reader can change one place without the other.
QDateTime TNFSeR_ABRASFv2::LerDataHoraConfirmacao(const TFiscalXmlNode& no) {
    return ObterConteudo(filho(no, "DataHora"), T::tcDatHor).toDateTime();
}

QDateTime TNFSeR_ABRASFv2::LerDataHoraInfConfirmacao(const TFiscalXmlNode& no) {
    return ObterConteudo(filho(no, "DataHora"), T::tcDatHor).toDateTime();
}

QDateTime TNFSeR_ABRASFv2::LerDataEmissao(const TFiscalXmlNode& no) {
    return ObterConteudo(filho(no, "DataEmissao"), T::tcDatHor).toDateTime();
}

// The element has the same name as the note's issue date, so the node passed in decides which date
// is read: it must be the RPS block, not InfNfse.
QDateTime TNFSeR_ABRASFv2::LerDataEmissaoRps(const TFiscalXmlNode& no) {
    return ObterConteudo(filho(no, "DataEmissao"), T::tcDatHor).toDateTime();
}

QDateTime TNFSeR_ABRASFv2::LerCompetencia(const TFiscalXmlNode& no) {
    return ObterConteudo(filho(no, "Competencia"), T::tcDat).toDateTime();
}

bool TNFSeR_ABRASFv2::LerXmlNfse(const TFiscalXmlNode& raiz) {
    if (!raiz)
        return true;
    // Accepts a root that contains the Nfse as well as one that is the Nfse.
    const TFiscalXmlNode nfse = filhoOuEle(raiz, "Nfse");
    if (const TFiscalXmlNode inf = filho(nfse, "InfNfse"))
        LerInfNfse(inf);
    // Has to run after LerInfNfse: it tests StatusRps, which the declaration inside InfNfse sets.
    LerCancelamento(raiz);
    LerSubstituicao(raiz);
    LerCampoLink();
    return true;
}

void TNFSeR_ABRASFv2::LerInfNfse(const TFiscalXmlNode& inf) {
    TNFSe& n = *NFSe;
    bool ok = false;
    // The name of the identifying attribute is a provider setting, not fixed by the layout.
    n.InfID.ID = AttributeContent(inf, FpProvider.ConfigGeral().Identificador);
    n.Numero = texto(inf, "Numero");
    n.CodigoVerificacao = texto(inf, "CodigoVerificacao");
    n.DataEmissao = LerDataEmissao(inf);
    n.NfseSubstituida = texto(inf, "NfseSubstituida");
    n.OutrasInformacoes = texto(inf, "OutrasInformacoes");
    n.InformacoesComplementares = texto(inf, "InformacoesComplementares");
    n.Link = texto(inf, "UrlNfse");
    n.Competencia = LerCompetencia(inf);
    // Read this early so that a value on the note itself has priority: LerValores and LerServico
    // look for IssRetido further down only while it is stNenhum.
    n.Servico.Valores.IssRetido = FpProvider.StrToSituacaoTributaria(ok, texto(inf, "IssRetido"));
    if (n.Link.isEmpty())
        n.Link = texto(inf, "LinkNota");
    n.Link = semAmp(n.Link);
    // Must come before LerServico and the declaration, since LerValores keeps the non-zero amounts
    // it finds and reads just the missing ones.
    if (const TFiscalXmlNode v = filho(inf, "ValoresNfse"))
        LerValoresNfse(v);
    // The name contains an accented letter. The helpers above wrap names in QLatin1String, which
    // would take the two UTF-8 bytes of that letter for two characters and never match, hence the
    // QStringLiteral.
    n.DescricaoCodigoTributacaoMunicipio = LerConteudoElemento(
        TFiscalXmlDocument::Filho(inf, QStringLiteral("DescricaoCodigoTributacaoMunicípio")));
    n.ValorCredito = decimal(inf, "ValorCredito");
    // These three calls cover notes that have the blocks directly under InfNfse. Each returns
    // without touching the model when its element is missing, and the declaration is tried later.
    LerIdentificacaoRps(inf, n.IdentificacaoRps);
    LerServico(inf);
    LerTomador(inf);
    if (const TFiscalXmlNode p = filhoOu(inf, "PrestadorServico", "Prestador"))
        LerPrestador(p);
    // Some notes place the address beside the provider instead of inside it. Being read second, it
    // replaces an address found by LerPrestador.
    LerEnderecoPrestador(inf, QStringLiteral("EnderecoPrestadorServico"));
    if (const TFiscalXmlNode o = filho(inf, "OrgaoGerador")) {
        n.OrgaoGerador.CodigoMunicipio = texto(o, "CodigoMunicipio");
        n.OrgaoGerador.Uf = texto(o, "Uf");
    }
    // Without a declaration element, an Rps directly under InfNfse is read as if it were one.
    if (const TFiscalXmlNode d = filhoOu(inf, "DeclaracaoPrestacaoServico", "Rps"))
        LerDeclaracaoPrestacaoServico(d);
    n.ChaveAcesso = texto(inf, "ChaveAcesso");
    // Last resort, after both places for IdentificacaoRps have been tried.
    if (n.IdentificacaoRps.Numero.isEmpty())
        n.IdentificacaoRps.Numero = texto(inf, "NumeroRps");
}

void TNFSeR_ABRASFv2::LerValoresNfse(const TFiscalXmlNode& no) {
    TValoresNfse& vn = NFSe->ValoresNfse;
    TValores& v = NFSe->Servico.Valores;
    vn.BaseCalculo = decimal(no, "BaseCalculo");
    // Normalised before it is copied to Servico.Valores below, so both hold the same percentage.
    vn.Aliquota = NormatizarAliquota(decimal(no, "Aliquota", T::tcDe4));
    vn.ValorIss = decimal(no, "ValorIss");
    vn.ValorLiquidoNfse = decimal(no, "ValorLiquidoNfse");
    v.AliquotaIr = decimal(no, "AliquotaIr");
    v.AliquotaInss = decimal(no, "AliquotaInss");
    v.AliquotaPis = decimal(no, "AliquotaPis");
    v.AliquotaCofins = decimal(no, "AliquotaCofins");
    v.AliquotaCsll = decimal(no, "AliquotaCsll");
    v.ValorIr = decimal(no, "ValorIr");
    v.ValorInss = decimal(no, "ValorInss");
    v.ValorPis = decimal(no, "ValorPis");
    v.ValorCofins = decimal(no, "ValorCofins");
    v.ValorCsll = decimal(no, "ValorCsll");
    // The totals are copied to the service amounts as starting values; those that stay zero are
    // the ones LerValores looks for in the declaration.
    v.BaseCalculo = vn.BaseCalculo;
    v.Aliquota = vn.Aliquota;
    v.ValorIss = vn.ValorIss;
    v.ValorLiquidoNfse = vn.ValorLiquidoNfse;
    v.ValorServicos = vn.ValorLiquidoNfse;
}

void TNFSeR_ABRASFv2::LerDeclaracaoPrestacaoServico(const TFiscalXmlNode& e) {
    TNFSe& n = *NFSe;
    bool ok = false;
    // The caller may pass the declaration, an Rps or the root of an RPS text; each may or may not
    // have this inner block.
    const TFiscalXmlNode d = filhoOuEle(e, "InfDeclaracaoPrestacaoServico");

    // With no Rps child, r is d itself, so the number, date and status are then looked for
    // directly in the declaration.
    const TFiscalXmlNode r = filhoOuEle(d, "Rps");
    LerIdentificacaoRps(r, n.IdentificacaoRps);
    n.DataEmissaoRps = LerDataEmissaoRps(r);
    n.StatusRps = StrToStatusRPS(ok, texto(r, "Status"));
    // An RPS with a cancelled status is enough to mark the note as cancelled, even when no
    // cancellation block exists.
    if (n.StatusRps == TStatusRPS::srCancelado)
        n.SituacaoNfse = TStatusNFSe::snCancelado;
    if (const TFiscalXmlNode s = filho(r, "RpsSubstituido")) {
        n.RpsSubstituido.Numero = texto(s, "Numero");
        n.RpsSubstituido.Serie = texto(s, "Serie");
        n.RpsSubstituido.Tipo = FpProvider.StrToTipoRPS(ok, texto(s, "Tipo"));
    }

    // The competence on the note has priority; the declaration's date fills in when that one was
    // missing or unreadable.
    if (!n.Competencia.isValid())
        n.Competencia = LerCompetencia(d);
    // The list goes first, so that a single Servico, if there is one as well, has the last word on
    // codes and municipality.
    LerListaServicos(d);
    LerServico(d);
    // The declaration's provider numbers overwrite those from the note, while a company name
    // already read is kept.
    if (const TFiscalXmlNode p = filho(d, "Prestador"))
        LerIdentificacaoPrestador(p);
    LerTomador(d);
    if (const TFiscalXmlNode i = filho(d, "Intermediario"))
        LerIntermediario(i);
    if (const TFiscalXmlNode c = filho(d, "ConstrucaoCivil"))
        LerConstrucaoCivil(c);
    n.RegimeEspecialTributacao =
        FpProvider.StrToRegimeEspecialTributacao(ok, texto(d, "RegimeEspecialTributacao"));
    n.OptanteSimplesNacional = FpProvider.StrToSimNao(ok, texto(d, "OptanteSimplesNacional"));
    n.IncentivadorCultural = FpProvider.StrToSimNao(ok, texto(d, "IncentivoFiscal"));
    n.DataPagamento = ObterConteudo(filho(d, "DataPagamento"), T::tcDat).toDateTime();
    // Text from the note wins. In the declaration's text a line break still written as
    // "&lt;br&gt;" after parsing becomes a semicolon: "a&lt;br&gt;b" is stored as "a;b".
    if (n.InformacoesComplementares.isEmpty())
        n.InformacoesComplementares =
            texto(d, "InformacoesComplementares").replace(QLatin1String("&lt;br&gt;"), QLatin1String(";"));
    if (n.OutrasInformacoes.isEmpty())
        n.OutrasInformacoes =
            texto(d, "OutrasInformacoes").replace(QLatin1String("&lt;br&gt;"), QLatin1String(";"));
}

void TNFSeR_ABRASFv2::LerIdentificacaoRps(const TFiscalXmlNode& pai, TIdentificacaoRps& rps) {
    const TFiscalXmlNode id = filho(pai, "IdentificacaoRps");
    // Returning before any assignment is what lets a number read directly under InfNfse survive a
    // declaration without this block.
    if (!id)
        return;
    bool ok = false;
    rps.Numero = texto(id, "Numero");
    rps.Serie = texto(id, "Serie");
    rps.Tipo = FpProvider.StrToTipoRPS(ok, texto(id, "Tipo"));
}

void TNFSeR_ABRASFv2::LerServico(const TFiscalXmlNode& pai) {
    TFiscalXmlNode s = filho(pai, "Servico");
    // LerInfNfse and LerDeclaracaoPrestacaoServico both call this; the one whose node has no
    // Servico changes nothing.
    if (!s)
        return;
    s = filhoOuEle(s, "tcDadosServico");
    TDadosServico& sv = NFSe->Servico;
    bool ok = false;
    if (const TFiscalXmlNode v = filho(s, "Valores"))
        LerValores(v);

    QString item = texto(s, "ItemListaServico");
    // Falls back on the digits of the municipal code: "14.01.01" gives "140101", which is
    // normalised to "14.01" below.
    if (item.isEmpty())
        item = fiscaltext::onlyDigits(texto(s, "CodigoTributacaoMunicipio"));
    const QString responsavel = texto(s, "ResponsavelRetencao");
    // An empty text is settled here as rtNenhum and not left to the provider's conversion.
    sv.ResponsavelRetencao = responsavel.isEmpty() ? TnfseResponsavelRetencao::rtNenhum
                                                   : FpProvider.StrToResponsavelRetencao(ok, responsavel);
    sv.ItemListaServico = NormatizarItemListaServico(item);
    sv.xItemListaServico = ObterDescricaoServico(sv.ItemListaServico);
    sv.CodigoCnae = texto(s, "CodigoCnae");
    sv.CodigoTributacaoMunicipio = texto(s, "CodigoTributacaoMunicipio");
    sv.CodigoNBS = texto(s, "CodigoNbs");
    sv.Discriminacao = texto(s, "Discriminacao");
    // Reads the Discriminacao just stored, so the two lines belong in this order.
    LerItensDiscriminacao();

    sv.CodigoMunicipio = texto(s, "CodigoMunicipio");
    if (sv.CodigoMunicipio.isEmpty())
        sv.CodigoMunicipio = texto(s, "MunicipioPrestacaoServico");
    QString uf, nome;
    DadosDoMunicipio(codigoInteiro(sv.CodigoMunicipio), uf, QString(), nome, false);
    // Name and state both come from the lookup by code; with both empty the text is just "/".
    sv.MunicipioPrestacaoServico = nome + u'/' + uf;

    sv.CodigoPais = inteiro(s, "CodigoPais");
    sv.ExigibilidadeISS = FpProvider.StrToExigibilidadeISS(ok, texto(s, "ExigibilidadeISS"));
    sv.IdentifNaoExigibilidade = texto(s, "IdentifNaoExigibilidade");
    sv.MunicipioIncidencia = inteiro(s, "MunicipioIncidencia");
    sv.NumeroProcesso = texto(s, "NumeroProcesso");
    // Third place for this flag, after the note and Valores; a value found in either of them is
    // kept.
    if (sv.Valores.IssRetido == TnfseSituacaoTributaria::stNenhum)
        sv.Valores.IssRetido = FpProvider.StrToSituacaoTributaria(ok, texto(s, "IssRetido"));
    // Kept at the end because the calculation depends on the IssRetido settled just above and on
    // the amounts from LerValores.
    CalcularValores();
}

void TNFSeR_ABRASFv2::LerValores(const TFiscalXmlNode& no) {
    TValores& v = NFSe->Servico.Valores;
    TValoresNfse& vn = NFSe->ValoresNfse;
    bool ok = false;
    v.ValorServicos = decimal(no, "ValorServicos");
    // With no service value written, the net value already held stands in for it.
    if (v.ValorServicos == 0)
        v.ValorServicos = v.ValorLiquidoNfse;
    v.ValorDeducoes = decimal(no, "ValorDeducoes");
    // A tax the note's own totals already gave is kept; the declaration fills only what is missing.
    const auto tributo = [&](double& aliquota, TnfseSimNao& retido, double& valor, const char* nAliquota,
                             const char* nRetido, const char* nValor) {
        // Zero counts as not given: a PIS of 6.50 from ValoresNfse stays, and a 0 is replaced by
        // the amount in the declaration. Rate and amount are tested separately, so they may come
        // from different places.
        if (aliquota == 0)
            aliquota = decimal(no, nAliquota);
        // Not conditional like the other two, because ValoresNfse supplies no such flag and the
        // declaration is its source.
        retido = FpProvider.StrToSimNao(ok, texto(no, nRetido));
        if (valor == 0)
            valor = decimal(no, nValor);
    };
    tributo(v.AliquotaPis, v.RetidoPis, v.ValorPis, "AliquotaPis", "RetidoPis", "ValorPis");
    tributo(v.AliquotaCofins, v.RetidoCofins, v.ValorCofins, "AliquotaCofins", "RetidoCofins", "ValorCofins");
    tributo(v.AliquotaInss, v.RetidoInss, v.ValorInss, "AliquotaInss", "RetidoInss", "ValorInss");
    tributo(v.AliquotaIr, v.RetidoIr, v.ValorIr, "AliquotaIr", "RetidoIr", "ValorIr");
    tributo(v.AliquotaCsll, v.RetidoCsll, v.ValorCsll, "AliquotaCsll", "RetidoCsll", "ValorCsll");
    if (v.ValorIss == 0)
        v.ValorIss = decimal(no, "ValorIss");
    v.OutrasRetencoes = decimal(no, "OutrasRetencoes");
    v.ValorTotalTributos = decimal(no, "ValorTotTributos");
    // The test is on the note's own total. When that is missing, the declaration's amount goes
    // into both structures so that they agree; the ISS and the net value below follow the same
    // pattern.
    if (vn.BaseCalculo == 0) {
        v.BaseCalculo = decimal(no, "BaseCalculo");
        vn.BaseCalculo = v.BaseCalculo;
    }
    if (vn.ValorIss == 0) {
        v.ValorIss = decimal(no, "ValorIss");
        vn.ValorIss = v.ValorIss;
    }
    // The rate from ValoresNfse, already copied to v.Aliquota, has priority over the declared one.
    if (v.Aliquota == 0)
        v.Aliquota = decimal(no, "Aliquota", T::tcDe4);
    v.Aliquota = NormatizarAliquota(v.Aliquota);
    if (vn.ValorLiquidoNfse == 0) {
        v.ValorLiquidoNfse = decimal(no, "ValorLiquidoNfse");
        vn.ValorLiquidoNfse = v.ValorLiquidoNfse;
    }
    v.DescontoCondicionado = decimal(no, "DescontoCondicionado");
    v.DescontoIncondicionado = decimal(no, "DescontoIncondicionado");
    // A flag read directly under InfNfse is kept; LerServico makes one more attempt if this one
    // gives none.
    if (v.IssRetido == TnfseSituacaoTributaria::stNenhum)
        v.IssRetido = FpProvider.StrToSituacaoTributaria(ok, texto(no, "IssRetido"));
}

// Derives the withheld ISS and the net value from the amounts now in Servico.Valores. It reads no
// XML, so it can be repeated whenever those amounts or IssRetido change.
void TNFSeR_ABRASFv2::CalcularValores() {
    TValores& v = NFSe->Servico.Valores;
    // ISS lowers the net value only under stRetencao; under any other situation the withheld part
    // is 0 and ValorIss is left as it is.
    v.ValorIssRetido = v.IssRetido == TnfseSituacaoTributaria::stRetencao ? v.ValorIss : 0;
    // The net value is the one the amounts give, whatever the municipality wrote.
    const double liquido = v.ValorServicos - v.ValorPis - v.ValorCofins - v.ValorInss - v.ValorIr -
                           v.ValorCsll - v.OutrasRetencoes - v.ValorIssRetido - v.DescontoIncondicionado -
                           v.DescontoCondicionado;
    // Services of 1000 with ISS 50 and an unconditional discount of 10 give 940 when the ISS is
    // withheld and 990 when it is not. ValoresNfse.ValorLiquidoNfse is not changed here and keeps
    // the value that was read.
    if (v.ValorLiquidoNfse == 0 || v.ValorLiquidoNfse != liquido)
        v.ValorLiquidoNfse = liquido;
}

void TNFSeR_ABRASFv2::LerListaServicos(const TFiscalXmlNode& no) {
    if (const TFiscalXmlNode lista = filho(no, "ListaServicos"))
        LerItensServico(lista);
}

void TNFSeR_ABRASFv2::LerItensServico(const TFiscalXmlNode& lista) {
    TDadosServico& sv = NFSe->Servico;
    bool ok = false;
    for (const TFiscalXmlNode& s : TFiscalXmlDocument::Filhos(lista, QStringLiteral("Servico"))) {
        TItemServicoCollectionItem& item = sv.ItemServico.New();
        // No quantity is read from these entries, so each counts as one unit and its total equals
        // its unit value.
        item.Quantidade = 1;
        if (const TFiscalXmlNode v = filho(s, "Valores")) {
            item.ValorUnitario = decimal(v, "ValorServicos");
            item.ValorDeducoes = decimal(v, "ValorDeducoes");
            item.ValorISS = decimal(v, "ValorIss");
            // The rate is put in percent for each item, as in the note's totals: "0.02" is stored
            // as 2.
            item.Aliquota = NormatizarAliquota(decimal(v, "Aliquota", T::tcDe4));
            item.BaseCalculo = decimal(v, "BaseCalculo");
            item.ValorTotal = item.Quantidade * item.ValorUnitario;
        }
        item.ItemListaServico = NormatizarItemListaServico(texto(s, "ItemListaServico"));
        item.CodigoCnae = texto(s, "CodigoCnae");
        item.Descricao = texto(s, "Discriminacao");

        sv.xItemListaServico = ObterDescricaoServico(sv.ItemListaServico);
        // From here the entry is written to the single service block of the note, not to the item,
        // so with several entries the codes of the last one remain.
        sv.CodigoTributacaoMunicipio = texto(s, "CodigoTributacaoMunicipio");
        sv.CodigoNBS = texto(s, "CodigoNbs");
        sv.CodigoMunicipio = texto(s, "CodigoMunicipio");
        sv.CodigoPais = inteiro(s, "CodigoPais");
        sv.ExigibilidadeISS = FpProvider.StrToExigibilidadeISS(ok, texto(s, "ExigibilidadeISS"));
        sv.MunicipioIncidencia = inteiro(s, "MunicipioIncidencia");
        sv.NumeroProcesso = texto(s, "NumeroProcesso");
        sv.Valores.IssRetido = FpProvider.StrToSituacaoTributaria(ok, texto(s, "IssRetido"));
        // Run again for each entry, since IssRetido has just been replaced and the withheld ISS
        // depends on it.
        CalcularValores();
    }
}

void TNFSeR_ABRASFv2::LerIdentificacaoPrestador(const TFiscalXmlNode& p) {
    TDadosPrestador& d = NFSe->Prestador;
    const TFiscalXmlNode q = filho(p, "IdentificacaoPrestador");
    // q is kept apart from i because the last step needs to know whether the wrapper was there.
    const TFiscalXmlNode i = q ? q : p;
    d.IdentificacaoPrestador.CpfCnpj = texto(i, "Cnpj");
    // A Cnpj written directly under the node has priority over the CpfCnpj choice.
    if (d.IdentificacaoPrestador.CpfCnpj.isEmpty())
        d.IdentificacaoPrestador.CpfCnpj = cpfCnpjDe(i);
    d.IdentificacaoPrestador.InscricaoMunicipal = texto(i, "InscricaoMunicipal");
    // The name is taken here only when the numbers stand directly under the provider element, and
    // only if none is known yet, so the declaration does not replace the name read from the note.
    if (!q && d.RazaoSocial.isEmpty())
        d.RazaoSocial = semAmp(texto(p, "RazaoSocial"));
}

void TNFSeR_ABRASFv2::LerPrestador(const TFiscalXmlNode& p) {
    TDadosPrestador& d = NFSe->Prestador;
    LerIdentificacaoPrestador(p);
    d.RazaoSocial = semAmp(texto(p, "RazaoSocial"));
    d.NomeFantasia = texto(p, "NomeFantasia");
    // The same reader serves the address inside the provider element and, under another name, the
    // one beside it.
    LerEnderecoPrestador(p, QStringLiteral("Endereco"));
    LerContato(p, d.Contato);
}

void TNFSeR_ABRASFv2::LerEnderecoPrestador(const TFiscalXmlNode& no, const QString& nome) {
    const TFiscalXmlNode a = no ? TFiscalXmlDocument::Filho(no, nome) : TFiscalXmlNode();
    // An absent address leaves the one read earlier in place, which matters because LerInfNfse
    // looks in two places.
    if (!a)
        return;
    TEndereco& e = NFSe->Prestador.Endereco;
    e.Endereco = texto(a, "Endereco");
    if (e.Endereco.isEmpty())
        e.Endereco = texto(a, "Logradouro");
    e.Numero = texto(a, "Numero");
    e.Complemento = texto(a, "Complemento");
    e.Bairro = texto(a, "Bairro");
    e.CodigoMunicipio = texto(a, "CodigoMunicipio");
    e.UF = texto(a, "Uf");
    e.CodigoPais = inteiro(a, "CodigoPais");
    e.CEP = texto(a, "Cep");
    QString uf, municipio;
    DadosDoMunicipio(codigoInteiro(e.CodigoMunicipio), uf, QString(), municipio, false);
    e.xMunicipio = municipio;
    // A state written in the XML wins over the one that belongs to the municipality code.
    if (e.UF.isEmpty())
        e.UF = uf;
}

void TNFSeR_ABRASFv2::LerTomador(const TFiscalXmlNode& pai) {
    const TFiscalXmlNode t = filhoOu(pai, "TomadorServico", "Tomador");
    // Called for InfNfse and again for the declaration; a node without a taker leaves the data
    // already read.
    if (!t)
        return;
    TDadosTomador& d = NFSe->Tomador;
    d.RazaoSocial = semAmp(texto(t, "RazaoSocial"));
    d.IdentificacaoTomador.Nif = texto(t, "NifTomador");
    // Comes before the two calls below on purpose: address and contact may be inside the
    // identification or beside it, and those beside it are read last and win.
    if (const TFiscalXmlNode it = filho(t, "IdentificacaoTomador"))
        LerIdentificacaoTomador(it);
    LerEnderecoTomador(t);
    LerContato(t, d.Contato);
}

void TNFSeR_ABRASFv2::LerIdentificacaoTomador(const TFiscalXmlNode& it) {
    TDadosTomador& d = NFSe->Tomador;
    // The guard keeps a number read earlier when this block has no CpfCnpj child.
    if (filho(it, "CpfCnpj"))
        d.IdentificacaoTomador.CpfCnpj = cpfCnpjDe(it);
    d.IdentificacaoTomador.InscricaoMunicipal = texto(it, "InscricaoMunicipal");
    d.IdentificacaoTomador.InscricaoEstadual = texto(it, "InscricaoEstadual");
    // Used when the taker element itself has no name, as LerTomador tries that one first.
    if (d.RazaoSocial.isEmpty())
        d.RazaoSocial = semAmp(texto(it, "RazaoSocial"));
    LerEnderecoTomador(it);
    LerContato(it, d.Contato);
}

void TNFSeR_ABRASFv2::LerEnderecoTomador(const TFiscalXmlNode& no) {
    TEndereco& e = NFSe->Tomador.Endereco;
    // Domestic and foreign addresses are tested independently; with both present, the foreign one
    // is applied on top.
    if (const TFiscalXmlNode a = filho(no, "Endereco")) {
        e.Endereco = texto(a, "Endereco");
        if (e.Endereco.isEmpty())
            e.Endereco = texto(a, "Logradouro");
        e.Numero = texto(a, "Numero");
        e.Complemento = texto(a, "Complemento");
        e.Bairro = texto(a, "Bairro");
        e.CodigoMunicipio = texto(a, "CodigoMunicipio");
        e.UF = texto(a, "Uf");
        e.CEP = texto(a, "Cep");
        QString uf, municipio;
        DadosDoMunicipio(codigoInteiro(e.CodigoMunicipio), uf, QString(), municipio, false);
        e.xMunicipio = municipio;
        if (e.UF.isEmpty())
            e.UF = uf;
    }
    if (const TFiscalXmlNode x = filho(no, "EnderecoExterior")) {
        // The foreign address comes as one text and goes whole into Endereco; an empty one leaves
        // the street read above.
        const QString completo = texto(x, "EnderecoCompletoExterior");
        if (!completo.isEmpty())
            e.Endereco = completo;
        // A missing country code reads as 0, which the test below excludes, so the state is then
        // left alone.
        e.CodigoPais = inteiro(x, "CodigoPais");
        // 1058 is Brazil: any other country marks the taker as foreign.
        if (e.CodigoPais > 0 && e.CodigoPais != 1058)
            e.UF = QStringLiteral("EX");
    }
}

void TNFSeR_ABRASFv2::LerContato(const TFiscalXmlNode& pai, TContato& contato) {
    // A contact block replaces both fields together, so one that has just a telephone empties the
    // e-mail read before.
    if (const TFiscalXmlNode c = filho(pai, "Contato")) {
        contato.Telefone = texto(c, "Telefone");
        contato.Email = texto(c, "Email");
    }
}

void TNFSeR_ABRASFv2::LerIntermediario(const TFiscalXmlNode& i) {
    TDadosIntermediario& d = NFSe->Intermediario;
    // Here the numbers have a wrapper of their own, while name and municipality stand directly
    // under the intermediary.
    if (const TFiscalXmlNode id = filho(i, "IdentificacaoIntermediario")) {
        d.Identificacao.CpfCnpj = cpfCnpjDe(id);
        d.Identificacao.InscricaoMunicipal = texto(id, "InscricaoMunicipal");
    }
    d.RazaoSocial = texto(i, "RazaoSocial");
    d.CodigoMunicipio = texto(i, "CodigoMunicipio");
}

// Expects the ConstrucaoCivil element itself; the caller has already looked it up and tested it.
void TNFSeR_ABRASFv2::LerConstrucaoCivil(const TFiscalXmlNode& c) {
    NFSe->ConstrucaoCivil.CodigoObra = texto(c, "CodigoObra");
    NFSe->ConstrucaoCivil.Art = texto(c, "Art");
}

void TNFSeR_ABRASFv2::LerCancelamento(const TFiscalXmlNode& raiz) {
    // With no NfseCancelamento the inner call gets a null node and returns one, so the test on k
    // covers both levels.
    const TFiscalXmlNode k = filho(filho(raiz, "NfseCancelamento"), "Confirmacao");
    if (!k)
        return;
    TNFSe& n = *NFSe;
    TConfirmacaoCancelamento& c = n.NfseCancelamento;
    if (const TFiscalXmlNode pedido = filho(filho(k, "Pedido"), "InfPedidoCancelamento")) {
        if (const TFiscalXmlNode id = filho(pedido, "IdentificacaoNfse")) {
            TIdentificacaoNfse& i = c.Pedido.IdentificacaoNfse;
            i.Numero = texto(id, "Numero");
            i.Cnpj = texto(id, "Cnpj");
            // The request may identify the provider through CpfCnpj instead, in which case the
            // Cnpj field can receive a CPF.
            if (i.Cnpj.isEmpty())
                i.Cnpj = cpfCnpjDe(id);
            i.InscricaoMunicipal = texto(id, "InscricaoMunicipal");
            i.CodigoMunicipio = texto(id, "CodigoMunicipio");
        }
        c.Pedido.CodigoCancelamento = texto(pedido, "CodigoCancelamento");
    }
    // Resets the status that the declaration may have set, so the conditions for a cancelled note
    // are checked afresh below.
    n.SituacaoNfse = TStatusNFSe::snNormal;
    if (const TFiscalXmlNode f = filho(k, "InfConfirmacaoCancelamento")) {
        c.Sucesso = ObterConteudo(filho(f, "Sucesso"), T::tcBool).toBool();
        c.DataHora = LerDataHoraInfConfirmacao(f);
        if (c.DataHora.isValid())
            n.SituacaoNfse = TStatusNFSe::snCancelado;
    }
    c.DataHora = LerDataHoraConfirmacao(k);
    // A cancelled RPS needs no date to count: the reset above dropped the status the declaration
    // had given, and this test restores it.
    if (c.DataHora.isValid() || n.StatusRps == TStatusRPS::srCancelado)
        n.SituacaoNfse = TStatusNFSe::snCancelado;
}

void TNFSeR_ABRASFv2::LerSubstituicao(const TFiscalXmlNode& raiz) {
    // Without a substitution block the field keeps its cleared value.
    if (const TFiscalXmlNode s = filho(raiz, "NfseSubstituicao"))
        NFSe->NfseSubstituidora = texto(filho(s, "SubstituicaoNfse"), "NfseSubstituidora");
}

bool TNFSeR_ABRASFv2::LerXmlRps(const TFiscalXmlNode& raiz) {
    // LerValores and LerServico look for this flag only while it is stNenhum. A note has it set in
    // LerInfNfse, a step an RPS does not go through, so it is set here.
    NFSe->Servico.Valores.IssRetido = TnfseSituacaoTributaria::stNenhum;
    // The root is passed as it is, because the declaration reader accepts a node with or without
    // the inner InfDeclaracaoPrestacaoServico. An RPS gets no link and no cancellation reading.
    if (raiz)
        LerDeclaracaoPrestacaoServico(raiz);
    return true;
}

} // namespace nfse
