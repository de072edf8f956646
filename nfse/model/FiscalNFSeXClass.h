/*
 * Holds the data of one note as nested records, with TNFSe at the top and its parts stored by
 * value. Readers write straight into the public fields, and the records neither validate the
 * values nor derive one from another, so related fields agree only if the writer makes them agree.
 * Repeated parts sit in TFiscalObjectList and grow through New. Clear readies a note for another
 * reading, and LinkNFSe reads the number, codes, issuer, net value and issue date back to form the
 * public address.
 */
#pragma once

#include "FiscalNFSeXConversao.h"
#include "TFiscalObjectList.h"

#include <QDateTime>
#include <QString>

// The in-memory form of one NFS-e (or the RPS behind it). Owned parts are members, alive as long as
// their owner; dates are QDateTime, null for no date.
namespace nfse {

struct TInfID {
    QString ID;
};

// Serves both the note's own RPS and the one it replaces. Clear treats them differently: it
// empties the replaced one, but resets only the type of the note's own.
struct TIdentificacaoRps {
    QString Numero;
    QString Serie;
    TTipoRPS Tipo = TTipoRPS::trRPS;
};

// Codes and names are separate fields with no lookup between them; setting CodigoMunicipio does
// not fill xMunicipio.
struct TEndereco {
    QString EnderecoInformado, TipoLogradouro, Endereco, Numero, Complemento, TipoBairro, Bairro,
        CodigoMunicipio, UF, CEP, xMunicipio;
    int CodigoPais = 0;
    QString xPais;
};

struct TContato {
    QString Telefone, Email, DDD, TipoTelefone, xSite;
};

class TIdentificacao {
public:
    // The same field as CpfCnpj, whether it holds a CPF or a CNPJ.
    const QString& Cnpj() const { return CpfCnpj; }
    // Stores the text as given, punctuation included; LinkNFSe later puts the issuer's value into
    // the address in that same form.
    void SetCnpj(const QString& v) { CpfCnpj = v; }
    QString CpfCnpj, InscricaoMunicipal, InscricaoEstadual, DocEstrangeiro;
    TTipoPessoa Tipo = TTipoPessoa::tpPFNaoIdentificada;
    QString Nif, CAEPF;
};

// LinkNFSe takes CpfCnpj and InscricaoMunicipal from IdentificacaoPrestador when the caller's
// parameters leave them empty.
struct TDadosPrestador {
    TIdentificacao IdentificacaoPrestador;
    QString RazaoSocial, NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
    int cUF = 0;
    QString crc, crc_estado;
    double ValorReceitaBruta = 0;
    QString Anexo;
    QDateTime DataInicioAtividade;
};

struct TDadosTomador {
    TIdentificacao IdentificacaoTomador;
    QString RazaoSocial, NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
    // Both flags start at snSim and Clear does not touch them, so a reader that finds no such
    // information leaves the answer as yes.
    TnfseSimNao AtualizaTomador = TnfseSimNao::snSim;
    TnfseSimNao TomadorExterior = TnfseSimNao::snSim;
};

struct TDadosIntermediario {
    TIdentificacao Identificacao;
    QString RazaoSocial;
    // Starts as stRetencao, unlike the field of the same name in TValores, which starts as
    // stNormal.
    TnfseSituacaoTributaria IssRetido = TnfseSituacaoTributaria::stRetencao;
    TEndereco Endereco;
    TContato Contato;
    QString CodigoMunicipio;
};

struct TDadosPessoa {
    TIdentificacao Identificacao;
    QString RazaoSocial, NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
};

struct TDadosConstrucaoCivil {
    QString CodigoObra, Art;
    TEndereco Endereco;
    QString nCei, nProj, nMatri, nNumeroEncapsulamento, inscImobFisc;
};

struct TIdentificacaoOrgaoGerador {
    QString CodigoMunicipio, Uf;
};

// Separate from Servico.Valores, although some names coincide. The address takes its net value
// from Servico.Valores, so a reader that fills only this record gets "0" there.
struct TValoresNfse {
    double BaseCalculo = 0, Aliquota = 0, ValorIss = 0, ValorLiquidoNfse = 0, vCalcDR = 0;
    QString tpBM;
    double vCalcBM = 0, vTotalRet = 0;
};

struct TIdentificacaoNfse {
    QString Numero, Cnpj, InscricaoMunicipal, CodigoMunicipio;
};

struct TPedidoCancelamento {
    TInfID InfID;
    TIdentificacaoNfse IdentificacaoNfse;
    QString CodigoCancelamento;
};

// Carries the request it answers along with the outcome. Of this record Clear resets DataHora
// alone; Sucesso and Pedido keep their values.
struct TConfirmacaoCancelamento {
    TInfID InfID;
    TPedidoCancelamento Pedido;
    bool Sucesso = false;
    QDateTime DataHora;
};

// Deduction documents and the national layout's tax groups: created with the values, never filled
// by the answers this system reads.
struct TDocDeducaoCollectionItem {
    QString chNFSe, chNFe, nDoc, tpDedRed, xDescOutDed;
    QDateTime dtEmiDoc;
    double vDedutivelRedutivel = 0, vDeducaoReducao = 0;
};
struct TtribMun {
    int tribISSQN = 0, tpImunidade = 0, tpRetISSQN = 0;
    double pAliq = 0;
};
struct TtribFed {
    double vRetCP = 0, vRetIRRF = 0, vRetCSLL = 0;
};
struct TtotTrib {
    double vTotTribFed = 0, vTotTribEst = 0, vTotTribMun = 0;
};

// Amounts and rates start at 0, so a value that was absent cannot be told from one that was really
// zero. The document list inside owns its items through unique pointers, which makes this record,
// and those that contain it, impossible to copy; pass them by reference.
struct TValores {
    double ValorServicos = 0, ValorDeducoes = 0, ValorPis = 0, ValorCofins = 0, ValorInss = 0, ValorIr = 0,
           ValorCsll = 0;
    TnfseSituacaoTributaria IssRetido = TnfseSituacaoTributaria::stNormal;
    double ValorIss = 0, OutrasRetencoes = 0, BaseCalculo = 0, Aliquota = 0, AliquotaSN = 0, AliquotaPis = 0,
           AliquotaCofins = 0, AliquotaInss = 0, AliquotaIr = 0, AliquotaCsll = 0, OutrosDescontos = 0,
           ValorLiquidoNfse = 0, ValorIssRetido = 0, DescontoCondicionado = 0, DescontoIncondicionado = 0;
    QString JustificativaDeducao;
    // A different field from OutrasRetencoes above; writing one leaves the other unchanged.
    double valorOutrasRetencoes = 0;
    QString DescricaoOutrasRetencoes;
    double ValorRepasse = 0, ValorDespesasNaoTributaveis = 0, ValorTotalRecebido = 0, ValorTotalTributos = 0,
           IrrfIndenizacao = 0;
    // The withholding flags start at snSim whatever the amounts are, so a tax of 0 still reads as
    // withheld until a reader sets its flag.
    TnfseSimNao RetidoPis = TnfseSimNao::snSim, RetidoCofins = TnfseSimNao::snSim,
                RetidoInss = TnfseSimNao::snSim, RetidoIr = TnfseSimNao::snSim,
                RetidoCsll = TnfseSimNao::snSim;
    double QtdeDiaria = 0, ValorTaxaTurismo = 0, ValorRecebido = 0, AliquotaDeducoes = 0;
    // Not emptied by Clear, unlike the item and deduction lists of the service.
    TFiscalObjectList<TDocDeducaoCollectionItem> DocDeducao;
    TtribMun tribMun;
    TtribFed tribFed;
    TtotTrib totTrib;
    TTipoDeducao TipoDeducao = TTipoDeducao::tdNenhum;
};

// The deduction attached to a single service item; those of the service as a whole go in
// TDeducaoCollectionItem.
struct TDadosDeducao {
    TTipoDeducao TipoDeducao = TTipoDeducao::tdNenhum;
    QString CpfCnpj, NumeroNotaFiscalReferencia;
    double ValorTotalNotaFiscal = 0, PercentualADeduzir = 0, ValorADeduzir = 0;
};

// One line of the service. LerItensServicoJSON fills the description, unit value, quantity and
// total, rounding the numbers to four decimals, so 0.33333 is kept as 0.3333. lerItensTabulados
// also fills ItemListaServico, Aliquota and the tax base. Fields neither of them writes keep the
// defaults below.
struct TItemServicoCollectionItem {
    QString CodServ, CodLCServ, ItemListaServico, Descricao;
    // The unit exists as text and as an enumeration, with independent defaults; changing one does
    // not change the other.
    QString Unidade = QStringLiteral("UN");
    TUnidade TipoUnidade = TUnidade::tuHora;
    // In the tabulated form ValorTotal comes from the field named ValorServico, and
    // ValorBaseCalculo goes both here into BaseCalculo and into ValorBCINSS: a base of "200,00"
    // gives 200 in each.
    double Quantidade = 0, ValorUnitario = 0, ValorTotal = 0, BaseCalculo = 0, ValorDeducoes = 0;
    QString xJustDeducao;
    // lerItensTabulados stores Aliquota as written, without rescaling: "5,00" gives 5 and "0,05"
    // gives 0.05.
    double DescontoCondicionado = 0, DescontoIncondicionado = 0, QtdeDiaria = 0, ValorTaxaTurismo = 0,
           AliqReducao = 0, ValorReducao = 0, Aliquota = 0, ValorISS = 0, ValorISSRetido = 0, AliqISSST = 0,
           ValorISSST = 0, ValorBCCSLL = 0, AliqRetCSLL = 0, ValorCSLL = 0, ValorBCPIS = 0, AliqRetPIS = 0,
           ValorPIS = 0, ValorBCCOFINS = 0, AliqRetCOFINS = 0, ValorCOFINS = 0, ValorBCINSS = 0,
           AliqRetINSS = 0, ValorINSS = 0, ValorBCRetIRRF = 0, AliqRetIRRF = 0, ValorIRRF = 0;
    TnfseSimNao Tributavel = TnfseSimNao::snSim;
    QString CodigoCnae;
    TDadosDeducao DadosDeducao;
    TnfseSimNao TribMunPrestador = TnfseSimNao::snSim;
    QString CodMunPrestacao;
    int SituacaoTributaria = 0;
};
using TItemServicoCollection = TFiscalObjectList<TItemServicoCollectionItem>;

// The percentage and the amount are stored side by side and neither is computed from the other.
struct TDeducaoCollectionItem {
    TDeducaoPor DeducaoPor = TDeducaoPor::dpNenhum;
    TTipoDeducao TipoDeducao = TTipoDeducao::tdNenhum;
    QString CpfCnpjReferencia, NumeroNFReferencia;
    double ValorTotalReferencia = 0, PercentualDeduzir = 0, ValorDeduzir = 0;
};
using TDeducaoCollection = TFiscalObjectList<TDeducaoCollectionItem>;

// Parts of the service that no answer read here fills.
struct TComExterior {
    int mdPrestacao = 0, vincPrest = 0, tpMoeda = 0;
    double vServMoeda = 0;
};
struct TLocacao {
    int categ = 0, objeto = 0;
    QString extensao;
    int nPostes = 0;
};
struct TEvento {
    QString xNome, id;
    QDateTime dtIni, dtFim;
    TEndereco Endereco;
};
struct TExplRod {
    int categVeic = 0, nEixos = 0, rodagem = 0;
    QString sentido, placa, codAcessoPed, codContrato;
};
struct TinfoCompl {
    QString idDocTec, docRef, xInfComp;
};
struct TImpostoCollectionItem {
    int Codigo = 0;
    QString Descricao;
    double Aliquota = 0, Valor = 0;
};

// Clear empties ItemServico and Deducao but leaves the other fields, Valores included, so a reader
// reusing a note must write those itself.
struct TDadosServico {
    TValores Valores;
    // Discriminacao may hold the items in text form. LerItensDiscriminacao looks for them only
    // when the text contains all four of [ ] { }, and takes it as JSON when a quote followed by a
    // colon occurs in it, otherwise as tabulated fields.
    QString ItemListaServico, CodigoCnae, CodigoTributacaoMunicipio, xCodigoTributacaoMunicipio,
        Discriminacao, CodigoMunicipio, MunicipioPrestacaoServico;
    int CodigoPais = 0;
    TnfseExigibilidadeISS ExigibilidadeISS = TnfseExigibilidadeISS::exiExigivel;
    QString IdentifNaoExigibilidade;
    // A number, while CodigoMunicipio is text, so comparing the two needs a conversion; 0 until
    // set.
    int MunicipioIncidencia = 0;
    QString NumeroProcesso, xItemListaServico;
    // Both item readers append, so running them again without Clear would list the same items
    // twice.
    TItemServicoCollection ItemServico;
    TnfseResponsavelRetencao ResponsavelRetencao = TnfseResponsavelRetencao::rtTomador;
    QString Descricao;
    TDeducaoCollection Deducao;
    TOperacao Operacao = TOperacao::toSemDeducao;
    TTributacao Tributacao = TTributacao::ttIsentaISS;
    QString UFPrestacao;
    double ValorCargaTributaria = 0, PercentualCargaTributaria = 0;
    QString FonteCargaTributaria;
    bool PrestadoEmViasPublicas = false;
    TTipoLancamento TipoLancamento = TTipoLancamento::tlDevidoNoMunicPrestador;
    QString CodigoNBS, CodigoInterContr;
    TComExterior comExt;
    TLocacao Locacao;
    TEvento Evento;
    TExplRod ExplRod;
    TinfoCompl infoCompl;
    TFiscalObjectList<TImpostoCollectionItem> Imposto;
};

// Parts every note carries but no answer read here fills.
struct TQuartoCollectionItem {
    int CodigoInternoQuarto = 0, QtdHospedes = 0, QtdDiarias = 0;
    QDateTime CheckIn;
    double ValorDiaria = 0;
};
struct TParcelasCollectionItem {
    QString Parcela;
    QDateTime DataVencimento;
    double Valor = 0;
};
struct TCondicaoPagamento {
    TnfseCondicaoPagamento Condicao = TnfseCondicaoPagamento::cpAVista;
    // Kept apart from Parcelas.Count(): Clear empties the list and leaves this number as it was.
    int QtdParcela = 0;
    TFiscalObjectList<TParcelasCollectionItem> Parcelas;
};
struct TDadosTransportadora {
    QString xNomeTrans, xCpfCnpjTrans, xInscEstTrans, xPlacaTrans, xEndTrans;
    int cMunTrans = 0;
    QString xMunTrans, xUFTrans, xPaisTrans;
    int vTipoFreteTrans = 0;
};
struct TDespesaCollectionItem {
    QString nrDespesa, xDespesa;
    QDateTime dtDespesa;
    double vDespesa = 0;
};
struct TemailCollectionItem {
    QString emailCC;
};
struct TGenericosCollectionItem {
    QString Titulo, Descricao;
};
struct TSubstituicao {
    QString chSubstda, xMotivo;
    int cMotivo = 0;
};
// Repeats some data of the note under its own fields. LinkNFSe uses the note's Numero, not nNFSe,
// and Clear resets the note's verAplic, not this one.
struct TinfNFSe {
    QString ID, xLocEmi, xLocPrestacao, nNFSe, cLocIncid, xLocIncid, xTribNac, xTribMun, xNBS, verAplic;
    int ambGer = 0, tpEmis = 0, procEmi = 0, cStat = 0;
    QDateTime dhProc;
    QString nDFSe;
    TDadosPessoa emit;
    TValoresNfse valores;
};

// The link parameters: empty values are filled from the note by LinkNFSe and stay filled.
struct TLinkNFSeParam {
    int Ambiente = 0; // 0 production, otherwise homologation
    // The two templates and xMunicipio have no source in the note, so the caller must supply them;
    // without the template for the chosen environment the address is empty. ValorServico is text
    // and, when supplied, is inserted exactly as given.
    QString ProLinkURL, HomLinkURL, NumNFSe, CodVerificacao, ChaveAcesso, ValorServico, CNPJ, InscMun,
        xMunicipio;
};

class TNFSe {
public:
    TNFSe() { Clear(); }
    // Deleting the copy also leaves the class without a move, so a note stays at the address where
    // it was created and references to it or its parts hold while it lives. Lists of notes
    // therefore have to hold pointers, as TFiscalObjectList does.
    TNFSe(const TNFSe&) = delete;
    TNFSe& operator=(const TNFSe&) = delete;

