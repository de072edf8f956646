#include "FiscalCTe.h"

#include "FiscalDFeUtil.h"
#include "FiscalNFe.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"
#include "pcnProcEvento.h"

#include <QDir>

namespace {

QString versaoTexto(double v) {
    return QString::number(v, 'f', 2);
}

QString dataHoraTexto(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// An event id names a file only when it is "ID" and digits: the code, the 44-digit key and a
// sequence of two (up to layout 3.00) or three digits.
QString digitosDoId(const QString& id) {
    const QString digitos = fiscaltext::onlyDigits(id);
    if ((digitos.size() != 52 && digitos.size() != 53) || id != QStringLiteral("ID") + digitos)
        return QString();
    return digitos;
}

// The detail group and its schema of each event type the writer knows.
struct DetalheDoEvento {
    TpcnTpEvento tipo;
    const char* grupo;
    TSchemaCTe schema;
};

constexpr DetalheDoEvento detalhes[] = {
    {TpcnTpEvento::teEPEC, "evEPECCTe", TSchemaCTe::schevEPECCTe},
    {TpcnTpEvento::teCancelamento, "evCancCTe", TSchemaCTe::schevCancCTe},
    {TpcnTpEvento::teMultiModal, "evRegMultimodal", TSchemaCTe::schevRegMultimodal},
    {TpcnTpEvento::teCCe, "evCCeCTe", TSchemaCTe::schevCCeCTe},
    {TpcnTpEvento::tePrestDesacordo, "evPrestDesacordo", TSchemaCTe::schevPrestDesacordo},
    {TpcnTpEvento::teGTV, "evGTV", TSchemaCTe::schevGTV},
    {TpcnTpEvento::teComprEntrega, "evCECTe", TSchemaCTe::schevCECTe},
    {TpcnTpEvento::teCancComprEntrega, "evCancCECTe", TSchemaCTe::schevCancCECTe},
    {TpcnTpEvento::teCancPrestDesacordo, "evCancPrestDesacordo", TSchemaCTe::schevCancPrestDesacordo},
    {TpcnTpEvento::teInsucessoEntregaCTe, "evIECTe", TSchemaCTe::schevIECTe},
    {TpcnTpEvento::teCancInsucessoEntregaCTe, "evCancIECTe", TSchemaCTe::schevCancIECTe},
};

const DetalheDoEvento* detalheDo(TpcnTpEvento tipo) {
    for (const DetalheDoEvento& d : detalhes)
        if (d.tipo == tipo)
            return &d;
    return nullptr;
}

} // namespace

// ---- TCTeWebService

TCTeWebService::TCTeWebService(TFiscalCTe& owner)
    : TDFeWebService(owner)
    , FPCTe(owner)
    , FPConfiguracoesCTe(owner.Configuracoes()) {
    FPHeaderElement = QStringLiteral("cteCabecMsg");
    FPBodyElement = QStringLiteral("cteDadosMsg");
}

void TCTeWebService::Clear() {
    TDFeWebService::Clear();
    FPStatus = TStatusFiscalCTe::stCTeIdle;
    FPCTe.SSL().UseCertificateHTTP = true;
}

void TCTeWebService::IniciarServico() {
    TDFeWebService::IniciarServico();
    FPCTe.SetStatus(FPStatus);
}

void TCTeWebService::ConcluirServico() {
    FPCTe.SetStatus(TStatusFiscalCTe::stCTeIdle);
}

QString TCTeWebService::GerarVersaoDadosSoap() {
    if (FPVersaoServico.isEmpty())
        FPVersaoServico = FPCTe.LerVersaoDeParams(FPLayout);
    return QStringLiteral("<versaoDados>") + FPVersaoServico + QStringLiteral("</versaoDados>");
}

// ---- TDistribuicaoDFe

namespace cte {

TDistribuicaoDFe::TDistribuicaoDFe(TFiscalCTe& owner)
    : TCTeWebService(owner) {
    Clear();
}

void TDistribuicaoDFe::Clear() {
    TCTeWebService::Clear();
    FPStatus = TStatusFiscalCTe::stCTeDistDFeInt;
    FPLayout = TLayOutCTe::LayCTeDistDFeInt;
    FPArqEnv = QStringLiteral("con-dist-dfe");
    FPArqResp = QStringLiteral("dist-dfe");
    FPBodyElement = QStringLiteral("cteDistDFeInteresse");
    FPHeaderElement.clear();
    m_ret = std::make_unique<TRetDistDFeInt>(QStringLiteral("CTe"));
    ListaArqs.clear();
    NomeArq.clear();
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    FPServico = ObterUrlWsdl() + QStringLiteral("CTeDistribuicaoDFe");
    FPSoapAction = FPServico + QStringLiteral("/cteDistDFeInteresse");
}

void TDistribuicaoDFe::DefinirURL() {
    const TVersaoCTe versaoDF = FPConfiguracoesCTe.Geral().VersaoDF;
    // The national service takes the SOAP header only up to layout 3.00.
    FPHeaderElement = versaoDF == TVersaoCTe::ve400 ? QString() : QStringLiteral("cteCabecMsg");
    FPVersaoServico.clear();
    FPURL.clear();
    double versao = VersaoCTeParaNumero(versaoDF);
    FPCTe.TFiscalDFe::LerServicoDeParams(FPCTe.GetNomeModeloDFe(), QStringLiteral("AN"),
                                         FPConfiguracoesCTe.WebServices().Ambiente,
                                         LayOutCTeParaServico(TLayOutCTe::LayCTeDistDFeInt), versao, FPURL);
    FPVersaoServico = versaoTexto(versao);
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    TDistDFeInt req(FPVersaoServico, QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(cte::nameSpace)),
                    QStringLiteral("cteDadosMsg"), QStringLiteral("consChCTe"), QStringLiteral("chCTe"),
                    true);
    req.tpAmb = FPConfiguracoesCTe.WebServices().Ambiente;
    req.cUFAutor = cUFAutor;
    req.CNPJCPF = CNPJCPF;
    req.ultNSU = ultNSU;
    req.NSU = NSU;
    req.Chave = chCTe.trimmed();
    AjustarOpcoesGerador(req.Gerador.Opcoes);
    req.GerarXML();
    FPDadosMsg = req.Gerador.ArquivoFormatoXML;
}

QString TDistribuicaoDFe::nomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) {
    if (item.XML.isEmpty()) {
        motivo = QStringLiteral("conteúdo não reconhecido");
        return QString();
    }
    switch (item.schema) {
    case TSchemaDFe::schprocCTe:
    case TSchemaDFe::schprocCTeOS:
    case TSchemaDFe::schprocGTVe:
        if (!fiscaltext::hasAccessKeyForm(item.resDFe.chDFe)) {
            motivo = QStringLiteral("chave de acesso inválida (\"%1\")")
                         .arg(fiscaltext::excerpt(item.resDFe.chDFe, 60));
            return QString();
        }
        return item.resDFe.chDFe + QStringLiteral("-cte.xml");
    case TSchemaDFe::schprocEventoCTe: {
        const QString digitos = digitosDoId(item.procEvento.Id);
        if (digitos.isEmpty()) {
            motivo = QStringLiteral("identificador de evento inválido (\"%1\")")
                         .arg(fiscaltext::excerpt(item.procEvento.Id, 60));
            return QString();
        }
        return digitos + QStringLiteral("-procEventoCTe.xml");
    }
    default:
        // Summaries are listed in the answer but not kept as files.
        return QString();
    }
}

