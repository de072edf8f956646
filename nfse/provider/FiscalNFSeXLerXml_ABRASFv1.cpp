/*
 * Copies the parsed tree of a note or an RPS, element by element, into the model that NFSe points
 * to. LerXml treats and parses the text, clears the model and hands the root to LerXmlNfse or
 * LerXmlRps as tpXML says. Both paths share the readers of the service, the taker, the
 * intermediary and the construction work, which write straight into the model. The fallbacks
 * between alternative element names rely on an absent element reading as empty text. The link
 * comes last on the note path, because it may be taken from text read earlier.
 */
#include "FiscalNFSeXLerXml_ABRASFv1.h"

#include "Exception.h"
#include "FiscalDFeUtil.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalText.h"

namespace nfse {

namespace {

// Takes off a second level of escaping: a name sent as "A &amp;amp; B" is "A &amp; B" once parsed
// and becomes "A & B" here. The argument is a copy, so the caller's string stays as it was.
QString semAmp(QString s) {
    return s.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Zero stands for "no code": an empty text, one with letters or punctuation, and a number too
// large for int all give 0, while blanks around the digits are accepted.
int codigoInteiro(const QString& s) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

QString NormalizarCpfCnpj(const QString& lido) {
    const QString texto = lido.trimmed();
    const QString digitos = fiscaltext::onlyDigits(texto);
    // Thirteen digits such as "1234567000195" get one zero in front. rightJustified does not
    // shorten a longer text, so left(14) does the cutting.
    if (digitos.size() > 11)
        return digitos.rightJustified(14, u'0').left(14);
    // Here there are at most 11 digits, and the written length decides: "111.222.333-44" has 14
    // characters and becomes "11122233344", while a text of up to 11 characters is returned
    // trimmed but otherwise as written, with no zeros added.
    return texto.size() > 11 ? digitos : texto;
}

bool TNFSeR_ABRASFv1::LerXml() {
    if (Arquivo.isEmpty())
        throw Exception(QStringLiteral("Arquivo xml não carregado."));
    // The treatment comes first so that the type test and the parser work on the same text.
    Arquivo = TratarXml(Arquivo);
    tpXML = DefinirTipoXml(Arquivo);
    // A completed reading releases the document, so the next one creates it again; after an
    // exception the old one is still here, which is why it is cleared before loading.
    if (!Document)
        Document = std::make_unique<TFiscalXmlDocument>();
    Document->Clear();
    Document->LoadFromXml(Arquivo);
    const TFiscalXmlNode raiz = Document->Root();
    if (!raiz)
        throw Exception(QStringLiteral("Arquivo xml vazio."));
    // The model is emptied only after the text has parsed and shown a root, which is what keeps it
    // untouched on failure. NFSe must point to a model by now, as it is used without a test.
    NFSe->Clear();
    const bool ok = tpXML == TtpXML::txmlNFSe ? LerXmlNfse(raiz) : LerXmlRps(raiz);
    // The values have been copied into the model, so the tree is no longer needed.
    Document.reset();
    return ok;
}

// Tries three spellings of the element and takes the first that gives a valid date, so an
// unreadable date moves on to the next name just as a missing one does. An invalid result tells
// LerCancelamento that no cancellation date was found.
QDateTime TNFSeR_ABRASFv1::LerDataHoraCancelamento(const TFiscalXmlNode& no) {
    QDateTime d = ObterConteudo(Filho(no, QStringLiteral("DataHoraCancelamento")), TFiscalTipoCampo::tcDatHor)
                      .toDateTime();
    if (!d.isValid())
        d = ObterConteudo(Filho(no, QStringLiteral("DataHora")), TFiscalTipoCampo::tcDatHor).toDateTime();
    if (!d.isValid())
        d = ObterConteudo(Filho(no, QStringLiteral("Datahora")), TFiscalTipoCampo::tcDatHor).toDateTime();
    return d;
}

// Serves the date inside InfConfirmacaoCancelamento; being virtual, it lets a derived reader
// change that date without touching LerCancelamento.
QDateTime TNFSeR_ABRASFv1::LerDataHora(const TFiscalXmlNode& no) {
    return ObterConteudo(Filho(no, QStringLiteral("DataHora")), TFiscalTipoCampo::tcDatHor).toDateTime();
}

QDateTime TNFSeR_ABRASFv1::LerDataEmissao(const TFiscalXmlNode& no) {
    return ObterConteudo(Filho(no, QStringLiteral("DataEmissao")), TFiscalTipoCampo::tcDatHor).toDateTime();
}

QDateTime TNFSeR_ABRASFv1::LerDataEmissaoRps(const TFiscalXmlNode& no) {
    return ObterConteudo(Filho(no, QStringLiteral("DataEmissaoRps")), TFiscalTipoCampo::tcDatHor)
        .toDateTime();
}

// Read with the date type, where the issue dates use the date and time type.
QDateTime TNFSeR_ABRASFv1::LerCompetencia(const TFiscalXmlNode& no) {
    return ObterConteudo(Filho(no, QStringLiteral("Competencia")), TFiscalTipoCampo::tcDat).toDateTime();
}

bool TNFSeR_ABRASFv1::LerXmlNfse(const TFiscalXmlNode& raiz) {
    // The note may sit inside a tcCompNfse below the root; otherwise the root itself plays that
    // part.
    TFiscalXmlNode comp = Filho(raiz, QStringLiteral("tcCompNfse"));
    if (!comp)
        comp = raiz;
    TFiscalXmlNode nfse = Filho(comp, QStringLiteral("Nfse"));
    // With no Nfse below comp, InfNfse is looked for directly under the root, which covers a text
    // that begins at the Nfse.
    if (!nfse)
        nfse = raiz;
    if (const TFiscalXmlNode inf = Filho(nfse, QStringLiteral("InfNfse")))
        LerInfNfse(inf);
    // Cancellation and substitution are siblings of the Nfse, so they are searched from comp and
    // not from the note's own node.
    LerCancelamento(comp);
    LerSubstituicao(comp);
    // Must follow LerInfNfse, which fills the Link and the OutrasInformacoes this call works from.
    LerCampoLink();
    return true;
}

void TNFSeR_ABRASFv1::LerInfNfse(const TFiscalXmlNode& inf) {
    TNFSe& n = *NFSe;
    bool ok = false;
    n.Numero = Texto(Filho(inf, QStringLiteral("Numero")));
    QString link = Texto(Filho(inf, QStringLiteral("LinkVisualizacaoNfse")));
    // LinkPdf counts only when the viewing address is absent or empty. Addresses with several
    // parameters are the reason for semAmp: "a=1&amp;b=2" has to end up as "a=1&b=2".
    if (link.isEmpty())
        link = Texto(Filho(inf, QStringLiteral("LinkPdf")));
    n.Link = semAmp(link);
    n.CodigoVerificacao = Texto(Filho(inf, QStringLiteral("CodigoVerificacao")));
    n.DataEmissao = LerDataEmissao(inf);
    n.NfseSubstituida = Texto(Filho(inf, QStringLiteral("NfseSubstituida")));
    // Without this element the RPS identification and the note's series keep their cleared values.
    if (const TFiscalXmlNode rps = Filho(inf, QStringLiteral("IdentificacaoRps"))) {
        LerIdentificacaoRps(rps, n.IdentificacaoRps);
        // The layout gives a note no series of its own: that of its RPS names it.
        n.SeriePrestacao = n.IdentificacaoRps.Serie;
    }
    n.DataEmissaoRps = LerDataEmissaoRps(inf);
    n.NaturezaOperacao = StrToNaturezaOperacao(ok, Texto(Filho(inf, QStringLiteral("NaturezaOperacao"))));
    // The provider converts this code, so its meaning can differ between providers;
    // NaturezaOperacao above goes through a free function instead.
    n.RegimeEspecialTributacao = FpProvider.StrToRegimeEspecialTributacao(
        ok, Texto(Filho(inf, QStringLiteral("RegimeEspecialTributacao"))));
    n.OptanteSimplesNacional =
        FpProvider.StrToSimNao(ok, Texto(Filho(inf, QStringLiteral("OptanteSimplesNacional"))));
    n.IncentivadorCultural =
        FpProvider.StrToSimNao(ok, Texto(Filho(inf, QStringLiteral("IncentivadorCultural"))));
    n.Competencia = LerCompetencia(inf);
    n.OutrasInformacoes = Texto(Filho(inf, QStringLiteral("OutrasInformacoes")));
    if (const TFiscalXmlNode s = Filho(inf, QStringLiteral("Servico")))
        LerServico(s);
    n.ValorCredito =
        ObterConteudo(Filho(inf, QStringLiteral("ValorCredito")), TFiscalTipoCampo::tcDe2).toDouble();
    if (const TFiscalXmlNode p = Filho(inf, QStringLiteral("PrestadorServico")))
        LerPrestador(p);
    // The taker comes under either of two names; the second is tried only when the first element
    // is missing, not when it is empty.
    TFiscalXmlNode t = Filho(inf, QStringLiteral("TomadorServico"));
    if (!t)
        t = Filho(inf, QStringLiteral("Tomador"));
    if (t)
        LerTomador(t);
    if (const TFiscalXmlNode i = Filho(inf, QStringLiteral("IntermediarioServico")))
        LerIntermediario(i);
    if (const TFiscalXmlNode o = Filho(inf, QStringLiteral("OrgaoGerador"))) {
        n.OrgaoGerador.CodigoMunicipio = Texto(Filho(o, QStringLiteral("CodigoMunicipio")));
        n.OrgaoGerador.Uf = Texto(Filho(o, QStringLiteral("Uf")));
    }
    // The construction data is a child of InfNfse itself here, not of Servico.
    LerConstrucaoCivil(inf);
}

// The target is a parameter because an RPS has two such blocks, its own and that of the RPS it
// replaces. The three fields are overwritten together, so a missing child empties its field.
void TNFSeR_ABRASFv1::LerIdentificacaoRps(const TFiscalXmlNode& no, TIdentificacaoRps& rps) {
    bool ok = false;
    rps.Numero = Texto(Filho(no, QStringLiteral("Numero")));
    rps.Serie = Texto(Filho(no, QStringLiteral("Serie")));
    rps.Tipo = FpProvider.StrToTipoRPS(ok, Texto(Filho(no, QStringLiteral("Tipo"))));
}

void TNFSeR_ABRASFv1::LerServico(const TFiscalXmlNode& no) {
    TDadosServico& s = NFSe->Servico;
    // A service without Valores skips the whole calculation, and the amounts stay as the cleared
    // model has them.
    if (const TFiscalXmlNode v = Filho(no, QStringLiteral("Valores")))
        LerValores(v);
    // The code is normalised before the lookup, so the stored code and its description come from
    // the same "14.01" form.
    s.ItemListaServico = NormatizarItemListaServico(Texto(Filho(no, QStringLiteral("ItemListaServico"))));
    s.xItemListaServico = ObterDescricaoServico(s.ItemListaServico);
    s.CodigoCnae = Texto(Filho(no, QStringLiteral("CodigoCnae")));
    s.CodigoTributacaoMunicipio = Texto(Filho(no, QStringLiteral("CodigoTributacaoMunicipio")));
    s.Discriminacao = Texto(Filho(no, QStringLiteral("Discriminacao")));
    // Works on the Discriminacao stored just above, so it cannot move before it. Items found in
    // the text come ahead of those read from ItensServico below.
    LerItensDiscriminacao();
    s.CodigoMunicipio = Texto(Filho(no, QStringLiteral("CodigoMunicipio")));
    if (s.CodigoMunicipio.isEmpty())
        s.CodigoMunicipio = Texto(Filho(no, QStringLiteral("MunicipioPrestacaoServico")));
    // A municipality written as a name instead of a number gives 0 here, while the text itself
    // stays in CodigoMunicipio.
    const int codigo = codigoInteiro(s.CodigoMunicipio);
    QString uf, nome;
    DadosDoMunicipio(codigo, uf, QString(), nome, false);
    // The form is name, slash, state, as in "Curitiba/PR". The slash is added without a test, so
    // two empty parts give "/".
    s.MunicipioPrestacaoServico = nome + u'/' + uf;
    // No element for the place of incidence is read in this layout; the municipality of the
    // service is used for it.
    s.MunicipioIncidencia = codigo;
    // ItensServico is a repeated element, one per item, directly under Servico and without a list
    // around it.
    for (const TFiscalXmlNode& i : TFiscalXmlDocument::Filhos(no, QStringLiteral("ItensServico"))) {
        TItemServicoCollectionItem& item = s.ItemServico.New();
        item.Descricao = Texto(Filho(i, QStringLiteral("Descricao")));
        item.Quantidade =
            ObterConteudo(Filho(i, QStringLiteral("Quantidade")), TFiscalTipoCampo::tcDe2).toDouble();
        item.ValorUnitario =
            ObterConteudo(Filho(i, QStringLiteral("ValorUnitario")), TFiscalTipoCampo::tcDe4).toDouble();
    }
}

void TNFSeR_ABRASFv1::LerValores(const TFiscalXmlNode& no) {
    TValores& v = NFSe->Servico.Valores;
    // Reads one amount by element name, as tcDe2 unless told otherwise. The rate is the one value
    // that asks for tcDe4.
    auto valor = [&no](const char* nome, TFiscalTipoCampo tipo = TFiscalTipoCampo::tcDe2) {
        return ObterConteudo(Filho(no, QLatin1String(nome)), tipo).toDouble();
    };
    bool ok = false;
    v.ValorServicos = valor("ValorServicos");
    v.ValorDeducoes = valor("ValorDeducoes");
    v.ValorPis = valor("ValorPis");
    v.ValorCofins = valor("ValorCofins");
    v.ValorInss = valor("ValorInss");
    v.ValorIr = valor("ValorIr");
    v.ValorCsll = valor("ValorCsll");
    v.IssRetido = FpProvider.StrToSituacaoTributaria(ok, Texto(Filho(no, QStringLiteral("IssRetido"))));
    v.ValorIss = valor("ValorIss");
    v.OutrasRetencoes = valor("OutrasRetencoes");
    v.BaseCalculo = valor("BaseCalculo");
    // Brings both ways of writing a rate to percent: "0.05" and "5" are both stored as 5.
    v.Aliquota = NormatizarAliquota(valor("Aliquota", TFiscalTipoCampo::tcDe4));
    v.ValorLiquidoNfse = valor("ValorLiquidoNfse");
    v.ValorIssRetido = valor("ValorIssRetido");
    v.DescontoCondicionado = valor("DescontoCondicionado");
    v.DescontoIncondicionado = valor("DescontoIncondicionado");
    // The net value is the one the amounts give, whatever the municipality wrote.
    const double liquido = v.ValorServicos - v.ValorPis - v.ValorCofins - v.ValorInss - v.ValorIr -
                           v.ValorCsll - v.OutrasRetencoes - v.ValorIssRetido - v.DescontoIncondicionado -
                           v.DescontoCondicionado;
    // After this the stored value equals liquido. For services of 1000, PIS 6.50, COFINS 30 and
    // withheld ISS 50 it is 913.50. ValorDeducoes and ValorIss are not subtracted: ISS lowers the
    // net only through ValorIssRetido.
    if (v.ValorLiquidoNfse == 0 || v.ValorLiquidoNfse != liquido)
        v.ValorLiquidoNfse = liquido;
}

// Separate from LerPrestador because an RPS uses this part alone, while a note adds name, address
// and contact.
void TNFSeR_ABRASFv1::LerIdentificacaoPrestador(const TFiscalXmlNode& p) {
    TIdentificacao& id = NFSe->Prestador.IdentificacaoPrestador;
    TFiscalXmlNode i = Filho(p, QStringLiteral("IdentificacaoPrestador"));
    // Without the wrapper element the numbers are looked for directly under p.
    if (!i)
        i = p;
    id.CpfCnpj = Texto(Filho(i, QStringLiteral("Cnpj")));
    // A Cnpj written directly wins; otherwise the CpfCnpj choice is opened, with Cpf tried before
    // Cnpj.
    if (id.CpfCnpj.isEmpty()) {
        if (const TFiscalXmlNode c = Filho(i, QStringLiteral("CpfCnpj"))) {
            id.CpfCnpj = Texto(Filho(c, QStringLiteral("Cpf")));
            if (id.CpfCnpj.isEmpty())
                id.CpfCnpj = Texto(Filho(c, QStringLiteral("Cnpj")));
        }
    }
    // Applied once to whichever source gave the number; an empty text stays empty.
    id.CpfCnpj = NormalizarCpfCnpj(id.CpfCnpj);
    id.InscricaoMunicipal = Texto(Filho(i, QStringLiteral("InscricaoMunicipal")));
}

void TNFSeR_ABRASFv1::LerPrestador(const TFiscalXmlNode& p) {
    TDadosPrestador& d = NFSe->Prestador;
    LerIdentificacaoPrestador(p);
    d.RazaoSocial = semAmp(Texto(Filho(p, QStringLiteral("RazaoSocial"))));
    d.NomeFantasia = Texto(Filho(p, QStringLiteral("NomeFantasia")));
    // The flag asks for the country code, which is read for the provider; the taker's call passes
    // false and leaves its CodigoPais alone.
    if (const TFiscalXmlNode e = Filho(p, QStringLiteral("Endereco")))
        LerEndereco(e, d.Endereco, true);
    if (const TFiscalXmlNode c = Filho(p, QStringLiteral("Contato"))) {
        d.Contato.Telefone = Texto(Filho(c, QStringLiteral("Telefone")));
        d.Contato.Email = Texto(Filho(c, QStringLiteral("Email")));
    }
}

namespace {

// The CPF, else the CNPJ, of the CpfCnpj child, normalised; empty without that child. It hands pai
// on without a null test, so callers must pass a node they have already checked, as LerTomador and
// LerIntermediario do.
QString cpfCnpjDe(const TFiscalXmlNode& pai) {
    const TFiscalXmlNode c = TFiscalXmlDocument::Filho(pai, QStringLiteral("CpfCnpj"));
    if (!c)
        return QString();
    QString v = LerConteudoElemento(TFiscalXmlDocument::Filho(c, QStringLiteral("Cpf")));
    if (v.isEmpty())
        v = LerConteudoElemento(TFiscalXmlDocument::Filho(c, QStringLiteral("Cnpj")));
    return NormalizarCpfCnpj(v);
}

} // namespace

void TNFSeR_ABRASFv1::LerTomador(const TFiscalXmlNode& t) {
    TDadosTomador& d = NFSe->Tomador;
    // The numbers are optional: a taker without an identification block still gets its name,
    // address and contact.
    if (const TFiscalXmlNode i = Filho(t, QStringLiteral("IdentificacaoTomador"))) {
        d.IdentificacaoTomador.CpfCnpj = cpfCnpjDe(i);
        d.IdentificacaoTomador.InscricaoMunicipal = Texto(Filho(i, QStringLiteral("InscricaoMunicipal")));
        d.IdentificacaoTomador.InscricaoEstadual = Texto(Filho(i, QStringLiteral("InscricaoEstadual")));
    }
    d.RazaoSocial = semAmp(Texto(Filho(t, QStringLiteral("RazaoSocial"))));
    if (const TFiscalXmlNode e = Filho(t, QStringLiteral("Endereco")))
        LerEndereco(e, d.Endereco, false);
    if (const TFiscalXmlNode c = Filho(t, QStringLiteral("Contato"))) {
        d.Contato.Telefone = Texto(Filho(c, QStringLiteral("Telefone")));
        d.Contato.Email = Texto(Filho(c, QStringLiteral("Email")));
    }
}

void TNFSeR_ABRASFv1::LerIntermediario(const TFiscalXmlNode& i) {
    TDadosIntermediario& d = NFSe->Intermediario;
    d.RazaoSocial = Texto(Filho(i, QStringLiteral("RazaoSocial")));
    // The intermediary has CpfCnpj and InscricaoMunicipal directly under its element, with no
    // identification wrapper as the taker has.
    d.Identificacao.CpfCnpj = cpfCnpjDe(i);
    d.Identificacao.InscricaoMunicipal = Texto(Filho(i, QStringLiteral("InscricaoMunicipal")));
}

// Fills one address for the provider or the taker, trying a second element name where street,
// municipality or state is missing or empty.
void TNFSeR_ABRASFv1::LerEndereco(const TFiscalXmlNode& no, TEndereco& e, bool comPais) {
    e.Endereco = Texto(Filho(no, QStringLiteral("Endereco")));
    if (e.Endereco.isEmpty())
        e.Endereco = Texto(Filho(no, QStringLiteral("EnderecoDescricao")));
    e.Numero = Texto(Filho(no, QStringLiteral("Numero")));
    e.Complemento = Texto(Filho(no, QStringLiteral("Complemento")));
    e.Bairro = Texto(Filho(no, QStringLiteral("Bairro")));
    e.CodigoMunicipio = Texto(Filho(no, QStringLiteral("CodigoMunicipio")));
    // Cidade is expected to hold a code as well, since the value goes through codigoInteiro; a
    // name there is looked up as code 0.
    if (e.CodigoMunicipio.isEmpty())
        e.CodigoMunicipio = Texto(Filho(no, QStringLiteral("Cidade")));
    e.UF = Texto(Filho(no, QStringLiteral("Uf")));
    if (e.UF.isEmpty())
        e.UF = Texto(Filho(no, QStringLiteral("Estado")));
    QString uf, nome;
    DadosDoMunicipio(codigoInteiro(e.CodigoMunicipio), uf, QString(), nome, false);
    // The name comes from the municipality lookup and not from the XML. For the state it is the
    // other way round: a written one wins and the lookup fills a gap.
    e.xMunicipio = nome;
    if (e.UF.isEmpty())
        e.UF = uf;
    if (comPais)
        e.CodigoPais =
            ObterConteudo(Filho(no, QStringLiteral("CodigoPais")), TFiscalTipoCampo::tcInt).toInt();
    e.CEP = Texto(Filho(no, QStringLiteral("Cep")));
}

void TNFSeR_ABRASFv1::LerConstrucaoCivil(const TFiscalXmlNode& pai) {
    if (const TFiscalXmlNode c = Filho(pai, QStringLiteral("ConstrucaoCivil"))) {
        NFSe->ConstrucaoCivil.CodigoObra = Texto(Filho(c, QStringLiteral("CodigoObra")));
        NFSe->ConstrucaoCivil.Art = Texto(Filho(c, QStringLiteral("Art")));
    }
}

void TNFSeR_ABRASFv1::LerCancelamento(const TFiscalXmlNode& comp) {
    // Two names are accepted for both the outer and the inner element. x may be null at this
    // point: Filho then gives a null node, so a single test on k covers a note without
    // cancellation.
    TFiscalXmlNode x = Filho(comp, QStringLiteral("NfseCancelamento"));
    if (!x)
        x = Filho(comp, QStringLiteral("CancelamentoNfse"));
    TFiscalXmlNode k = Filho(x, QStringLiteral("Confirmacao"));
    if (!k)
        k = Filho(x, QStringLiteral("ConfirmacaoCancelamento"));
    if (!k)
        return;
    TConfirmacaoCancelamento& c = NFSe->NfseCancelamento;
    if (const TFiscalXmlNode pedido =
            Filho(Filho(k, QStringLiteral("Pedido")), QStringLiteral("InfPedidoCancelamento"))) {
        // id may be null too; the four fields read from it then become empty.
        const TFiscalXmlNode id = Filho(pedido, QStringLiteral("IdentificacaoNfse"));
        c.Pedido.IdentificacaoNfse.Numero = Texto(Filho(id, QStringLiteral("Numero")));
        c.Pedido.IdentificacaoNfse.Cnpj = Texto(Filho(id, QStringLiteral("Cnpj")));
        c.Pedido.IdentificacaoNfse.InscricaoMunicipal =
            Texto(Filho(id, QStringLiteral("InscricaoMunicipal")));
        c.Pedido.IdentificacaoNfse.CodigoMunicipio = Texto(Filho(id, QStringLiteral("CodigoMunicipio")));
        c.Pedido.CodigoCancelamento = Texto(Filho(pedido, QStringLiteral("CodigoCancelamento")));
    }
    // A confirmation alone does not make the note cancelled: it starts as normal, and a valid
    // date, not Sucesso, turns it to cancelled below.
    NFSe->SituacaoNfse = TStatusNFSe::snNormal;
    if (const TFiscalXmlNode inf = Filho(k, QStringLiteral("InfConfirmacaoCancelamento"))) {
        c.Sucesso = ObterConteudo(Filho(inf, QStringLiteral("Sucesso")), TFiscalTipoCampo::tcBool).toBool();
        c.DataHora = LerDataHora(inf);
        if (c.DataHora.isValid())
            NFSe->SituacaoNfse = TStatusNFSe::snCancelado;
    }
    // Second place to look: when InfConfirmacaoCancelamento is absent or has no valid date, the
    // date is taken from directly under the confirmation.
    if (!c.DataHora.isValid()) {
        c.DataHora = LerDataHoraCancelamento(k);
        if (c.DataHora.isValid())
            NFSe->SituacaoNfse = TStatusNFSe::snCancelado;
    }
}

void TNFSeR_ABRASFv1::LerSubstituicao(const TFiscalXmlNode& comp) {
    // Any of the three levels may be missing: a null node is passed down the chain and ends as an
    // empty text.
    NFSe->NfseSubstituidora = Texto(
        Filho(Filho(Filho(comp, QStringLiteral("NfseSubstituicao")), QStringLiteral("SubstituicaoNfse")),
              QStringLiteral("NfseSubstituidora")));
}

bool TNFSeR_ABRASFv1::LerXmlRps(const TFiscalXmlNode& raiz) {
    const TFiscalXmlNode f = Filho(raiz, QStringLiteral("InfRps"));
    // A root without InfRps still counts as read: the result is true and the model stays cleared.
    if (!f)
        return true;
    TNFSe& n = *NFSe;
    bool ok = false;
    if (const TFiscalXmlNode rps = Filho(f, QStringLiteral("IdentificacaoRps")))
        LerIdentificacaoRps(rps, n.IdentificacaoRps);
    n.DataEmissao = LerDataEmissao(f);
    n.NaturezaOperacao = StrToNaturezaOperacao(ok, Texto(Filho(f, QStringLiteral("NaturezaOperacao"))));
    n.RegimeEspecialTributacao = FpProvider.StrToRegimeEspecialTributacao(
        ok, Texto(Filho(f, QStringLiteral("RegimeEspecialTributacao"))));
    n.OptanteSimplesNacional =
        FpProvider.StrToSimNao(ok, Texto(Filho(f, QStringLiteral("OptanteSimplesNacional"))));
    n.IncentivadorCultural =
        FpProvider.StrToSimNao(ok, Texto(Filho(f, QStringLiteral("IncentivadorCultural"))));
    n.StatusRps = StrToStatusRPS(ok, Texto(Filho(f, QStringLiteral("Status"))));
    // Same reader as for the RPS itself, aimed at the field of the one being replaced.
    if (const TFiscalXmlNode s = Filho(f, QStringLiteral("RpsSubstituido")))
        LerIdentificacaoRps(s, n.RpsSubstituido);
    if (const TFiscalXmlNode s = Filho(f, QStringLiteral("Servico")))
        LerServico(s);
    // An RPS gives just the provider's numbers here, so the name and address are not read as they
    // are for a note.
    if (const TFiscalXmlNode p = Filho(f, QStringLiteral("Prestador")))
        LerIdentificacaoPrestador(p);
    TFiscalXmlNode t = Filho(f, QStringLiteral("TomadorServico"));
    if (!t)
        t = Filho(f, QStringLiteral("Tomador"));
    if (t)
        LerTomador(t);
    if (const TFiscalXmlNode i = Filho(f, QStringLiteral("IntermediarioServico")))
        LerIntermediario(i);
    LerConstrucaoCivil(f);
    return true;
}

} // namespace nfse
