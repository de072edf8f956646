/*
 * Runs the NF-e client's calls: the start and end steps its services share, the distribution
 * queries, the consultation of one access key, and the component that owns them. The services keep
 * references to the component and its configuration, so they must not outlive it. A consultation
 * needs its key set first, because address, message and log text are built from it. Its answer is
 * read into public fields for the caller.
 */
#include "FiscalNFe.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

#include <QDir>

using fiscaldoc::dataHoraTexto;
using fiscaldoc::versaoTexto;

// ---- TNFeWebService

TNFeWebService::TNFeWebService(TFiscalNFe& owner)
    : TDocumentoWebService(owner, owner.Configuracoes())
    , FPNFe(owner)
    , FPConfiguracoesNFe(owner.Configuracoes()) {}

// The SSL type and header element are saved once the base has started and put back by
// ConcluirServico, so a change made in between lasts for one call only.
void TNFeWebService::IniciarServico() {
    TDFeWebService::IniciarServico();
    FOldSSLType = FPNFe.SSL().SSLType;
    FOldHeaderElement = FPHeaderElement;
    // Layout 3.10 still keeps its header; the test relies on the version enum being in ascending
    // order.
    if (FPConfiguracoesNFe.Geral().VersaoDF > TpcnVersaoDF::ve310)
        FPHeaderElement.clear();
    FPNFe.SetStatus(FPStatus);
}

void TNFeWebService::DefinirURL() {
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    double versao = 0;
    // versao goes by reference and can come back changed, so its text is made only after the
    // lookup.
    FPNFe.LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = versaoTexto(versao);
}

void TNFeWebService::ConcluirServico() {
    FPNFe.SSL().SSLType = FOldSSLType;
    FPHeaderElement = FOldHeaderElement;
    TDocumentoWebService::ConcluirServico();
}

// ---- TDistribuicaoDFe

namespace nfe {

TDistribuicaoDFe::TDistribuicaoDFe(TFiscalNFe& owner)
    : TDistribuicaoDFeDocumento(owner) {
    Clear();
}

QString TDistribuicaoDFe::ModeloDaConsulta() {
    return ModeloDFParaPrefixo(FPNFe.ModeloDoDocumento(chNFe));
}

bool TDistribuicaoDFe::SalvarDocumento(const TdocZipCollectionItem& item) const {
    const bool evento =
        item.schema == TSchemaDFe::schresEvento || item.schema == TSchemaDFe::schprocEventoNFe;
    return !evento || FPConfiguracoesNFe.Arquivos().SalvarEvento;
}

bool TDistribuicaoDFe::PelaEmissao() const {
    return FPConfiguracoesNFe.Arquivos().EmissaoPathNFe;
}

QString TDistribuicaoDFe::NomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) const {
    switch (item.schema) {
    case TSchemaDFe::schresNFe:
        return PelaChave(item.resDFe.chDFe, "-resNFe.xml", motivo);
    case TSchemaDFe::schresEvento:
        // PelaChave serves here only to check the key and give the reason. The name is the event
        // type, the key and a two-digit sequence: a six-digit type, a 44-digit key and sequence 1,
        // written 01, make 52 digits.
        if (PelaChave(item.resEvento.chDFe, "", motivo).isEmpty())
            return QString();
        return fiscaltext::onlyDigits(TipoEventoParaTexto(item.resEvento.tpEvento) + item.resEvento.chDFe +
                                      QString::number(item.resEvento.nSeqEvento).rightJustified(2, u'0')) +
               QStringLiteral("-resEventoNFe.xml");
    case TSchemaDFe::schprocNFe:
        return PelaChave(item.resDFe.chDFe, "-nfe.xml", motivo);
    case TSchemaDFe::schprocEventoNFe:
        return PeloId(item.procEvento.Id, fiscaldoc::digitosDoIdDeEvento(item.procEvento.Id, 52, 52),
                      "-procEventoNFe.xml", motivo);
    default:
        motivo = QStringLiteral("tipo de documento que este serviço não salva");
        return QString();
    }
}

} // namespace nfe

// ---- TNFeConsulta

TNFeConsulta::TNFeConsulta(TFiscalNFe& owner)
    : TNFeWebService(owner) {
    Clear();
}

// Leaves the key alone, so one set before a Clear still holds after it. cUF starts from the
// configuration, and DefinirURL later takes it from the key.
void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFiscalNFe::stNFeConsulta;
    FPLayout = TLayOut::LayNfeConsulta;
    FPArqEnv = QStringLiteral("ped-sit");
    FPArqResp = QStringLiteral("sit");
    cStat = 0;
    DhRecbto = QDateTime();
    TpAmb = FPConfiguracoesNFe.WebServices().Ambiente;
    cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
    protNFe = TProcNFe();
    retCancNFe = TRetCancNFe();
    procEventoNFe.clear();
}

