#include "FiscalNFe.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

#include <QDir>
#include <QRegularExpression>

QString nfe::ConteudoDoElemento(const QString& resposta, std::initializer_list<const char*> nomes) {
    for (const char* nome : nomes) {
        const QRegularExpression abre(
            QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?>").arg(QLatin1String(nome)),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = abre.match(resposta);
        if (!m.hasMatch())
            continue;
        const QRegularExpression fecha(QStringLiteral("</(?:[\\w.-]+:)?%1\\s*>").arg(QLatin1String(nome)),
                                       QRegularExpression::CaseInsensitiveOption);
        const auto f = fecha.match(resposta, m.capturedEnd());
        if (!f.hasMatch())
            continue;
        return resposta.mid(m.capturedEnd(), f.capturedStart() - m.capturedEnd()).trimmed();
    }
    return QString();
}

namespace {

QString versaoTexto(double v) {
    return QString::number(v, 'f', 2);
}

QString dataHoraTexto(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

} // namespace

// ---- TNFeWebService

TNFeWebService::TNFeWebService(TFiscalNFe& owner)
    : TDFeWebService(owner)
    , FPNFe(owner)
    , FPConfiguracoesNFe(owner.Configuracoes()) {}

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    FPStatus = TStatusFiscalNFe::stIdle;
    FPNFe.SSL().UseCertificateHTTP = true;
}

void TNFeWebService::IniciarServico() {
    TDFeWebService::IniciarServico();
    FOldSSLType = FPNFe.SSL().SSLType;
    FOldHeaderElement = FPHeaderElement;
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
    FPNFe.LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = versaoTexto(versao);
}

void TNFeWebService::ConcluirServico() {
    FPNFe.SSL().SSLType = FOldSSLType;
    FPHeaderElement = FOldHeaderElement;
    FPNFe.SetStatus(TStatusFiscalNFe::stIdle);
}

QString TNFeWebService::GerarVersaoDadosSoap() {
    if (FPVersaoServico.isEmpty())
        FPVersaoServico = FPNFe.LerVersaoDeParams(FPLayout);
    return QStringLiteral("<versaoDados>") + FPVersaoServico + QStringLiteral("</versaoDados>");
}

// ---- TDistribuicaoDFe

namespace nfe {

TDistribuicaoDFe::TDistribuicaoDFe(TFiscalNFe& owner)
    : TNFeWebService(owner) {
    Clear();
}

void TDistribuicaoDFe::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFiscalNFe::stDistDFeInt;
    FPLayout = TLayOut::LayDistDFeInt;
    FPArqEnv = QStringLiteral("con-dist-dfe");
    FPArqResp = QStringLiteral("dist-dfe");
    FPBodyElement = QStringLiteral("nfeDistDFeInteresse");
    FPHeaderElement.clear();
    m_ret = std::make_unique<TRetDistDFeInt>(QStringLiteral("NFe"));
    ListaArqs.clear();
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    FPServico = ObterUrlWsdl() + QStringLiteral("NFeDistribuicaoDFe");
    FPSoapAction = FPServico + QStringLiteral("/nfeDistDFeInteresse");
}

void TDistribuicaoDFe::DefinirURL() {
    FPVersaoServico.clear();
    FPURL.clear();
    const QString modelo = ModeloDFParaPrefixo(FPNFe.ModeloDoDocumento(chNFe));
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe.Geral().VersaoDF);
    FPNFe.TFiscalDFe::LerServicoDeParams(
        modelo, QStringLiteral("AN"), FPConfiguracoesNFe.WebServices().Ambiente,
        LayoutParaServicoNFe(TLayOut::LayDistDFeInt), versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = versaoTexto(versao);
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    TDistDFeInt req(FPVersaoServico, QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(nfe::nameSpace)),
                    QStringLiteral("nfeDadosMsg"), QStringLiteral("consChNFe"), QStringLiteral("chNFe"),
                    true);
    req.tpAmb = FPConfiguracoesNFe.WebServices().Ambiente;
    req.cUFAutor = cUFAutor;
    req.CNPJCPF = CNPJCPF;
    req.ultNSU = ultNSU.trimmed();
    req.NSU = NSU.trimmed();
    req.Chave = chNFe.trimmed();
    AjustarOpcoesGerador(req.Gerador.Opcoes);
    req.GerarXML();
    FPDadosMsg = req.Gerador.ArquivoFormatoXML;
}