QString TDistribuicaoDFe::pastaDoItem(const TdocZipCollectionItem& item) {
    TArquivosConfCTe& arquivos = FPConfiguracoesCTe.Arquivos();
    QDateTime data = QDateTime::currentDateTime();
    if (arquivos.EmissaoPathCTe) {
        data = item.resDFe.dhEmi;
        if (!data.isValid())
            data = item.procEvento.dhEvento;
    }
    if (item.schema == TSchemaDFe::schprocEventoCTe)
        return arquivos.GetPathDownloadEvento(item.procEvento.tpEvento, item.resDFe.xNome,
                                              item.procEvento.CNPJ, item.resDFe.IE, data);
    return arquivos.GetPathDownload(item.resDFe.xNome, item.resDFe.CNPJCPF, item.resDFe.IE, data);
}

bool TDistribuicaoDFe::TratarResposta() {
    FPRetWS = nfe::ConteudoDoElemento(FPRetornoWS, {"cteDistDFeInteresseResult"});
    ValidarRespostaVazia();
    // Read once, as received: the documents are already decoded and inflated by the reader, and
    // decoding the answer's text again would turn escaped characters into markup.
    m_ret->Leitor.Arquivo = FPRetWS;
    m_ret->LerXml();

    TArquivosConfCTe& arquivos = FPConfiguracoesCTe.Arquivos();
    for (TdocZipCollectionItem& item : m_ret->docZip) {
        NomeArq.clear();
        QString motivo;
        const QString nome = nomeDoArquivo(item, motivo);
        if (nome.isEmpty()) {
            if (!motivo.isEmpty()) {
                bool tratado = false;
                FPCTe.FazerLog(QStringLiteral("Documento de NSU %1 não salvo: %2.")
                                   .arg(fiscaltext::excerpt(item.NSU, 20), motivo),
                               tratado);
            }
            continue;
        }
        ListaArqs << nome;
        const QString pasta = pastaDoItem(item);
        NomeArq = QDir(pasta).filePath(nome);
        if (arquivos.Salvar)
            FPCTe.Gravar(nome, item.XML, pasta, true);
    }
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

} // namespace cte