void TNFeConsulta::SetNFeChave(const QString& value) {
    // On a new object an empty value equals the empty key and returns without an exception. A key
    // that fails the check below throws before m_chave is touched, so the previous one stays.
    if (value == m_chave)
        return;
    const QString digitos = fiscaltext::onlyDigits(value);
    if (!ChaveAcessoValida(digitos))
        throw EFiscalNFeException(
            QStringLiteral("Chave \"%1\" inválida.").arg(fiscaltext::excerpt(value, 60)));
    m_chave = digitos;
}

// Works from cUF and the names DefinirURL leaves. Below layout 4.00 both names are rebuilt; from
// 4.00 on the looked-up ones stand unless either is blank, and then both are replaced together.
void TNFeConsulta::DefinirServicoEAction() {
    if (FPConfiguracoesNFe.Geral().VersaoDF < TpcnVersaoDF::ve400) {
        // All four conditions must hold for the service name without the final 2; otherwise
        // NfeConsulta2 is used.
        const bool bahia = cUF == 29 && FPConfiguracoesNFe.Geral().ModeloDF() == TpcnModeloDF::moNFe &&
                           FPConfiguracoesNFe.Geral().VersaoDF == TpcnVersaoDF::ve310 &&
                           FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teNormal;
        FPServico = ObterUrlWsdl() + (bahia ? QStringLiteral("NfeConsulta") : QStringLiteral("NfeConsulta2"));
        FPSoapAction = FPServico;
    } else if (FPServico.isEmpty() || FPSoapAction.isEmpty()) {
        FPServico = ObterUrlWsdl() + QStringLiteral("NFeConsultaProtocolo4");
        FPSoapAction = FPServico + QStringLiteral("/nfeConsultaNF");
    }
}

void TNFeConsulta::DefinirURL() {
    const QString modelo = ModeloDFParaPrefixo(FPNFe.ModeloDoDocumento(m_chave));
    // The state comes from the key, not the configuration, so a key beginning with 35 is asked for
    // in SP whatever state is configured. In the SVC emission forms only the address changes; cUF
    // keeps the key's state.
    cUF = CUFDaChave(m_chave);
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe.Geral().VersaoDF);
    TpAmb = FPConfiguracoesNFe.WebServices().Ambiente;
    QString uf = CUFParaSigla(cUF);
    if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCAN)
        uf = QStringLiteral("SVC-AN");
    else if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    FPURL.clear();
    // The qualified call reaches the base lookup that takes model and state as arguments; the
    // component's own LerServicoDeParams would use the configured state.
    FPNFe.TFiscalDFe::LerServicoDeParams(modelo, uf, TpAmb, LayoutParaServicoNFe(TLayOut::LayNfeConsulta),
                                         versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = versaoTexto(versao);
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe req;
    req.tpAmb = TpAmb;
    req.chNFe = m_chave;
    req.Versao = FPVersaoServico;
    AjustarOpcoesGerador(req.Gerador.Opcoes);
    req.GerarXML();
    FPDadosMsg = req.Gerador.ArquivoFormatoXML;
}