QString TDistribuicaoDFe::nomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) {
    if (item.XML.isEmpty()) {
        motivo = QStringLiteral("conteúdo não reconhecido");
        return QString();
    }
    const auto chaveInvalida = [&](const QString& chave) {
        motivo = QStringLiteral("chave de acesso inválida (\"%1\")").arg(fiscaltext::excerpt(chave, 60));
        return QString();
    };
    switch (item.schema) {
    case TSchemaDFe::schresNFe:
        if (!fiscaltext::hasAccessKeyForm(item.resDFe.chDFe))
            return chaveInvalida(item.resDFe.chDFe);
        return item.resDFe.chDFe + QStringLiteral("-resNFe.xml");
    case TSchemaDFe::schresEvento:
        if (!fiscaltext::hasAccessKeyForm(item.resEvento.chDFe))
            return chaveInvalida(item.resEvento.chDFe);
        return fiscaltext::onlyDigits(TipoEventoParaTexto(item.resEvento.tpEvento) + item.resEvento.chDFe +
                                      QString::number(item.resEvento.nSeqEvento).rightJustified(2, u'0')) +
               QStringLiteral("-resEventoNFe.xml");
    case TSchemaDFe::schprocNFe:
        if (!fiscaltext::hasAccessKeyForm(item.resDFe.chDFe))
            return chaveInvalida(item.resDFe.chDFe);
        return item.resDFe.chDFe + QStringLiteral("-nfe.xml");
    case TSchemaDFe::schprocEventoNFe: {
        // An event id is "ID", the event code, the access key and the sequence: 52 digits.
        const QString& id = item.procEvento.Id;
        const QString digitos = fiscaltext::onlyDigits(id);
        if (digitos.size() != 52 || id != QStringLiteral("ID") + digitos) {
            motivo =
                QStringLiteral("identificador de evento inválido (\"%1\")").arg(fiscaltext::excerpt(id, 60));
            return QString();
        }
        return digitos + QStringLiteral("-procEventoNFe.xml");
    }
    default:
        motivo = QStringLiteral("tipo de documento que este serviço não salva");
        return QString();
    }
}

QString TDistribuicaoDFe::pastaDoItem(const TdocZipCollectionItem& item) {
    TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
    QDateTime data = QDateTime::currentDateTime();
    if (arquivos.EmissaoPathNFe) {
        data = item.resDFe.dhEmi;
        if (!data.isValid())
            data = item.resEvento.dhEvento;
        if (!data.isValid())
            data = item.procEvento.dhEvento;
    }
    switch (item.schema) {
    case TSchemaDFe::schresEvento:
        return arquivos.GetPathDownloadEvento(item.resEvento.tpEvento, item.resDFe.xNome,
                                              item.resEvento.CNPJCPF, item.resDFe.IE, data);
    case TSchemaDFe::schprocEventoNFe:
        return arquivos.GetPathDownloadEvento(item.procEvento.tpEvento, item.resDFe.xNome,
                                              item.procEvento.CNPJ, item.resDFe.IE, data);
    case TSchemaDFe::schresNFe:
    case TSchemaDFe::schprocNFe:
        return arquivos.GetPathDownload(item.resDFe.xNome, item.resDFe.CNPJCPF, item.resDFe.IE, data);
    default:
        return QString();
    }
}

bool TDistribuicaoDFe::TratarResposta() {
    FPRetWS = nfe::ConteudoDoElemento(FPRetornoWS, {"nfeDistDFeInteresseResult", "nfeResultMsg"});
    ValidarRespostaVazia();
    m_ret->Leitor.Arquivo = FPRetWS;
    m_ret->LerXml();

    TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
    for (TdocZipCollectionItem& item : m_ret->docZip) {
        NomeArq.clear();
        QString motivo;
        const QString nome = nomeDoArquivo(item, motivo);
        if (nome.isEmpty()) {
            // Nothing from outside names a file unless it has the form of its kind; what cannot be
            // named is not saved, and the log says which document that was.
            bool tratado = false;
            FPNFe.FazerLog(QStringLiteral("Documento de NSU %1 não salvo: %2.")
                               .arg(fiscaltext::excerpt(item.NSU, 20), motivo),
                           tratado);
            continue;
        }
        ListaArqs << nome;
        const QString pasta = pastaDoItem(item);
        NomeArq = QDir(pasta).filePath(nome);
        const bool evento =
            item.schema == TSchemaDFe::schresEvento || item.schema == TSchemaDFe::schprocEventoNFe;
        if (arquivos.Salvar && (!evento || arquivos.SalvarEvento))
            FPNFe.Gravar(nome, item.XML, pasta, true);
    }
    // The caller sees the documents without the paths the saving gave them.
    for (TdocZipCollectionItem& item : m_ret->docZip)
        item.NomeArq.clear();
    // The status text comes from outside: a real one is at most 255 characters.
    FPMsg = fiscaltext::excerpt(m_ret->xMotivo, 255);
    return m_ret->cStat == 137 || m_ret->cStat == 138;
}

QString TDistribuicaoDFe::MontarMsgLog() {
    const TRetDistDFeInt& r = *m_ret;
    return QStringLiteral(
               "Versão Layout: %1 \r\nAmbiente: %2 \r\nVersão Aplicativo: %3 \r\nStatus Código: %4 \r\n"
               "Status Descrição: %5 \r\nResposta: %6 \r\nÚltimo NSU: %7 \r\nMáximo NSU: %8 \r\n")
        .arg(r.versao, AmbienteParaTexto(r.tpAmb), r.verAplic, QString::number(r.cStat), r.xMotivo,
             dataHoraTexto(r.dhResp), r.ultNSU, r.maxNSU);
}

QString TDistribuicaoDFe::MontarMsgErro(const std::exception&) {
    return QStringLiteral("WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.");
}

} // namespace nfe