// ---- TCTeEnvEvento

TCTeEnvEvento::TCTeEnvEvento(TFiscalCTe& owner, TEventoCTe& evento)
    : TCTeWebService(owner)
    , FEvento(evento) {
    Clear();
}

void TCTeEnvEvento::Clear() {
    TCTeWebService::Clear();
    FPStatus = TStatusFiscalCTe::stCTeEvento;
    FPLayout = TLayOutCTe::LayCTeEvento;
    FPArqEnv = QStringLiteral("ped-eve");
    FPArqResp = QStringLiteral("eve");
    cStat = 0;
    xMotivo.clear();
    CNPJ.clear();
    TpAmb = FPConfiguracoesCTe.WebServices().Ambiente;
    m_retorno = std::make_unique<TRetEventoCTe>();
}

void TCTeEnvEvento::DefinirServicoEAction() {
    FPServico = ObterUrlWsdl() + (FPConfiguracoesCTe.Geral().VersaoDF == TVersaoCTe::ve400
                                      ? QStringLiteral("CTeRecepcaoEventoV4")
                                      : QStringLiteral("CteRecepcaoEvento"));
    FPSoapAction = FPServico + QStringLiteral("/cteRecepcaoEvento");
}

void TCTeEnvEvento::DefinirURL() {
    QString chave;
    TpcnTpEvento tipo = TpcnTpEvento::teNaoMapeado;
    if (FEvento.Evento.Count() > 0) {
        const cte::TInfEvento& primeiro = FEvento.Evento.Items(0).InfEvento;
        CNPJ = primeiro.CNPJ;
        IE = primeiro.detEvento.IE;
        TpAmb = primeiro.tpAmb;
        chave = fiscaltext::onlyDigits(primeiro.chCTe);
        tipo = primeiro.tpEvento;
    }
    bool ok = false;
    const TModeloCTe modelo = TextoParaModeloCTe(ModeloDaChave(chave), ok);
    QString uf = CUFParaSigla(CUFDaChave(chave));
    if (FPConfiguracoesCTe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    else if (FPConfiguracoesCTe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCSP)
        uf = QStringLiteral("SVC-SP");
    FPLayout = detalheDo(tipo) && tipo != TpcnTpEvento::teEPEC ? TLayOutCTe::LayCTeEvento
                                                               : TLayOutCTe::LayCTeEventoAN;
    double versao = VersaoCTeParaNumero(FPConfiguracoesCTe.Geral().VersaoDF);
    FPURL.clear();
    FPCTe.TFiscalDFe::LerServicoDeParams(ModeloCTeParaPrefixo(modelo), uf, TpAmb,
                                         LayOutCTeParaServico(FPLayout), versao, FPURL);
    FPVersaoServico = versaoTexto(versao);
}

void TCTeEnvEvento::DefinirDadosMsg() {
    TEventoCTe lote;
    lote.idLote = idLote;
    const DetalheDoEvento* detalhe = nullptr;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        const cte::TInfEvento& origem = FEvento.Evento.Items(i).InfEvento;
        cte::TInfEvento& e = lote.Evento.New().InfEvento;
        e.tpAmb = TpAmb;
        e.CNPJ = origem.CNPJ;
        e.SetcOrgao(origem.cOrgao());
        e.chCTe = origem.chCTe;
        e.dhEvento = origem.dhEvento;
        e.tpEvento = origem.tpEvento;
        e.nSeqEvento = origem.nSeqEvento;
        e.versaoEvento = origem.versaoEvento;
        e.detEvento = origem.detEvento;
        if (const DetalheDoEvento* d = detalheDo(origem.tpEvento))
            detalhe = d;
    }
    lote.Versao = FPVersaoServico;
    AjustarOpcoesGerador(lote.Gerador.Opcoes);
    lote.GerarXML();

    QString escrito = lote.Gerador.ArquivoFormatoXML;
    QString assinados;
    for (qsizetype fim = escrito.indexOf(QLatin1String("</eventoCTe>")); fim >= 0;
         fim = escrito.indexOf(QLatin1String("</eventoCTe>"))) {
        const QString evento = escrito.left(fim + 12);
        escrito.remove(0, fim + 12);
        AssinarDadosMsg(evento, QStringLiteral("eventoCTe"), QStringLiteral("infEvento"), QString(),
                        QString(), QString(), QStringLiteral("Falha ao assinar o Envio de Evento "));
        assinados += FPDadosMsg;
    }
    FPDadosMsg = assinados;

    const double versao = FPVersaoServico.toDouble();
    QString erro;
    const auto recusar = [&] {
        throw EFiscalCTeException(QStringLiteral("Falha na validação dos dados do Evento: ") + erro);
    };
    if (!FPCTe.SSL().Validar(FPDadosMsg, FPCTe.GerarNomeArqSchema(FPLayout, versao), erro))
        recusar();
    const QString grupo = detalhe ? QLatin1String(detalhe->grupo) : QStringLiteral("Erro");
    const QString abre = u'<' + grupo + u'>';
    const QString fecha = QStringLiteral("</") + grupo + u'>';
    const qsizetype a = FPDadosMsg.indexOf(abre);
    const qsizetype b = FPDadosMsg.indexOf(fecha, a < 0 ? 0 : a);
    const QString conteudo =
        a >= 0 && b > a ? FPDadosMsg.mid(a + abre.size(), b - a - abre.size()).trimmed() : QString();
    const QString textoDetalhe =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1 xmlns=\"%2\">%3</%1>")
            .arg(grupo, QLatin1String(cte::nameSpace), conteudo);
    if (!FPCTe.SSL().Validar(
            textoDetalhe,
            FPCTe.GerarNomeArqSchemaEvento(detalhe ? detalhe->schema : TSchemaCTe::schErro, versao), erro))
        recusar();

    for (int i = 0; i < lote.Evento.Count() && i < FEvento.Evento.Count(); ++i)
        FEvento.Evento.Items(i).InfEvento.Id = lote.Evento.Items(i).InfEvento.Id;
}

