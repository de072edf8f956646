#pragma once

#include <QString>

// The coded facts of a service note and of its configuration, and their texts in the NFS-e
// messages, the municipality table and the note INI files. The ordinal of every value is its
// position: the conversion tables hold ordinals.
namespace nfse {

enum class TStatusRPS { srNormal, srCancelado };

enum class TnfseCondicaoPagamento { cpAVista, cpNaApresentacao, cpAPrazo, cpCartaoCredito, cpCartaoDebito };

// The nature of the operation is named "no" and its code; its text is the code. There is no code 16.
// clang-format off
#define TARVELIN_NFSE_NATUREZAS(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) \
    X(12) X(13) X(14) X(15) X(17) X(18) X(50) X(51) X(52) X(53) X(54) X(55) \
    X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) \
    X(68) X(69) X(70) X(71) X(72) X(78) X(79) X(101) X(102) X(103) X(104) X(105) \
    X(106) X(107) X(108) X(109) X(110) X(111) X(112) X(113) X(114) X(115) X(116) X(117) \
    X(118) X(121) X(200) X(201) X(300) X(301) X(400) X(501) X(511) X(512) X(515) X(521) \
    X(522) X(539) X(541) X(549) X(551) X(601) X(611) X(612) X(613) X(615) X(616) X(621) \
    X(622) X(701) X(711) X(712) X(901) X(902) X(911) X(912) X(921) X(931) X(951) X(952) \
    X(971) X(981) X(991) \
    /* end */
// clang-format on

enum class TnfseNaturezaOperacao {
#define TARVELIN_NFSE_NATUREZA_VALOR(codigo) no##codigo,
    TARVELIN_NFSE_NATUREZAS(TARVELIN_NFSE_NATUREZA_VALOR)
#undef TARVELIN_NFSE_NATUREZA_VALOR
};

// The provider of a municipality is "pro" and the name the municipality table writes.
// clang-format off
#define TARVELIN_NFSE_PROVEDORES(X) \
    X(Nenhum) X(PadraoNacional) X(Abaco) X(ABase) X(Actcon) X(Adm) \
    X(ADPM) X(AEG) X(Agili) X(AssessorPublico) X(Asten) X(Bauhaus) \
    X(Betha) X(BHISS) X(Centi) X(CIGA) X(Citta) X(Conam) \
    X(Contass) X(Coplan) X(CTA) X(CTAConsult) X(DataSmart) X(DBSeller) \
    X(DeISS) X(Desenvolve) X(Digifred) X(DSF) X(eGoverneISS) X(EL) \
    X(EloTech) X(Equiplano) X(eReceita) X(Etherium) X(Facundo) X(FGMaiss) \
    X(fintelISS) X(Fiorilli) X(Fisco) X(FISSLex) X(Futurize) X(GeisWeb) \
    X(geNFe) X(GestaoISS) X(Giap) X(Ginfes) X(Giss) X(GovBR) \
    X(GovDigital) X(Governa) X(Horus) X(iiBrasil) X(Infisc) X(IPM) \
    X(ISSBarueri) X(ISSCamacari) X(ISSCambe) X(ISSCuritiba) X(ISSDigital) X(ISSDSF) \
    X(ISSe) X(ISSFortaleza) X(ISSGoiania) X(ISSIntel) X(ISSJoinville) X(ISSLencois) \
    X(ISSNatal) X(ISSNet) X(ISSPortoVelho) X(ISSRecife) X(ISSRio) X(ISSSalvador) \
    X(ISSSaoPaulo) X(ISSSJP) X(ISSVitoria) X(Lexsom) X(Libre) X(Link3) \
    X(MegaSoft) X(MetropolisWeb) X(Mitra) X(ModernizacaoPublica) X(NEAInformatica) X(NFSeBrasil) \
    X(NotaInteligente) X(Prescon) X(PriMax) X(Prodata) X(Pronim) X(Publica) \
    X(PublicSoft) X(RLZ) X(Saatri) X(SafeWeb) X(SH3) X(Siam) \
    X(SiapNet) X(Siappa) X(SiapSistemas) X(Siat) X(SigCorp) X(Sigep) \
    X(SigISS) X(SigISSWeb) X(SilTecnologia) X(Simple) X(SimplISS) X(Sintese) \
    X(SisPMJP) X(Sistemas4R) X(SmarAPD) X(SoftPlan) X(SpeedGov) X(SSInformatica) \
    X(Sudoeste) X(SysISS) X(SystemPro) X(TcheInfo) X(Tecnos) X(Thema) \
    X(Tinus) X(Tiplan) X(Tributus) X(VersaTecnologia) X(Virtual) X(WebFisco) \
    X(WebISS) \
    /* end */