bool TNFeConsulta::TratarResposta() {
    FPRetWS = fiscaldoc::ConteudoDoElemento(FPRetornoWS,
                                            {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
    ValidarRespostaVazia();
    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = FPRetWS;
    // An answer read only in part is no answer to act on: a protocol or an event would be missing.
    if (!ret.LerXml() && !ret.ErroLeitura.isEmpty())
        throw EFiscalDFeException(fiscaldoc::kRespostaIlegivel + ret.ErroLeitura);
    versao = ret.versao;
    TpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    XMotivo = ret.xMotivo;
    cUF = ret.cUF;
    FPMsg = XMotivo;
    // An answer without a protocol must not leave the previous key's protocol in view.
    Protocolo.clear();

    // The protocol is chosen in steps: the cancellation return, then any cancellation event, which
    // overwrites it, and the authorisation protocol only when neither was found. For a note
    // authorised under A and cancelled by an event under B, Protocolo ends as B while protNFe
    // still holds A.
    bool protocoloEncontrado = false;
    if (ret.retCancNFe.cStat > 0) {
        retCancNFe = ret.retCancNFe;
        Protocolo = ret.retCancNFe.nProt;
        DhRecbto = ret.retCancNFe.dhRecbto;
        FPMsg = ret.xMotivo;
        protocoloEncontrado = true;
    }
    protNFe = ret.protNFe;
    if (!ret.procEventoNFe.empty()) {
        procEventoNFe = std::move(ret.procEventoNFe);
        for (const auto& evento : procEventoNFe) {
            for (const nfe::TRetInfEvento& r : evento->retEvento) {
                // With several cancellation events the last one in the answer wins, since the
                // loops do not stop at a match.
                if (r.tpEvento == TpcnTpEvento::teCancelamento || r.tpEvento == TpcnTpEvento::teCancSubst) {
                    Protocolo = r.nProt;
                    DhRecbto = r.dhRegEvento;
                    FPMsg = r.xMotivo;
                    protocoloEncontrado = true;
                }
            }
        }
    }
    if (!protocoloEncontrado && !ret.protNFe.nProt.isEmpty()) {
        Protocolo = ret.protNFe.nProt;
        DhRecbto = ret.protNFe.dhRecbto;
        FPMsg = ret.protNFe.xMotivo;
    }
    // The fields are filled whatever the status; the result only tells whether it is in one of the
    // two lists, so 100 and 101 give true and 217 false.
    return TFiscalNFe::CstatProcessado(ret.cStat) || TFiscalNFe::CstatCancelada(ret.cStat);
}

QString TNFeConsulta::MontarMsgLog() {
    return QStringLiteral(
               "Versão Layout: %1 \r\nIdentificador: %2 \r\nAmbiente: %3 \r\nVersão Aplicativo: %4 \r\n"
               "Status Código: %5 \r\nStatus Descrição: %6 \r\nUF: %7 \r\nChave Acesso: %8 \r\n"
               "Recebimento: %9 \r\n")
               .arg(versao, m_chave, AmbienteParaTexto(TpAmb), verAplic, QString::number(cStat), XMotivo,
                    CUFParaSigla(cUF), m_chave, dataHoraTexto(DhRecbto)) +
           QStringLiteral("Protocolo: %1 \r\nDigest Value: %2 \r\n").arg(Protocolo, protNFe.digVal);
}

QString TNFeConsulta::MontarCUFSoap() {
    return QStringLiteral("<cUF>%1</cUF>").arg(cUF);
}

QString TNFeConsulta::PrefixoArquivo() {
    return m_chave.trimmed();
}

// ---- TFiscalNFe

TFiscalNFe::TFiscalNFe() {
    // The state must be set before the services are built, because TNFeConsulta's constructor
    // already reads its code through Clear.
    Configuracoes().WebServices().SetUF(QStringLiteral("SP"));
    m_eventoNFe = std::make_unique<TEventoNFe>();
    m_webServices = std::make_unique<nfe::TWebServices>(*this, *m_eventoNFe);
}

TFiscalNFe::~TFiscalNFe() {
    // The services go first: EnvEvento holds a reference to the event list.
    m_webServices.reset();
    m_eventoNFe.reset();
}

TpcnModeloDF TFiscalNFe::ModeloDoDocumento(const QString& chave) {
    const QString c = chave.trimmed();
    if (!c.isEmpty()) {
        bool ok = false;
        // A model that is not recognised is no error here; the configured one is used, as for an
        // empty key.
        const TpcnModeloDF modelo = TextoParaModeloDF(ModeloDaChave(c), ok);
        if (ok)
            return modelo;
    }
    return Configuracoes().Geral().ModeloDF();
}

void TFiscalNFe::LerServicoDeParams(TLayOut layout, double& versao, QString& url, QString& servico,
                                    QString& acao) {
    TGeralConfNFe& geral = Configuracoes().Geral();
    QString uf = Configuracoes().WebServices().UF();
    if (geral.FormaEmissao == TpcnTipoEmissao::teSVCAN)
        uf = QStringLiteral("SVC-AN");
    else if (geral.FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    versao = VersaoDFParaNumero(geral.VersaoDF);
    TFiscalDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, Configuracoes().WebServices().Ambiente,
                                   LayoutParaServicoNFe(layout), versao, url, servico, acao);
}

// Includes statuses of denied notes as well as authorised ones, so true does not mean the note is
// authorised.
bool TFiscalNFe::CstatProcessado(int cStat) {
    return cStat == 100 || cStat == 110 || cStat == 150 || cStat == 301 || cStat == 302 || cStat == 303;
}

// Joins the statuses of a cancelled note, 101 and 151, with those of a registered cancellation
// event, 135 and 155.
bool TFiscalNFe::CstatCancelada(int cStat) {
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

// Sets all five query fields each time, because the service object is reused and a value left from
// the last query would mix with the new one.
bool TFiscalNFe::distribuicao(int cUFAutor, const QString& cnpjcpf, const QString& ultNSU,
                              const QString& chNFe) {
    nfe::TDistribuicaoDFe& d = m_webServices->DistribuicaoDFe;
    d.cUFAutor = cUFAutor;
    d.CNPJCPF = cnpjcpf;
    d.ultNSU = ultNSU;
    d.NSU.clear();
    d.chNFe = chNFe;
    return ExecutarServico(d);
}

bool TFiscalNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU) {
    return distribuicao(AcUFAutor, ACNPJCPF, AultNSU, QString());
}

bool TFiscalNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe) {
    return distribuicao(AcUFAutor, ACNPJCPF, QString(), AchNFe);
}