void TCTeEnvEvento::MontarEnvelopeSoap() {
    // Mato Grosso's service takes the SOAP 1.2 envelope only under the prefix "soap".
    const QString p =
        FPConfiguracoesCTe.WebServices().UFCodigo() == 51 ? QStringLiteral("soap") : QStringLiteral("soap12");
    FPEnvelopeSoap = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + u'<' + p +
                     QStringLiteral(":Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:") +
                     p + QStringLiteral("=\"http://www.w3.org/2003/05/soap-envelope\">") + u'<' + p +
                     QStringLiteral(":Header><cteCabecMsg xmlns=\"") + FPServico + QStringLiteral("\">") +
                     QStringLiteral("<cUF>%1</cUF>").arg(FPConfiguracoesCTe.WebServices().UFCodigo()) +
                     QStringLiteral("<versaoDados>") + FPVersaoServico +
                     QStringLiteral("</versaoDados></cteCabecMsg></") + p + QStringLiteral(":Header><") + p +
                     QStringLiteral(":Body><cteDadosMsg xmlns=\"") + FPServico + QStringLiteral("\">") +
                     FPDadosMsg + QStringLiteral("</cteDadosMsg></") + p + QStringLiteral(":Body></") + p +
                     QStringLiteral(":Envelope>");
}