// clang-format on

enum class TnfseProvedor {
#define TARVELIN_NFSE_PROVEDOR_VALOR(nome) pro##nome,
    TARVELIN_NFSE_PROVEDORES(TARVELIN_NFSE_PROVEDOR_VALOR)
#undef TARVELIN_NFSE_PROVEDOR_VALOR
};

enum class TVersaoNFSe { ve100, ve101, ve102, ve103, ve200, ve201, ve202, ve203, ve204 };

enum class TOperacao {
    toSemDeducao,
    toComDeducaoMateriais,
    toImuneIsenta,
    toDevolucaoSimplesRemessa,
    toIntermediacao
};

// Text to value: the text is compared ignoring letter case and without trimming; without a match
// the first row's value comes back with `found` false. None of these raises.
QString StatusRPSToStr(TStatusRPS status);
TStatusRPS StrToStatusRPS(bool& found, const QString& texto);

QString NaturezaOperacaoToStr(TnfseNaturezaOperacao natureza);
TnfseNaturezaOperacao StrToNaturezaOperacao(bool& found, const QString& texto);

QString CondicaoPagamentoToStr(TnfseCondicaoPagamento condicao);
TnfseCondicaoPagamento StrToCondicaoPagamento(bool& found, const QString& texto);

// The provider named in the municipality table, any letter case; proNenhum for an unknown name.
TnfseProvedor StrToProvedor(const QString& nome);
// The provider's own name, as its enumeration value spells it ("SigISS" for proSigISS).
QString ProvedorToStr(TnfseProvedor provedor);

// The built-in description of a service-list item by the digits of its code ("101" or "0101" for
// item 1.01); empty for a code that is not a decimal number or not in the list.
QString ItemListaServicoDescricao(const QString& codigo);
// The description an installation keeps for a service-list item in its own table, the text file
// "TabServicos.txt" beside the program: the first line that contains the code, without the code,
// trimmed. Empty when the file, the code or such a line is missing. The file may be UTF-8 or the
// Windows code page of the older tables.
QString ItemListaServicoDescricaoExt(const QString& codigo);
// The same from the table file `arquivo`.
QString ItemListaServicoDescricaoExt(const QString& codigo, const QString& arquivo);

QString VersaoNFSeToStr(TVersaoNFSe versao);
TVersaoNFSe StrToVersaoNFSe(bool& found, const QString& texto);

TOperacao StrToOperacao(bool& found, const QString& texto);

