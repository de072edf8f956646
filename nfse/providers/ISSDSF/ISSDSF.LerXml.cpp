/*
 * Reads one XML text of the flat layout into the note the reader works on. LerXml parses the text,
 * tells an issued note from an RPS by its element names and hands the root to LerXmlNfse or
 * LerXmlRps. Both fill the header, the parties and the taxes, then sum deductions and items, and
 * last compose the description, which needs the items. The issued form goes on to derive the
 * nature of the operation, the ISS, the net value and the tax base from those sums, so these steps
 * cannot change places.
 */
#include "ISSDSF.LerXml.h"

#include "Exception.h"
#include "FiscalDFeUtil.h"
#include "FiscalNFSeXFuncoes.h"
#include "FiscalNFSeXProviderBase.h"
#include "MunicipioTOM.h"

namespace nfse {

namespace {

// A code table of the layout: the first row is what any other text (the empty one too) gives.
template <typename E, size_t N>
E codigo(const QString& texto, const QStringView (&textos)[N], const E (&valores)[N]) {
    // StrToEnumValue takes the values as int, so the enum table is copied into a parallel array.
    // Text i stands for value i, and the shared N makes the compiler refuse tables of different
    // lengths. With the texts N and C and the values srNormal and srCancelado, C gives srCancelado
    // and X gives srNormal.
    int ordinais[N];
    for (size_t i = 0; i < N; ++i)
        ordinais[i] = static_cast<int>(valores[i]);
    bool ok = false;
    // Whether the text was found is not passed on, so a caller cannot tell an unknown code from
    // the first row. Where that matters, the caller tests for empty text before the call.
    return static_cast<E>(StrToEnumValue(ok, texto, textos, ordinais));
}

// Spaces around the number are ignored. Empty text, text with other characters and a number too
// large for int give 0 instead of an error: " 42 " gives 42, "42x" gives 0.
int inteiro(const QString& s) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

bool TNFSeR_ISSDSF::LerXml() {
    if (Arquivo.isEmpty())
        throw Exception(QStringLiteral("Arquivo xml não carregado."));
    // The treated text replaces Arquivo, so the parser and the search for the number elements
    // below work on the same text.
    Arquivo = TratarXml(Arquivo);
    if (!Document)
        Document = std::make_unique<TFiscalXmlDocument>();
    Document->Clear();
    Document->LoadFromXml(Arquivo);
    // The layout has no element that tells the two forms apart; only an issued note has a number.
    tpXML = Arquivo.contains(QLatin1String("NumeroNota")) || Arquivo.contains(QLatin1String("NumeroNFe"))
                ? TtpXML::txmlNFSe
                : TtpXML::txmlRPS;
    const TFiscalXmlNode raiz = Document->Root();
    if (!raiz)
        throw Exception(QStringLiteral("Arquivo xml vazio."));
    // The result is kept in a variable so that the document is released only after the reader has
    // finished with its nodes. If the reader throws, the document stays, and the Clear above
    // empties it at the next reading.
    const bool ok = tpXML == TtpXML::txmlNFSe ? LerXmlNfse(raiz) : LerXmlRps(raiz);
    Document.reset();
    return ok;
}

// LerXmlNfse calls this only with a code, LerXmlRps also with an empty one. In that case the IBGE
// code the note already holds decides the name and the state. The name is replaced on each call,
// while a state that is already set stays.
void TNFSeR_ISSDSF::LerCidadeTomador(const QString& tom) {
    TEndereco& e = NFSe->Tomador.Endereco;
    if (!tom.isEmpty())
        e.CodigoMunicipio = CodMunicipioTOMToIBGE(tom);
    QString uf, nome;
    // An IBGE code that is empty or not a number goes into the lookup as 0.
    DadosDoMunicipio(inteiro(e.CodigoMunicipio), uf, QString(), nome, false);
    e.xMunicipio = nome;
    if (e.UF.isEmpty())
        e.UF = uf;
}

// Three blocks hang on one leading element each: RazaoSocialPrestador, RazaoSocialTomador and
// CodigoAtividade. If it is empty, the whole block is skipped and the note keeps its earlier
// values, even if other elements of the block are filled. Inside a block that is read, an empty
// element usually overwrites the field.
bool TNFSeR_ISSDSF::LerXmlNfse(const TFiscalXmlNode& ANode) {
    if (!ANode)
        return true;
    TNFSe& n = *NFSe;
    auto texto = [&ANode](const char* nome) { return Texto(Filho(ANode, QLatin1String(nome))); };
    auto valor = [&ANode](const char* nome, TFiscalTipoCampo tipo) {
        return ObterConteudo(Filho(ANode, QLatin1String(nome)), tipo).toDouble();
    };

    // The number may come under either of the two names by which LerXml recognises an issued note;
    // NumeroNota goes before NumeroNFe.
    n.Numero = texto("NumeroNota");
    if (n.Numero.isEmpty())
        n.Numero = texto("NumeroNFe");
    n.NumeroLote = texto("NumeroLote");
    n.CodigoVerificacao = texto("CodigoVerificacao");
    if (n.CodigoVerificacao.isEmpty())
        n.CodigoVerificacao = texto("CodigoVerificao");
    // The RPS date serves three fields: its own, Competencia, and DataEmissao when
    // DataProcessamento gives no valid date. It therefore has to be read before the other two.
    n.DataEmissaoRps =
        ObterConteudo(Filho(ANode, QStringLiteral("DataEmissaoRPS")), TFiscalTipoCampo::tcDat).toDateTime();
    n.Competencia = n.DataEmissaoRps;
    n.DataEmissao =
        ObterConteudo(Filho(ANode, QStringLiteral("DataProcessamento")), TFiscalTipoCampo::tcDatHor)
            .toDateTime();
    if (!n.DataEmissao.isValid())
        n.DataEmissao = n.DataEmissaoRps;

    // The test for empty text is needed because codigo would turn an absent status into srNormal
    // and so overwrite the one the note has.
    if (const QString situacao = texto("SituacaoRPS"); !situacao.isEmpty()) {
        static constexpr QStringView t[] = {u"N", u"C"};
        static constexpr TStatusRPS v[] = {TStatusRPS::srNormal, TStatusRPS::srCancelado};
        n.StatusRps = codigo(situacao, t, v);
    }

    if (const QString razao = texto("RazaoSocialPrestador"); !razao.isEmpty()) {
        n.Prestador.RazaoSocial = razao;
        n.Prestador.IdentificacaoPrestador.InscricaoMunicipal = texto("InscricaoMunicipalPrestador");
        n.Prestador.Contato.Telefone = texto("DDDPrestador") + texto("TelefonePrestador");
    }

    n.IdentificacaoRps.Numero = texto("NumeroRPS");
    n.IdentificacaoRps.Serie = texto("SerieRPS");
    n.IdentificacaoRps.Tipo = TTipoRPS::trRPS;
    // An ID that is already set is kept. Otherwise it is made of the ASCII digits of the RPS
    // number, leading zeros included: "A-0012/3" gives "00123". A number without digits leaves the
    // ID empty.
    if (n.InfID.ID.isEmpty()) {
        QString digitos;
        for (QChar c : n.IdentificacaoRps.Numero)
            if (c >= u'0' && c <= u'9')
                digitos += c;
        n.InfID.ID = digitos;
    }
    if (const QString serie = texto("SeriePrestacao"); !serie.isEmpty())
        n.SeriePrestacao = serie;

    if (const QString razao = texto("RazaoSocialTomador"); !razao.isEmpty()) {
        TDadosTomador& t = n.Tomador;
        t.RazaoSocial = razao;
        t.IdentificacaoTomador.InscricaoMunicipal = texto("InscricaoMunicipalTomador");
        t.IdentificacaoTomador.CpfCnpj = texto("CPFCNPJTomador");
        t.Endereco.TipoLogradouro = texto("TipoLogradouroTomador");
        t.Endereco.Endereco = texto("LogradouroTomador");
        t.Endereco.Numero = texto("NumeroEnderecoTomador");
        t.Endereco.Complemento = texto("ComplementoEnderecoTomador");
        t.Endereco.TipoBairro = texto("TipoBairroTomador");
        // Unlike its neighbours in this block, the district is kept when the element is empty.
        if (const QString bairro = texto("BairroTomador"); !bairro.isEmpty())
            t.Endereco.Bairro = bairro;
        t.Endereco.CEP = texto("CEPTomador");
        if (const QString cidade = texto("CidadeTomador"); !cidade.isEmpty())
            LerCidadeTomador(cidade);
        t.Contato.Telefone = texto("DDDTomador") + texto("TelefoneTomador");
        t.Contato.Email = texto("EmailTomador");
    }

    n.TipoRecolhimento = texto("TipoRecolhimento").toUpper();

    // The layout has one activity code, which fills both the CNAE and the municipal tax code.
    // Without it no rate, tax or operation is read, and the calculations at the end use what the
    // note already had.
    if (const QString atividade = texto("CodigoAtividade"); !atividade.isEmpty()) {
        TDadosServico& s = n.Servico;
        TValores& v = s.Valores;
        s.CodigoCnae = atividade;
        s.CodigoTributacaoMunicipio = atividade;
        if (const QString municipio = texto("MunicipioPrestacao"); !municipio.isEmpty())
            s.CodigoMunicipio = CodMunicipioTOMToIBGE(municipio);
        v.Aliquota = valor("AliquotaAtividade", TFiscalTipoCampo::tcDe3);
        v.ValorPis = valor("ValorPIS", TFiscalTipoCampo::tcDe2);
        v.ValorCofins = valor("ValorCOFINS", TFiscalTipoCampo::tcDe2);
        v.ValorInss = valor("ValorINSS", TFiscalTipoCampo::tcDe2);
        v.ValorIr = valor("ValorIR", TFiscalTipoCampo::tcDe2);
        v.ValorCsll = valor("ValorCSLL", TFiscalTipoCampo::tcDe2);
        v.AliquotaPis = valor("AliquotaPIS", TFiscalTipoCampo::tcDe2);
        v.AliquotaCofins = valor("AliquotaCOFINS", TFiscalTipoCampo::tcDe2);
        v.AliquotaInss = valor("AliquotaINSS", TFiscalTipoCampo::tcDe2);
        v.AliquotaIr = valor("AliquotaIR", TFiscalTipoCampo::tcDe2);
        v.AliquotaCsll = valor("AliquotaCSLL", TFiscalTipoCampo::tcDe2);
        {
            static constexpr QStringView t[] = {u"A", u"R"};
            static constexpr TnfseSituacaoTributaria r[] = {TnfseSituacaoTributaria::stNormal,
                                                            TnfseSituacaoTributaria::stRetencao};
            v.IssRetido = codigo(texto("TipoRecolhimento"), t, r);
        }
        // The one letter answers two questions: which operation it is, and whether materials are
        // deducted. For the second, B means yes, and A or any text not in the table means no.
        const QString operacao = texto("Operacao");
        bool ok = false;
        s.Operacao = StrToOperacao(ok, operacao);
        {
            static constexpr QStringView t[] = {u"A", u"B"};
            static constexpr TnfseSimNao r[] = {TnfseSimNao::snNao, TnfseSimNao::snSim};
            n.DeducaoMateriais = codigo(operacao, t, r);
        }
        // The letter is spread over several fields: K sets the nature no5, H marks the Simples
        // Nacional option and M the individual micro-entrepreneur. Each table knows only its own
        // letter, so M gives retMicroempresarioIndividual but snNao for the option. The nature set
        // here is provisional, as the switch near the end may replace it.
        const QString tributacao = texto("Tributacao");
        s.Tributacao = FpProvider.StrToTributacao(ok, tributacao);
        if (tributacao.compare(QLatin1String("K"), Qt::CaseInsensitive) == 0)
            n.NaturezaOperacao = TnfseNaturezaOperacao::no5;
        {
            static constexpr QStringView t[] = {u"T", u"H"};
            static constexpr TnfseSimNao r[] = {TnfseSimNao::snNao, TnfseSimNao::snSim};
            n.OptanteSimplesNacional = codigo(tributacao, t, r);
        }
        {
            static constexpr QStringView t[] = {u"T", u"M"};
            static constexpr TnfseRegimeEspecialTributacao r[] = {
                TnfseRegimeEspecialTributacao::retNenhum,
                TnfseRegimeEspecialTributacao::retMicroempresarioIndividual};
            n.RegimeEspecialTributacao = codigo(tributacao, t, r);
        }
    }

    if (const QString descricao = texto("DescricaoRPS"); !descricao.isEmpty())
        n.OutrasInformacoes = descricao;
    if (const QString motivo = texto("MotCancelamento"); !motivo.isEmpty())
        n.MotivoCancelamento = motivo;
    if (const QString intermediario = texto("CPFCNPJIntermediario"); !intermediario.isEmpty())
        n.Intermediario.Identificacao.CpfCnpj = intermediario;
    // An escaped ampersand that is still in the address becomes a plain one, so that the
    // parameters of the address are separated properly.
    n.Link = texto("URLNotaFiscal").replace(QLatin1String("&amp;"), QLatin1String("&"));

    // The two totals are reset only when the XML brings deductions or items. Without them, the
    // totals the note already had go into the amounts below.
    LerDeducoes(ANode);
    LerItens(ANode);
    LerDiscriminacao(ANode);

    TDadosServico& s = n.Servico;
    TValores& v = s.Valores;
    // This runs after the service block because it needs the operation, the taxation and the
    // municipality read there. Two equal codes give no1, and two empty ones count as equal. An
    // operation without a case keeps the nature set before.
    switch (s.Operacao) {
    case TOperacao::toSemDeducao:
    case TOperacao::toComDeducaoMateriais:
        // The layout never carries the issuer's address: a service rendered in a named
        // municipality counts as rendered outside.
        n.NaturezaOperacao = s.CodigoMunicipio == n.Prestador.Endereco.CodigoMunicipio
                                 ? TnfseNaturezaOperacao::no1
                                 : TnfseNaturezaOperacao::no2;
        break;
    // Only these two kinds of taxation decide the nature here; with any other the earlier value
    // stays.
    case TOperacao::toImuneIsenta:
        if (s.Tributacao == TTributacao::ttIsentaISS)
            n.NaturezaOperacao = TnfseNaturezaOperacao::no3;
        else if (s.Tributacao == TTributacao::ttImune)
            n.NaturezaOperacao = TnfseNaturezaOperacao::no4;
        break;
    default:
        break;
    }

    // The layout carries the rate but no ISS amount: the amounts follow from the rate.
    if ((v.ValorIssRetido == 0 || v.ValorIss == 0) && v.Aliquota > 0) {
        // The rate is a percentage: 5 on services of 1000.00 gives an ISS of 50.00, which is also
        // the retained amount when the ISS is retained. The block runs if either amount is 0, so
        // with nothing retained ValorIss is calculated anew whenever there is a rate.
        if (v.IssRetido == TnfseSituacaoTributaria::stRetencao)
            v.ValorIssRetido = v.Aliquota / 100 * v.ValorServicos;
        v.ValorIss = v.Aliquota / 100 * v.ValorServicos;
    }
    // ISS lowers the net value only when it is retained. Services of 1000.00 with PIS 6.50, COFINS
    // 30.00 and retained ISS 50.00 leave 913.50. The discounts are not read by this class, so they
    // count with the values the note already had.
    v.ValorLiquidoNfse = v.ValorServicos - (v.ValorPis + v.ValorCofins + v.ValorInss + v.ValorIr +
                                            v.ValorCsll + v.ValorDeducoes + v.DescontoCondicionado +
                                            v.DescontoIncondicionado + v.ValorIssRetido);
    // Taxes and the conditional discount do not lower the base: services of 1000.00 with
    // deductions of 200.00 give 800.00.
    v.BaseCalculo = v.ValorServicos - (v.ValorDeducoes + v.DescontoIncondicionado);
    return true;
}

// The fields are assigned without the leading-element tests of LerXmlNfse, so an empty element
// clears what the note had. The exceptions are the two municipality codes, which are replaced only
// when the element has text. Net value, base and ISS amount are not derived in this form; the
// totals of deductions and services are.
bool TNFSeR_ISSDSF::LerXmlRps(const TFiscalXmlNode& ANode) {
    if (!ANode)
        return true;
    TNFSe& n = *NFSe;
    auto texto = [&ANode](const char* nome) { return Texto(Filho(ANode, QLatin1String(nome))); };
    auto valor = [&ANode](const char* nome, TFiscalTipoCampo tipo) {
        return ObterConteudo(Filho(ANode, QLatin1String(nome)), tipo).toDouble();
    };

    n.Prestador.RazaoSocial = texto("RazaoSocialPrestador");
    n.Prestador.IdentificacaoPrestador.InscricaoMunicipal = texto("InscricaoMunicipalPrestador");
    n.Prestador.Contato.Telefone = texto("DDDPrestador") + texto("TelefonePrestador");
    n.IdentificacaoRps.Serie = texto("SerieRPS");
    n.IdentificacaoRps.Numero = texto("NumeroRPS");
    n.IdentificacaoRps.Tipo = TTipoRPS::trRPS;
    n.DataEmissaoRps =
        ObterConteudo(Filho(ANode, QStringLiteral("DataEmissaoRPS")), TFiscalTipoCampo::tcDatHor)
            .toDateTime();
    // Only an "N" exactly is a normal RPS here.
    n.StatusRps = texto("SituacaoRPS") == u"N" ? TStatusRPS::srNormal : TStatusRPS::srCancelado;
    n.RpsSubstituido.Serie = texto("SerieRPSSubstituido");
    n.RpsSubstituido.Numero = texto("NumeroRPSSubstituido");
    n.NfseSubstituida = texto("NumeroNFSeSubstituida");
    n.SeriePrestacao = texto("SeriePrestacao");

    TDadosTomador& t = n.Tomador;
    t.IdentificacaoTomador.InscricaoMunicipal = texto("InscricaoMunicipalTomador");
    t.IdentificacaoTomador.CpfCnpj = texto("CPFCNPJTomador");
    t.IdentificacaoTomador.DocEstrangeiro = texto("DocTomadorEstrangeiro");
    t.RazaoSocial = texto("RazaoSocialTomador");
    t.Endereco.TipoLogradouro = texto("TipoLogradouroTomador");
    t.Endereco.Endereco = texto("LogradouroTomador");
    t.Endereco.Numero = texto("NumeroEnderecoTomador");
    t.Endereco.Complemento = texto("ComplementoEnderecoTomador");
    t.Endereco.TipoBairro = texto("TipoBairroTomador");
    t.Endereco.Bairro = texto("BairroTomador");
    LerCidadeTomador(texto("CidadeTomador"));
    t.Endereco.CEP = texto("CEPTomador");
    t.Contato.Email = texto("EmailTomador");
    t.Contato.Telefone = texto("DDDTomador") + texto("TelefoneTomador");

    // The upper case matters for IssRetido below, which compares with a capital A: "a" counts as
    // normal too. Any other text, the empty one included, counts as retained, whereas the table in
    // LerXmlNfse falls back to normal.
    n.TipoRecolhimento = texto("TipoRecolhimento").toUpper();
    // The layout writes the building's registration in the field the RPS writer takes it from.
    n.ConstrucaoCivil.Endereco.CodigoMunicipio = texto("InscricaoMunicipalObra");

    TDadosServico& s = n.Servico;
    TValores& v = s.Valores;
    s.CodigoCnae = texto("CodigoAtividade");
    if (const QString municipio = texto("MunicipioPrestacao"); !municipio.isEmpty())
        s.CodigoMunicipio = CodMunicipioTOMToIBGE(municipio);
    bool ok = false;
    s.Operacao = StrToOperacao(ok, texto("Operacao"));
    s.Tributacao = FpProvider.StrToTributacao(ok, texto("Tributacao"));
    v.Aliquota = valor("AliquotaAtividade", TFiscalTipoCampo::tcDe4);
    v.IssRetido =
        n.TipoRecolhimento == u"A" ? TnfseSituacaoTributaria::stNormal : TnfseSituacaoTributaria::stRetencao;
    v.ValorPis = valor("ValorPIS", TFiscalTipoCampo::tcDe2);
    v.ValorCofins = valor("ValorCOFINS", TFiscalTipoCampo::tcDe2);
    v.ValorInss = valor("ValorINSS", TFiscalTipoCampo::tcDe2);
    v.ValorIr = valor("ValorIR", TFiscalTipoCampo::tcDe2);
    v.ValorCsll = valor("ValorCSLL", TFiscalTipoCampo::tcDe2);
    // The rates are read as tcDe4 in this form, while LerXmlNfse uses tcDe3 for the activity and
    // tcDe2 for the other rates. The two blocks look alike but are not interchangeable.
    v.AliquotaPis = valor("AliquotaPIS", TFiscalTipoCampo::tcDe4);
    v.AliquotaCofins = valor("AliquotaCOFINS", TFiscalTipoCampo::tcDe4);
    v.AliquotaInss = valor("AliquotaINSS", TFiscalTipoCampo::tcDe4);
    v.AliquotaIr = valor("AliquotaIR", TFiscalTipoCampo::tcDe4);
    v.AliquotaCsll = valor("AliquotaCSLL", TFiscalTipoCampo::tcDe4);
    n.OutrasInformacoes = texto("DescricaoRPS");
    n.MotivoCancelamento = texto("MotCancelamento");
    n.Intermediario.Identificacao.CpfCnpj = texto("CPFCNPJIntermediario");

    LerDeducoes(ANode);
    LerItens(ANode);
    LerDiscriminacao(ANode);
    return true;
}

// A missing group, or one without a Deducao, returns before anything is touched, so the note keeps
// its list and its total. With at least one entry both are rebuilt from nothing, and reading the
// same text twice does not double them.
void TNFSeR_ISSDSF::LerDeducoes(const TFiscalXmlNode& ANode) {
    const TFiscalXmlNode grupo = Filho(ANode, QStringLiteral("Deducoes"));
    if (!grupo)
        return;
    const std::vector<TFiscalXmlNode> deducoes = TFiscalXmlDocument::Filhos(grupo, QStringLiteral("Deducao"));
    if (deducoes.empty())
        return;
    TDadosServico& s = NFSe->Servico;
    s.Deducao.Clear();
    s.Valores.ValorDeducoes = 0;
    for (const TFiscalXmlNode& d : deducoes) {
        TDeducaoCollectionItem& item = s.Deducao.New();
        {
            // The empty text stands first because the first row is the fallback of codigo: an
            // absent or unknown text becomes dpNenhum and not a percentage. The table of deduction
            // types below is built the same way.
            static constexpr QStringView t[] = {u"", u"Percentual", u"Valor"};
            static constexpr TDeducaoPor v[] = {TDeducaoPor::dpNenhum, TDeducaoPor::dpPercentual,
                                                TDeducaoPor::dpValor};
            item.DeducaoPor = codigo(Texto(Filho(d, QStringLiteral("DeducaoPor"))), t, v);
        }
        {
            static constexpr QStringView t[] = {u"", u"Despesas com Materiais",
                                                u"Despesas com Sub-empreitada", u"Deducao de Valor",
                                                u"Servicos de Veiculacao e Divulgacao"};
            static constexpr TTipoDeducao v[] = {TTipoDeducao::tdNenhum, TTipoDeducao::tdMateriais,
                                                 TTipoDeducao::tdSubEmpreitada, TTipoDeducao::tdValor,
                                                 TTipoDeducao::tdVeiculacao};
            item.TipoDeducao = codigo(Texto(Filho(d, QStringLiteral("TipoDeducao"))), t, v);
        }
        item.CpfCnpjReferencia = Texto(Filho(d, QStringLiteral("CPFCNPJReferencia")));
        item.NumeroNFReferencia = Texto(Filho(d, QStringLiteral("NumeroNFReferencia")));
        item.ValorTotalReferencia =
            ObterConteudo(Filho(d, QStringLiteral("ValorTotalReferencia")), TFiscalTipoCampo::tcDe2)
                .toDouble();
        item.PercentualDeduzir =
            ObterConteudo(Filho(d, QStringLiteral("PercentualDeduzir")), TFiscalTipoCampo::tcDe2).toDouble();
        item.ValorDeduzir =
            ObterConteudo(Filho(d, QStringLiteral("ValorDeduzir")), TFiscalTipoCampo::tcDe2).toDouble();
        // Only ValorDeduzir enters the total; PercentualDeduzir is stored but not applied. Entries
        // of 100.00 and 50.00 make 150.00, and a percentage entry whose ValorDeduzir is 0 adds
        // nothing.
        s.Valores.ValorDeducoes += item.ValorDeduzir;
    }
}

// As with the deductions, the list and ValorServicos are replaced only when the XML has at least
// one Item. ValorServicos has no other source in this class.
void TNFSeR_ISSDSF::LerItens(const TFiscalXmlNode& ANode) {
    const TFiscalXmlNode grupo = Filho(ANode, QStringLiteral("Itens"));
    if (!grupo)
        return;
    const std::vector<TFiscalXmlNode> itens = TFiscalXmlDocument::Filhos(grupo, QStringLiteral("Item"));
    if (itens.empty())
        return;
    TDadosServico& s = NFSe->Servico;
    s.ItemServico.Clear();
    s.Valores.ValorServicos = 0;
    for (const TFiscalXmlNode& i : itens) {
        TItemServicoCollectionItem& item = s.ItemServico.New();
        item.Descricao = Texto(Filho(i, QStringLiteral("DiscriminacaoServico")));
        item.Quantidade =
            ObterConteudo(Filho(i, QStringLiteral("Quantidade")), TFiscalTipoCampo::tcDe2).toDouble();
        item.ValorUnitario =
            ObterConteudo(Filho(i, QStringLiteral("ValorUnitario")), TFiscalTipoCampo::tcDe2).toDouble();
        // The total is taken as the service wrote it and is not checked against quantity and unit
        // price: 2 at 50.00 with a ValorTotal of 99.90 adds 99.90 to the services.
        item.ValorTotal =
            ObterConteudo(Filho(i, QStringLiteral("ValorTotal")), TFiscalTipoCampo::tcDe2).toDouble();
        static constexpr QStringView t[] = {u"N", u"S"};
        static constexpr TnfseSimNao v[] = {TnfseSimNao::snNao, TnfseSimNao::snSim};
        item.Tributavel = codigo(Texto(Filho(i, QStringLiteral("Tributavel"))), t, v);
        s.Valores.ValorServicos += item.ValorTotal;
    }
}

void TNFSeR_ISSDSF::LerDiscriminacao(const TFiscalXmlNode& ANode) {
    // The layout has no description of its own: the items' texts say what was rendered, one after
    // the other as the service's line breaks become "; ", and a note without items has the text
    // of its RPS.
    QStringList textos;
    // This reads the note's item list and not the XML, so LerItens has to run first. If the XML
    // had no items, those already in the note supply the text before DescricaoRPS is considered.
    const TDadosServico& s = NFSe->Servico;
    for (int i = 0; i < s.ItemServico.Count(); ++i)
        if (const QString t = s.ItemServico[i].Descricao.trimmed(); !t.isEmpty())
            textos << t;
    NFSe->Servico.Discriminacao = textos.isEmpty()
                                      ? Texto(Filho(ANode, QStringLiteral("DescricaoRPS"))).trimmed()
                                      : textos.join(QStringLiteral("; "));
}

} // namespace nfse