// ---- TNFeConsulta

TNFeConsulta::TNFeConsulta(TFiscalNFe& owner)
    : TNFeWebService(owner) {
    Clear();
}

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
    if (value == m_chave)
        return;
    const QString digitos = fiscaltext::onlyDigits(value);
    if (!ChaveAcessoValida(digitos))
        throw EFiscalNFeException(
            QStringLiteral("Chave \"%1\" inválida.").arg(fiscaltext::excerpt(value, 60)));
    m_chave = digitos;
}

void TNFeConsulta::DefinirServicoEAction() {
    if (FPConfiguracoesNFe.Geral().VersaoDF < TpcnVersaoDF::ve400) {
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
    cUF = CUFDaChave(m_chave);
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe.Geral().VersaoDF);
    TpAmb = FPConfiguracoesNFe.WebServices().Ambiente;
    QString uf = CUFParaSigla(cUF);
    if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCAN)
        uf = QStringLiteral("SVC-AN");
    else if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    FPURL.clear();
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
    FPRetWS =
        nfe::ConteudoDoElemento(FPRetornoWS, {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
    ValidarRespostaVazia();
    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = FPRetWS;
    ret.LerXml();
    versao = ret.versao;
    TpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    XMotivo = ret.xMotivo;
    cUF = ret.cUF;
    FPMsg = XMotivo;
    // An answer without a protocol must not leave the previous key's protocol in view.
    Protocolo.clear();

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

TFiscalNFe::TFiscalNFe()
    : TFiscalDFe(std::make_unique<TConfiguracoesNFe>()) {
    SSL().NameSpaceURI = GetNameSpaceURI();
    Configuracoes().Geral().SetFormatoAlerta(
        QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    Configuracoes().WebServices().SetUF(QStringLiteral("SP"));
    m_eventoNFe = std::make_unique<TEventoNFe>();
    m_webServices = std::make_unique<nfe::TWebServices>(*this, *m_eventoNFe);
}

TFiscalNFe::~TFiscalNFe() {
    m_webServices.reset();
    m_eventoNFe.reset();
}

void TFiscalNFe::SetStatus(TStatusFiscalNFe value) {
    if (value == m_status)
        return;
    m_status = value;
    if (OnStatusChange)
        OnStatusChange();
}

QString TFiscalNFe::NomeSchemaDoServico(const QString& NomeServico) const {
    bool ok = false;
    const TLayOut layout = ServicoNFeParaLayout(NomeServico, ok);
    return ok ? SchemaNFeParaTexto(LayoutParaSchemaNFe(layout)) : QString();
}

QString TFiscalNFe::GetNomeModeloDFe() const {
    return ModeloDFParaPrefixo(static_cast<TGeralConfNFe&>(FPConfiguracoes->Geral()).ModeloDF());
}

TpcnModeloDF TFiscalNFe::ModeloDoDocumento(const QString& chave) {
    const QString c = chave.trimmed();
    if (!c.isEmpty()) {
        bool ok = false;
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

QString TFiscalNFe::LerVersaoDeParams(TLayOut layout) {
    const double v = TFiscalDFe::LerVersaoDeParams(
        GetNomeModeloDFe(), Configuracoes().WebServices().UF(), Configuracoes().WebServices().Ambiente,
        LayoutParaServicoNFe(layout), VersaoDFParaNumero(Configuracoes().Geral().VersaoDF));
    return versaoTexto(v);
}

QString TFiscalNFe::GerarNomeArqSchema(TLayOut layout, double versao) {
    const QString schema = NomeSchemaDoServico(LayoutParaServicoNFe(layout));
    return schema.isEmpty() ? QString() : LocalizarArquivoSchema(schema, versao);
}

QString TFiscalNFe::GerarNomeArqSchemaEvento(TSchemaNFe schema, double versao) {
    if (versao == 0)
        return QString();
    return Configuracoes().Arquivos().PathSchemas() + SchemaEventoNFeParaTexto(schema) +
           QStringLiteral("_v") + versaoTexto(versao) + QStringLiteral(".xsd");
}

bool TFiscalNFe::CstatProcessado(int cStat) {
    return cStat == 100 || cStat == 110 || cStat == 150 || cStat == 301 || cStat == 302 || cStat == 303;
}

bool TFiscalNFe::CstatCancelada(int cStat) {
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

bool TFiscalNFe::distribuicao(int cUFAutor, const QString& cnpjcpf, const QString& ultNSU,
                              const QString& chNFe) {
    nfe::TDistribuicaoDFe& d = m_webServices->DistribuicaoDFe;
    d.cUFAutor = cUFAutor;
    d.CNPJCPF = cnpjcpf;
    d.ultNSU = ultNSU;
    d.NSU.clear();
    d.chNFe = chNFe;
    if (!d.Executar()) {
        GerarException(d.Msg());
        return false;
    }
    return true;
}

bool TFiscalNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU) {
    return distribuicao(AcUFAutor, ACNPJCPF, AultNSU, QString());
}

bool TFiscalNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe) {
    return distribuicao(AcUFAutor, ACNPJCPF, QString(), AchNFe);
}