    // Resets what a reader writes afresh for each note; the rest keeps its values.
    void Clear();
    // The note's public address from the environment's template; empty without parameters.
    QString LinkNFSe(TLinkNFSeParam* aParam) const;

    void SetInformacoesComplementares(const QString& v) { InformacoesComplementares = v; }

    // Independent of SituacaoNfse: Clear puts that one back to normal and leaves this number
    // alone.
    int Situacao = 0;
    TStatusNFSe SituacaoNfse = TStatusNFSe::snNormal;
    QString NomeArq;
    TInfID InfID;
    TIdentificacaoRps IdentificacaoRps;
    // Source of the date marker in the address; only the date part is used, so the time of issue
    // never shows there.
    QDateTime DataEmissao;
    TnfseNaturezaOperacao NaturezaOperacao = TnfseNaturezaOperacao::no1;
    TnfseRegimeEspecialTributacao RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retNenhum;
    TnfseSimNao OptanteSimplesNacional = TnfseSimNao::snNao;
    TnfseSimNao OptanteMEISimei = TnfseSimNao::snNao;
    QDateTime DataOptanteSimplesNacional;
    TLogradouroLocalPrestacaoServico LogradouLocalPrestacaoServico =
        TLogradouroLocalPrestacaoServico::llpTomador;
    TnfseSimNao IncentivadorCultural = TnfseSimNao::snNao;
    TnfseSimNao Producao = TnfseSimNao::snSim;
    TStatusRPS StatusRps = TStatusRPS::srNormal;
    TIdentificacaoRps RpsSubstituido;
    QDateTime DataEmissaoRps;
    QString SeriePrestacao;
    TDadosServico Servico;
    TFiscalObjectList<TQuartoCollectionItem> Quartos;
    TDadosPrestador Prestador;
    TDadosTomador Tomador;
    TDadosIntermediario Intermediario;
    TDadosConstrucaoCivil ConstrucaoCivil;
    TnfseSimNao DeducaoMateriais = TnfseSimNao::snSim;
    TCondicaoPagamento CondicaoPagamento;
    QDateTime DataPagamento;
    // Text, so it reaches the address exactly as read, leading zeros included.
    QString Numero;
    QString CodigoVerificacao;
    QDateTime Competencia;
    QString NfseSubstituida;
    // LerCampoLink searches this text for a web address, ignoring case, and takes it up to the
    // next space, so it must be filled before that call.
    QString OutrasInformacoes;
    QString InformacoesComplementares;
    double ValorCredito = 0;
    TIdentificacaoOrgaoGerador OrgaoGerador;
    TValoresNfse ValoresNfse;
    QString ChaveAcesso;
    // A value already here wins, because LerCampoLink returns at once when it is not empty.
    // Otherwise it receives the address found in OutrasInformacoes or, failing that, the one
    // LinkNFSe builds.
    QString Link;
    QString NumeroLote;
    QString DescricaoCodigoTributacaoMunicipio;
    QDateTime dhRecebimento;
    TConfirmacaoCancelamento NfseCancelamento;
    QString NfseSubstituidora;
    QString MotivoCancelamento;
    QString CodigoCancelamento;
    int cNFSe = 0;
    QString refNF;
    TTipoEmissao TipoEmissao = TTipoEmissao::teNormalNFSe;
    TEmpreitadaGlobal EmpreitadaGlobal = TEmpreitadaGlobal::EgOutros;
    QString ModeloNFSe;
    TnfseCanhoto Canhoto = TnfseCanhoto::tcNenhum;
    TDadosTransportadora Transportadora;
    TFiscalObjectList<TDespesaCollectionItem> Despesa;
    QString TipoRecolhimento;
    TFiscalObjectList<TemailCollectionItem> email;
    TTipoTributacaoRPS TipoTributacaoRPS = TTipoTributacaoRPS::ttTribnoMun;
    QString Assinatura;
    TRegRec RegRec = TRegRec::regNenhum;
    TFrmRec FrmRec = TFrmRec::frmNenhum;
    // Distinct from the two fields of the same names in Servico; a reader must write each place it
    // wants filled.
    double PercentualCargaTributaria = 0, ValorCargaTributaria = 0, PercentualCargaTributariaMunicipal = 0,
           ValorCargaTributariaMunicipal = 0, PercentualCargaTributariaEstadual = 0,
           ValorCargaTributariaEstadual = 0;
    int TipoNota = 0;
    QString SiglaUF;
    int EspecieDocumento = 0, SerieTalonario = 0, FormaPagamento = 0, NumeroParcelas = 0, id_sis_legado = 0;
    TSituacaoTrib SituacaoTrib = TSituacaoTrib::tsTributadaNoPrestador;
    TFiscalObjectList<TGenericosCollectionItem> Genericos;
    QString verAplic;
    TtpEmit tpEmit = TtpEmit::tePrestador;
    // Clear resets this and RegimeApuracaoSN together, along with the older
    // OptanteSimplesNacional, but nothing keeps the three consistent after that.
    TOptanteSN OptanteSN = TOptanteSN::osnNaoOptante;
    TRegimeApuracaoSN RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
    TSubstituicao subst;
    TinfNFSe infNFSe;
    QString EqptoRecibo;
    QDateTime Vencimento;
};

} // namespace nfse