bool TCTeEnvEvento::TratarResposta() {
    FEvento.idLote = idLote;
    FPRetWS = nfe::ConteudoDoElemento(FPRetornoWS, {"cteRecepcaoEventoResult"});
    ValidarRespostaVazia();
    // Read once, as received: decoding the text first would turn escaped characters into markup.
    m_retorno->Leitor.Arquivo = FPRetWS;
    m_retorno->LerXml();
    cStat = m_retorno->cStat;
    xMotivo = m_retorno->xMotivo;
    TpAmb = m_retorno->tpAmb;
    // The reason comes from outside: a real one is at most 255 characters.
    FPMsg = fiscaltext::excerpt(xMotivo, 255);
    if (cStat < 134 || cStat > 136)
        return false;

    std::vector<cte::TRetInfEventoCollectionItem>& itens = m_retorno->retEvento;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        cte::TInfEventoCollectionItem& item = FEvento.Evento.Items(i);
        const cte::TInfEvento& e = item.InfEvento;
        int j = -1;
        for (int k = 0; k < static_cast<int>(itens.size()) && j < 0; ++k)
            if (!e.chCTe.isEmpty() && itens[k].RetInfEvento.chCTe == e.chCTe)
                j = k;
        if (j < 0)
            continue;
        cte::TRetInfEvento& resposta = itens[j].RetInfEvento;
        cte::TRetInfEvento& ret = item.RetInfEvento;
        ret.tpAmb = resposta.tpAmb;
        ret.nProt = resposta.nProt;
        ret.dhRegEvento = resposta.dhRegEvento;
        ret.cStat = resposta.cStat;
        ret.xMotivo = resposta.xMotivo;
        ret.chCTe = resposta.chCTe;

        // The (i+1)-th event sent with the (j+1)-th result received. The version is the one the
        // event was sent with, so the processed event agrees with the signed event inside it.
        const QString eventoAssinado = ElementoDoTexto(FPDadosMsg, QStringLiteral("eventoCTe"), i + 1);
        QString processado =
            MontarProcEvento(QStringLiteral("procEventoCTe"), QStringLiteral("eventoCTe"),
                             QStringLiteral("retEventoCTe"), FPVersaoServico, QLatin1String(cte::nameSpace),
                             eventoAssinado, ElementoDoTexto(FPRetWS, QStringLiteral("infEvento"), j + 1));
        if (processado.isEmpty())
            continue;
        processado = ComDeclaracaoUTF8(processado);
        const QString digitos = digitosDoId(e.Id);
        if (FPConfiguracoesCTe.Arquivos().Salvar && !digitos.isEmpty()) {
            const QString pasta = FPConfiguracoesCTe.Arquivos().GetPathEvento(
                FEvento.Evento.Items(0).InfEvento.tpEvento, e.CNPJ, e.detEvento.IE, QDateTime());
            const QString nome = digitos + QStringLiteral("-procEventoCTe.xml");
            FPCTe.Gravar(nome, processado, pasta);
            ret.NomeArquivo = QDir(pasta).filePath(nome);
            resposta.NomeArquivo = ret.NomeArquivo;
        }
        // The processed event is kept exactly as built: what is in memory is what is on disk.
        ret.XML = processado;
        resposta.XML = processado;
    }
    return true;
}

QString TCTeEnvEvento::MontarMsgLog() {
    const TRetEventoCTe& r = *m_retorno;
    QString msg =
        QStringLiteral("Versão Layout: %1 \r\nAmbiente: %2 \r\nVersão Aplicativo: %3 \r\n"
                       "Status Código: %4 \r\nStatus Descrição: %5 \r\n")
            .arg(r.versao, AmbienteParaTexto(r.tpAmb), r.verAplic, QString::number(r.cStat), r.xMotivo);
    if (!r.retEvento.empty())
        msg += QStringLiteral("Recebimento: %1 \r\n")
                   .arg(dataHoraTexto(r.retEvento.front().RetInfEvento.dhRegEvento));
    return msg;
}

QString TCTeEnvEvento::PrefixoArquivo() {
    return QString::number(idLote);
}

// ---- TFiscalCTe