// The coded facts of the note model; the ordinal is the position.
enum class TStatusNFSe { snNormal, snCancelado, snSubstituido };
enum class TnfseSimNao { snSim, snNao };
enum class TTipoRPS { trRPS, trNFConjugada, trCupom, trNone };
enum class TLogradouroLocalPrestacaoServico { llpTomador, llpPrestador };
enum class TTipoEmissao { teNormalNFSe, teContigenciaNFSe };
enum class TEmpreitadaGlobal { EgConstrucaoCivil, EgOutros };
enum class TnfseCanhoto { tcNenhum, tcCabecalho, tcRodape };
enum class TTipoTributacaoRPS {
    ttTribnoMun,
    ttTribforaMun,
    ttTribnoMunIsento,
    ttTribforaMunIsento,
    ttTribnoMunImune,
    ttTribforaMunImune,
    ttTribnoMunSuspensa,
    ttTribforaMunSuspensa,
    ttExpServicos,
    ttSimplesNacional,
    ttRetidonoMun
};
enum class TRegRec {
    regNenhum,
    regMovimento,
    regCancelado,
    regIsento,
    regImune,
    regNaoIncidencia,
    regEstimativa,
    regSocLiberal,
    regSimplesNacional,
    regMEI
};
enum class TFrmRec {
    frmNenhum,
    frmNormal,
    frmRetidoNaFonte,
    frmSimplesNacional,
    frmFixoAnual,
    frmSemRecolhimento,
    frmDevidoOutroMunicipio,
    frmFixoMensal
};
enum class TSituacaoTrib {
    tsTributadaNoPrestador,
    tsTibutadaNoTomador,
    tsIsenta,
    tsImune,
    tsNaoTributada,
    tsFixo,
    tsOutroMunicipio
};
enum class TtpEmit { tePrestador, teTomador, teIntermediario };
enum class TOptanteSN { osnNaoOptante, osnOptanteMEI, osnOptanteMEEPP };
enum class TRegimeApuracaoSN { raFederaisMunicipalpeloSN, raFederaisSN, raFederaisMunicipalforaSN };
enum class TnfseRegimeEspecialTributacao {
    retNenhum,
    retMicroempresaMunicipal,
    retEstimativa,
    retSociedadeProfissionais,
    retCooperativa,
    retMicroempresarioIndividual,
    retMicroempresarioEmpresaPP,
    retLucroReal,
    retLucroPresumido,
    retSimplesNacional,
    retImune,
    retEmpresaIndividualRELI,
    retEmpresaPP,
    retMicroEmpresario,
    retOutros,
    retMovimentoMensal,
    retISSQNAutonomos,
    retISSQNSociedade,
    retNotarioRegistrador,
    retTribFaturamentoVariavel,
    retFixo,
    retIsencao,
    retExigibSuspensaJudicial,
    retExigibSuspensaAdm
};
enum class TnfseSituacaoTributaria { stRetencao, stNormal, stSubstituicao, stNenhum };
enum class TnfseExigibilidadeISS {
    exiExigivel,
    exiNaoIncidencia,
    exiIsencao,
    exiExportacao,
    exiImunidade,
    exiSuspensaDecisaoJudicial,
    exiSuspensaProcessoAdministrativo,
    exiISSFixo
};
enum class TnfseResponsavelRetencao { rtTomador, rtPrestador, rtIntermediario, rtNenhum };
enum class TTributacao {
    ttIsentaISS,
    ttNaoIncidencianoMunic,
    ttImune,
    ttExigibilidadeSusp,
    ttNaoTributavel,
    ttTributavel,
    ttTributavelFixo,
    ttTributavelSN,
    ttMEI
};
enum class TTipoLancamento {
    tlDevidoNoMunicPrestador,
    tlDevidoNoMunicTomador,
    tlSimplesNacional,
    tlIsentoImune,
    tlCancelado
};
enum class TTipoPessoa { tpPFNaoIdentificada, tpPF, tpPJdoMunicipio, tpPJforaMunicipio, tpPJforaPais };
enum class TTipoDeducao {
    tdNenhum,
    tdMateriais,
    tdSubEmpreitada,
    tdValor,
    tdVeiculacao,
    tdPercentual,
    tdPercMateriais,
    tdIntermediacao,
    tdEquipamento
};
enum class TDeducaoPor { dpNenhum, dpPercentual, dpValor };
enum class TUnidade { tuHora, tuQtde };
enum class TtpXML { txmlRPS, txmlNFSe, txmlEspelho };
enum class TFiscalTipoAmbiente { taProducao, taHomologacao };
enum class TLayout { loABRASF, loProprio };
enum class TLayoutNFSe { lnfsProvedor, lnfsPadraoNacionalv1 };
enum class TAssinaturas { taConfigProvedor, taAssinar, taNaoAssinar };
enum class TmodoEnvio { meAutomatico, meLoteAssincrono, meLoteSincrono, meUnitario, meTeste };

} // namespace nfse