TFiscalCTe::TFiscalCTe()
    : TFiscalDFe(std::make_unique<TConfiguracoesCTe>()) {
    SSL().NameSpaceURI = GetNameSpaceURI();
    Configuracoes().Geral().SetFormatoAlerta(
        QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    m_eventoCTe = std::make_unique<TEventoCTe>();
    m_webServices = std::make_unique<cte::TWebServices>(*this, *m_eventoCTe);
}

TFiscalCTe::~TFiscalCTe() {
    m_webServices.reset();
    m_eventoCTe.reset();
}

void TFiscalCTe::SetStatus(TStatusFiscalCTe value) {
    if (value == m_status)
        return;
    m_status = value;
    if (OnStatusChange)
        OnStatusChange();
}

QString TFiscalCTe::NomeSchemaDoServico(const QString& NomeServico) const {
    bool ok = false;
    const TLayOutCTe layout = ServicoParaLayOutCTe(NomeServico, ok);
    if (!ok)
        return QString();
    return SchemaCTeParaTexto(LayOutCTeParaSchema(layout));
}

QString TFiscalCTe::GetNomeModeloDFe() const {
    return ModeloCTeParaPrefixo(static_cast<TGeralConfCTe&>(FPConfiguracoes->Geral()).ModeloDF());
}

QString TFiscalCTe::LerVersaoDeParams(TLayOutCTe layout) {
    const double v = TFiscalDFe::LerVersaoDeParams(
        GetNomeModeloDFe(), Configuracoes().WebServices().UF(), Configuracoes().WebServices().Ambiente,
        LayOutCTeParaServico(layout), VersaoCTeParaNumero(Configuracoes().Geral().VersaoDF));
    return versaoTexto(v);
}

QString TFiscalCTe::GerarNomeArqSchema(TLayOutCTe layout, double VersaoServico) {
    const QString schema = NomeSchemaDoServico(LayOutCTeParaServico(layout));
    return schema.isEmpty() ? QString() : LocalizarArquivoSchema(schema, VersaoServico);
}

QString TFiscalCTe::GerarNomeArqSchemaEvento(TSchemaCTe schema, double VersaoServico) {
    if (VersaoServico == 0)
        return QString();
    return Configuracoes().Arquivos().PathSchemas() + SchemaCTeParaTexto(schema) + QStringLiteral("_v") +
           versaoTexto(VersaoServico) + QStringLiteral(".xsd");
}

bool TFiscalCTe::DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU) {
    cte::TDistribuicaoDFe& d = m_webServices->DistribuicaoDFe;
    d.cUFAutor = AcUFAutor;
    d.CNPJCPF = ACNPJCPF;
    d.ultNSU = AultNSU;
    d.NSU.clear();
    d.chCTe.clear();
    if (!d.Executar()) {
        GerarException(d.Msg());
        return false;
    }
    return true;
}

bool TFiscalCTe::DistribuicaoDFePorChaveCTe(int, const QString&, const QString&) {
    GerarException(QStringLiteral("Aguardando a SEFAZ implementar esse recurso já existente para a NF-e."));
    return false;
}

bool TFiscalCTe::EnviarEvento(qint64 idLote) {
    cte::TInfEventoCollection& eventos = m_eventoCTe->Evento;
    if (eventos.Count() <= 0) {
        GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
        return false;
    }
    if (eventos.Count() > 20) {
        GerarException(
            QStringLiteral(
                "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: ") +
            QString::number(eventos.Count()));
        return false;
    }
    // A CT-e event request carries one event: the others would get no answer while the call
    // reported success.
    if (eventos.Count() > 1) {
        GerarException(QStringLiteral("ERRO: O envio de eventos do CT-e leva um único evento por vez. "
                                      "Quantidade atual: ") +
                       QString::number(eventos.Count()));
        return false;
    }
    TCTeEnvEvento& envio = m_webServices->EnvEvento;
    envio.idLote = idLote;
    for (int i = 0; i < eventos.Count(); ++i) {
        cte::TInfEvento& e = eventos.Items(i).InfEvento;
        if (e.nSeqEvento == 0)
            e.nSeqEvento = 1;
        e.tpAmb = Configuracoes().WebServices().Ambiente;
    }
    if (!envio.Executar()) {
        GerarException(envio.Msg());
        return false;
    }
    return true;
}
