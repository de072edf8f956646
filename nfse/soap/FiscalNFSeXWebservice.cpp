/*
 * Carries one query of notes to a municipality's web service and returns the part of the answer
 * the caller names. An operation sets FPMsgOrig and calls Executar, which builds the envelope,
 * checks the certificate, transmits and extracts, saving copies along the way when the
 * configuration asks for them. Building the envelope also binds and clears the shared HTTP client,
 * so it must come before anything else is set on it. Answers are decoded to characters, cut out of
 * the envelope by text search and only then parsed. SOAP faults and transport failures surface as
 * exceptions.
 */
#include "FiscalNFSeXWebservice.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "FiscalDFeWebService.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "FiscalText.h"
#include "FiscalWinHTTPReqResp.h"
#include "NFSeNamespaces.h"
#include "SaveFile.h"
#include "TFiscalXmlDocument.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>

#include <utility>

namespace nfse {

namespace {

// The comparison ignores case and outer blanks, so " ISO-8859-1" and "cp1252" take the same path.
bool ehWindows1252(const QString& nome) {
    const QString n = nome.trimmed().toLower();
    return n == u"windows-1252" || n == u"cp1252" || n == u"iso-8859-1" || n == u"latin1" ||
           n == u"iso8859-1" || n == u"latin-1";
}

// Decodes with a named encoding; false when the name is unknown or the bytes do not fit it.
bool decodificarCom(const QString& nome, const QByteArray& bytes, QString& saida) {
    if (nome.trimmed().isEmpty())
        return false;
    // Windows-1252 is a superset of the Latin-1 letters that answers really use.
    if (ehWindows1252(nome)) {
        // This path reports success whatever the bytes, so an answer declared Latin-1 does not
        // reach the later attempts of DecodificarResposta.
        saida = fiscaltext::fromWindows1252(bytes);
        return true;
    }
    QStringDecoder dec(nome.trimmed().toUtf8().constData());
    if (!dec.isValid())
        return false;
    // The error state is known only after decoding, so the text waits in a local and saida stays
    // untouched on failure, ready for the caller's next attempt.
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return false;
    saida = std::move(s);
    return true;
}

// The pattern is anchored at the start, so a declaration further inside, such as one in a CDATA
// section, stays.
QString semDeclaracao(const QString& xml) {
    static const QRegularExpression decl(QStringLiteral(R"(^\s*<\?xml[^>]*\?>)"));
    QString s = xml;
    s.remove(decl);
    return s;
}

// Parses a text that is already characters: its own declaration would name the old encoding.
void carregar(TFiscalXmlDocument& doc, const QString& texto) {
    // XML predefines just five named entities, so one like &ccedil; must become its letter before
    // parsing. Without a declaration the UTF-8 bytes are read by XML's default encoding.
    doc.LoadFromXml(TraduzirEntidadesHtml(semDeclaracao(texto)).toUtf8());
}

// A body cut out of its envelope keeps the envelope's prefixes without their declarations: the
// parser then keeps the prefix in the name, so names are compared without it.
QByteArray nomeLocal(const TFiscalXmlNode& no) {
    // "ns2:Fault" gives "Fault"; a name without a colon comes back whole.
    const QByteArray n = no.localName();
    const qsizetype dois = n.lastIndexOf(':');
    return dois < 0 ? n : n.mid(dois + 1);
}

// Looks at direct children and takes the first match. A null node gives a null node, so calls can
// be chained.
TFiscalXmlNode filho(const TFiscalXmlNode& no, const QString& nome) {
    if (!no)
        return TFiscalXmlNode();
    const QByteArray procurado = nome.toUtf8();
    for (TFiscalXmlNode f = no.firstChild(); f; f = f.next())
        if (f.isElement() && nomeLocal(f) == procurado)
            return f;
    return TFiscalXmlNode();
}

// Tells an element with markup inside from one that holds only text, which ExtrairRetorno may have
// to parse again.
bool temFilhoElemento(const TFiscalXmlNode& no) {
    for (TFiscalXmlNode f = no.firstChild(); f; f = f.next())
        if (f.isElement())
            return true;
    return false;
}

} // namespace

// Tries the encoding the XML declares, then the HTTP charset, then strict UTF-8, and falls back to
// Windows-1252. An undeclared "ação" sent as 61 E7 E3 6F is not valid UTF-8, since E7 needs a
// continuation byte after it, and comes out right through the last step.
QString DecodificarResposta(const QByteArray& bytes, const QString& charsetHttp, bool* substituido) {
    static const QRegularExpression declarada(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"));
    if (substituido)
        *substituido = false;
    // One bad byte in an answer declared UTF-8 spoils that byte, not every letter of the answer.
    auto utf8Declarado = [&](const QString& nome) {
        const QString n = nome.trimmed().toLower();
        if (n != u"utf-8" && n != u"utf8")
            return false;
        // Reached only after the strict decoding failed, so the flag tells that the text holds
        // replacement characters.
        if (substituido)
            *substituido = true;
        return true;
    };
    QString saida;
    // The declaration must be found before the encoding is known. Latin-1 gives each byte a
    // character, so the ASCII declaration can be searched whatever follows it.
    const auto m = declarada.match(QString::fromLatin1(bytes.left(200)));
    if (m.hasMatch()) {
        if (decodificarCom(m.captured(1), bytes, saida))
            return saida;
        if (utf8Declarado(m.captured(1)))
            return QString::fromUtf8(bytes);
    }
    // Also reached when the declaration names an unknown encoding. An empty charset fails at once.
    if (decodificarCom(charsetHttp, bytes, saida))
        return saida;
    // The tolerant reading by HTTP charset is kept for answers that declare nothing. When the
    // document names another encoding, bytes that break UTF-8 lead to Windows-1252 instead.
    if (!m.hasMatch() && utf8Declarado(charsetHttp))
        return QString::fromUtf8(bytes);
    if (decodificarCom(QStringLiteral("UTF-8"), bytes, saida))
        return saida;
    return fiscaltext::fromWindows1252(bytes);
}

// Translates accented letters and the ordinal marks. Entities such as &amp; and &lt; are not in
// the table and stay, because turning them into characters would change the markup.
QString TraduzirEntidadesHtml(const QString& texto) {
    static const std::pair<const char*, char16_t> letras[] = {
        {"aacute", 0xE1}, {"eacute", 0xE9}, {"iacute", 0xED}, {"oacute", 0xF3}, {"uacute", 0xFA},
        {"Aacute", 0xC1}, {"Eacute", 0xC9}, {"Iacute", 0xCD}, {"Oacute", 0xD3}, {"Uacute", 0xDA},
        {"agrave", 0xE0}, {"Agrave", 0xC0}, {"acirc", 0xE2},  {"ecirc", 0xEA},  {"ocirc", 0xF4},
        {"Acirc", 0xC2},  {"Ecirc", 0xCA},  {"Ocirc", 0xD4},  {"atilde", 0xE3}, {"otilde", 0xF5},
        {"Atilde", 0xC3}, {"Otilde", 0xD5}, {"ccedil", 0xE7}, {"Ccedil", 0xC7}, {"uuml", 0xFC},
        {"Uuml", 0xDC},   {"ordm", 0xBA},   {"ordf", 0xAA},   {"ntilde", 0xF1}, {"Ntilde", 0xD1}};
    if (!texto.contains(u'&'))
        return texto;
    static const QRegularExpression entidade(QStringLiteral("&([A-Za-z]+);"));
    QString saida;
    // End of the text already copied. An unknown entity does not move it, so that entity goes out
    // unchanged with the next piece.
    qsizetype ultimo = 0;
    auto it = entidade.globalMatch(texto);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString nome = m.captured(1);
        for (const auto& [n, c] : letras) {
            if (nome == QLatin1String(n)) {
                // In "a&ccedil;b" the entity spans positions 1 to 9: "a" is copied, the letter
                // added, ultimo becomes 9 and the tail "b" follows after the loop.
                saida += QStringView(texto).mid(ultimo, m.capturedStart() - ultimo);
                saida += QChar(c);
                ultimo = m.capturedEnd();
                break;
            }
        }
    }
    saida += QStringView(texto).mid(ultimo);
    return saida;
}

// Text that does not begin with an escaped tag comes back as it is, so a document that is already
// markup keeps its entities.
QString DesescaparUmaVez(const QString& texto) {
    if (!texto.trimmed().startsWith(QLatin1String("&lt;")))
        return texto;
    QString s = texto;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand goes last so that one level is removed: &amp;lt; ends as &lt; and not as a
    // tag.
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// Decides whether a copy is saved as .xml or .json and whether an answer is parsed at all; it does
// not check that the text is well formed.
bool EhXml(const QString& texto) {
    return texto.contains(u'<') && texto.contains(u'>');
}

bool EhXml(const QByteArray& texto) {
    return texto.contains('<') && texto.contains('>');
}

TFiscalNFSeXWebservice::TFiscalNFSeXWebservice(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL,
                                               const QString& AMethod)
    : FPDFeOwner(AOwner)
    , FPURL(AURL)
    , FPMethod(AMethod) {
    if (AOwner)
        FPConfiguracoes = &AOwner->Configuracoes();
    // Base names of the saved copies. The default branch sets none, and with an empty name the
    // Gravar methods return without saving.
    switch (AMetodo) {
    case TMetodo::tmConsultarNFSe:
        FPArqEnv = QStringLiteral("con-nfse");
        FPArqResp = QStringLiteral("lista-nfse-con");
        break;
    case TMetodo::tmConsultarNFSePorFaixa:
        FPArqEnv = QStringLiteral("con-nfse-fai");
        FPArqResp = QStringLiteral("lista-nfse-fai");
        break;
    case TMetodo::tmConsultarNFSeServicoPrestado:
        FPArqEnv = QStringLiteral("con-nfse-ser-pres");
        FPArqResp = QStringLiteral("lista-nfse-ser-pres");
        break;
    default:
        break;
    }
}

// A service class overrides the operations its municipality offers; a call to one it does not
// override ends in this exception.
QByteArray TFiscalNFSeXWebservice::ConsultarNFSe(const QString&, const QString&) {
    throw EFiscalDFeException(QStringLiteral("Serviço não implementado para este provedor."));
}

QByteArray TFiscalNFSeXWebservice::ConsultarNFSePorFaixa(const QString&, const QString&) {
    throw EFiscalDFeException(QStringLiteral("Serviço não implementado para este provedor."));
}

QByteArray TFiscalNFSeXWebservice::ConsultarNFSeServicoPrestado(const QString&, const QString&) {
    throw EFiscalDFeException(QStringLiteral("Serviço não implementado para este provedor."));
}

QByteArray TFiscalNFSeXWebservice::Executar(const QString& SoapAction, const QString& Message,
                                            const QStringList& responseTag, const QStringList& namespaces) {
    // This step binds and clears the HTTP client, so headers put on it earlier would be lost.
    FPEnvio = MontarEnvelope(Message, SoapAction, namespaces);
    // Saved before the certificate check and the transmission, so a query that fails there still
    // leaves its message on disk.
    GravarEnvio(FPEnvio, FPMsgOrig);
    VerificarValidadeCertificado();
    Transmitir(SoapAction);
    // Saved before the extraction, which throws on a SOAP fault: the envelope with the fault is
    // then still available.
    GravarEnvelopeRetorno(FPRetorno);
    QByteArray resultado = ExtrairRetorno(FPRetorno, responseTag);
    GravarRetorno(resultado);
    return resultado;
}

// Without an owner the message is thrown here, with the text of the cause on a second line.
void TFiscalNFSeXWebservice::GerarException(const QString& Msg, const std::exception* E) {
    if (FPDFeOwner)
        FPDFeOwner->GerarException(Msg, E);
    else
        throw EFiscalDFeException(E ? Msg + QStringLiteral("\r\n") + mensagemDe(*E) : Msg);
}

QString TFiscalNFSeXWebservice::PrefixoArquivo() {
    if (FPrefixo.isEmpty())
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The hyphen is among the characters removed because it separates the prefix from the suffix:
    // "12.345-6 (A)" gives names such as 123456A-con-nfse.xml.
    QString p = FPrefixo;
    for (QChar c : {u' ', u'(', u')', u',', u'-', u'.', u'/'})
        p.remove(c);
    return p;
}

// Copies are a by-product of the query: a failure to write one is logged and the exchange goes on.
// XML goes through the owner, other text is written here to the PathSalvar folder.
void TFiscalNFSeXWebservice::GravarTexto(const QString& sufixo, bool xml, const QString& texto) {
    if (!FPDFeOwner || !FPConfiguracoes)
        return;
    const QString nome =
        PrefixoArquivo() + u'-' + sufixo + (xml ? QStringLiteral(".xml") : QStringLiteral(".json"));
    if (xml) {
        QString conteudo = texto;
        // The text is already decoded, so a declaration naming another encoding no longer
        // describes it and is cut out, closing mark included.
        if (!XMLDeclaraUTF8(conteudo)) {
            const qsizetype ini = conteudo.indexOf(QLatin1String("<?"));
            const qsizetype fim = ini < 0 ? -1 : conteudo.indexOf(QLatin1String("?>"), ini);
            if (ini >= 0 && fim >= 0)
                conteudo.remove(ini, fim + 2 - ini);
        }
        try {
            FPDFeOwner->GravarSemSobrescrever(nome, conteudo);
        } catch (const std::exception& e) {
            FazerLogCopia(e);
        }
        return;
    }
    try {
        QString pasta = FPConfiguracoes->Arquivos().PathSalvar();
        QDir().mkpath(pasta);
        QString conteudo = texto;
        conteudo.remove(QLatin1String("<-><->"));
        saveNewFileAtomically(QDir(pasta).filePath(nome), conteudo.toUtf8(), Sincronia::Adiada);
    } catch (const std::exception& e) {
        FazerLogCopia(e);
    }
}

void TFiscalNFSeXWebservice::FazerLogCopia(const std::exception& e) {
    // The call needs this variable, but its value is not looked at: the caller carries on either
    // way.
    bool tratado = false;
    if (FPDFeOwner)
        FPDFeOwner->FazerLog(kCopiaNaoGravada + mensagemDe(e), tratado);
}

void TFiscalNFSeXWebservice::GravarEnvio(const QByteArray& aEnvio, const QString& aMsgOrig) {
    if (FPArqEnv.isEmpty() || !FPConfiguracoes)
        return;
    // The message decides the type for both copies. The envelope is XML even around a JSON
    // message, so testing the envelope would give the pair different extensions.
    const bool xml = EhXml(aMsgOrig);
    // Two separate settings: Geral governs the bare message, WebServices the whole envelope with
    // the -soap suffix.
    if (FPConfiguracoes->Geral().Salvar)
        GravarTexto(FPArqEnv, xml, aMsgOrig);
    if (FPConfiguracoes->WebServices().Salvar)
        GravarTexto(FPArqEnv + QStringLiteral("-soap"), xml, QString::fromUtf8(aEnvio));
}

void TFiscalNFSeXWebservice::GravarEnvelopeRetorno(const QByteArray& aRetorno) {
    if (FPArqResp.isEmpty() || !FPConfiguracoes || !FPConfiguracoes->WebServices().Salvar)
        return;
    // The HTTP charset is not passed here, so this copy is decoded by the document's own
    // declaration, then as UTF-8 or Windows-1252.
    const QString texto = DecodificarResposta(aRetorno);
    GravarTexto(FPArqResp + QStringLiteral("-soap"), EhXml(texto), texto);
}

void TFiscalNFSeXWebservice::GravarRetorno(const QByteArray& aRetorno) {
    if (FPArqResp.isEmpty() || !FPConfiguracoes || !FPConfiguracoes->Geral().Salvar)
        return;
    const QString texto = DecodificarResposta(aRetorno);
    GravarTexto(FPArqResp, EhXml(texto), texto);
}

// Adds the Authorization header only when the provider's general configuration asks for it;
// without an owner that exposes one, the headers stay as they are.
void TFiscalNFSeXWebservice::MontarCabecalhoHttp(THeaderList& headers) {
    auto* dono = dynamic_cast<IFiscalNFSeXDono*>(FPDFeOwner);
    const TConfigGeral* geral = dono ? dono->ConfigGeralDoProvedor() : nullptr;
    if (!geral || !geral->UseAuthorizationHeader)
        return;
    auto* conf = dynamic_cast<TConfiguracoesNFSe*>(FPConfiguracoes);
    const QString chave = conf ? conf->Geral().Emitente.WSChaveAutoriz : QString();
    // The list is rebuilt without any earlier Authorization line, so a single one goes out. The
    // name is the part before the first colon, compared without case as HTTP requires.
    QStringList linhas = headers.Lines();
    headers.Clear();
    for (const QString& l : linhas)
        if (l.section(u':', 0, 0).trimmed().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) != 0)
            headers.AddLine(l);
    headers.Add(QStringLiteral("Authorization"), chave);
}

// The client belongs to the owner's SSL object and is reused between exchanges; Clear drops what
// the previous one left. FPDFeOwner must not be null here.
TDFeSSLHttpClass& TFiscalNFSeXWebservice::VincularHttp() {
    HttpClient = &FPDFeOwner->SSL().SSLHttpClass();
    HttpClient->Clear();
    return *HttpClient;
}

void TFiscalNFSeXWebservice::VerificarValidadeCertificado() {
    if (!FPDFeOwner)
        return;
    auto* dono = dynamic_cast<IFiscalNFSeXDono*>(FPDFeOwner);
    const TConfigGeral* geral = dono ? dono->ConfigGeralDoProvedor() : nullptr;
    TDFeSSL& ssl = FPDFeOwner->SSL();
    // Set even when no expiry check follows, because this is where the provider's choice about the
    // client certificate reaches the SSL object. It therefore has to run before Transmitir; with
    // no provider configuration the certificate is used.
    ssl.UseCertificateHTTP = geral ? geral->UseCertificateHTTP : true;
    if (!ssl.UseCertificateHTTP || !FPConfiguracoes)
        return;
    TCertificadosConf& cert = FPConfiguracoes->Certificados();
    // Any of the three sources counts as a configured certificate; with none of them there is no
    // expiry to check.
    const bool temCertificado =
        !cert.NumeroSerie().isEmpty() || !cert.ArquivoPFX().isEmpty() || !cert.DadosPFX().isEmpty();
    if (!temCertificado || !cert.VerificarValidade)
        return;
    const QDateTime venc = ssl.CertDataVenc();
    // Compared with the current moment and not just the day, so a certificate that ends later
    // today still passes.
    if (venc < QDateTime::currentDateTime())
        throw EFiscalDFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                                  venc.toString(QStringLiteral("dd/MM/yyyy")));
}

// The action is not needed here: MontarEnvelope has already put it in a header or in the media
// type. The old answer is cleared so that a failed exchange cannot leave it behind.
void TFiscalNFSeXWebservice::Transmitir(const QString&) {
    FPRetorno.clear();
    EnviarHttp();
}

void TFiscalNFSeXWebservice::PrepararHttp() {
    // The client is normally bound by MontarEnvelope. Binding it again would clear the SOAPAction
    // header added there.
    if (!HttpClient)
        VincularHttp();
    HttpClient->URL = FPURL;
    HttpClient->Method = FPMethod;
    // Read after the envelope was built, since the SOAP 1.2 class writes the action into
    // FPMimeType at that point.
    HttpClient->MimeType = FPMimeType;
    HttpClient->LimiteResposta = LimiteResposta;
    // Every exchange of this client is a query of notes: a stop of the work abandons it in flight.
    HttpClient->Consulta = true;
    MontarCabecalhoHttp(HttpClient->HeaderReq);
    // With another method, such as GET, no body is attached.
    if (FPMethod == u"POST")
        HttpClient->DataReq = FPEnvio;
}

void TFiscalNFSeXWebservice::EnviarHttp() {
    PrepararHttp();
    try {
        HttpClient->Execute();
        FPRetorno = HttpClient->DataResp;
        // Thrown inside the try on purpose of the handler below, which adds the error codes and
        // the URL to this message; a fault raised by LevantarExcecaoHttp gets the same lines.
        if (FPRetorno.isEmpty())
            throw EFiscalDFeException(QStringLiteral("WebService retornou um XML vazio."));
        if (EhXml(FPRetorno))
            LevantarExcecaoHttp();
    } catch (const EFiscalWinReqRespLimite& e) {
        // Said plainly, instead of the transport's own words twice over.
        const QStringList linhas{
            QStringLiteral("Erro Interno: %1").arg(HttpClient->InternalErrorCode),
            QStringLiteral("Erro HTTP: %1").arg(HttpClient->HTTPResultCode),
            QStringLiteral("URL: %1").arg(HttpClient->URL),
            QStringLiteral("Resposta do WebService recusada: maior que o limite de %1. A transferência foi "
                           "interrompida e a resposta não foi guardada.")
                .arg(describeSize(e.limite()))};
        throw EFiscalDFeException(linhas.join(QStringLiteral("\r\n")));
    } catch (const std::exception& e) {
        QStringList linhas{QStringLiteral("Erro Interno: %1").arg(HttpClient->InternalErrorCode),
                           QStringLiteral("Erro HTTP: %1").arg(HttpClient->HTTPResultCode),
                           QStringLiteral("URL: %1").arg(HttpClient->URL), HttpClient->LastErrorDesc(),
                           mensagemDe(e)};
        throw EFiscalDFeException(linhas.join(QStringLiteral("\r\n")));
    }
}

void TFiscalNFSeXWebservice::LevantarExcecaoHttp() {
    const int status = HttpClient ? HttpClient->HTTPResultCode : 0;
    const QString texto = QString::fromLatin1(FPRetorno.left(50));
    // The check is limited to answers outside status 200 to 202 whose first 50 bytes declare
    // UTF-8. The others go on to ExtrairRetorno, which looks for a fault itself.
    if (!XMLDeclaraUTF8(texto) || (status >= 200 && status <= 202))
        return;
    TFiscalXmlDocument doc;
    doc.LoadFromXml(FPRetorno);
    VerificarSoapFault(doc);
}

// Works on the text, so the body keeps its exact characters and any prefixes declared on the
// envelope. The plain name is tried first, then the prefix found before ":Body".
QString TFiscalNFSeXWebservice::ExtrairSoapBody(const QString& S) {
    auto procurar = [&S](const QString& chave) -> QString {
        qsizetype at = 0;
        qsizetype ini = -1;
        while ((at = S.indexOf(u'<' + chave, at, Qt::CaseInsensitive)) >= 0) {
            const qsizetype depois = at + chave.size() + 1;
            // The name must end here, with a blank or the closing mark, so an element like
            // BodyText is passed over.
            if (depois < S.size() && (S.at(depois).isSpace() || S.at(depois) == u'>')) {
                ini = at;
                break;
            }
            ++at;
        }
        if (ini < 0)
            return QString();
        const qsizetype gt = S.indexOf(u'>', ini);
        // Points at the slash of the closing tag, so the content ends at fim - 1. In
        // <Body>x</Body> gt is 5 and fim is 8, and mid(6, 1) gives "x".
        const qsizetype fim = S.indexOf(QStringLiteral("/") + chave + u'>', 0, Qt::CaseInsensitive);
        if (gt < 0 || fim < 0 || fim - 1 < gt + 1)
            return QString();
        return S.mid(gt + 1, fim - 1 - (gt + 1));
    };
    QString conteudo = procurar(QStringLiteral("Body"));
    if (conteudo.isEmpty()) {
        const qsizetype pos = S.indexOf(QLatin1String(":Body"));
        if (pos > 0) {
            // For <soapenv:Body> the text between the last opening mark and the colon gives
            // "soapenv", and the search is repeated with "soapenv:Body".
            const qsizetype lt = S.lastIndexOf(u'<', pos);
            const QString prefixo = S.mid(lt + 1, pos - (lt + 1));
            conteudo = procurar(prefixo + QStringLiteral(":Body"));
        }
    }
    // A text without a body, or with an empty one, comes back whole, so an answer sent without an
    // envelope is still read.
    return conteudo.isEmpty() ? S : conteudo;
}

void TFiscalNFSeXWebservice::VerificarSoapFault(const TFiscalXmlDocument& D) {
    const TFiscalXmlNode raiz = D.Root();
    if (!raiz)
        return;
    // Looks at the root and its direct children, which fits a body already cut from its envelope,
    // where Fault is the root.
    TFiscalXmlNode f = nomeLocal(raiz) == "Fault" ? raiz : filho(raiz, QStringLiteral("Fault"));
    if (!f)
        return;
    auto ler = [&f](const char* nome) { return LerConteudoElemento(filho(f, QString::fromLatin1(nome))); };
    const QString c = ler("faultcode"), s = ler("faultstring");
    QString msg;
    // The SOAP 1.1 fields come first, with a default for the missing one: a faultstring "Timeout"
    // alone gives "999 - Timeout". When both are empty the SOAP 1.2 names are read.
    if (!c.isEmpty() || !s.isEmpty())
        msg = (c.isEmpty() ? QStringLiteral("999") : c) + QStringLiteral(" - ") +
              (s.isEmpty() ? QStringLiteral("Erro Desconhecido.") : s);
    else
        msg = ler("Code") + QStringLiteral(" - ") + ler("Reason") + QStringLiteral(" - ") + ler("Detail");
    throw EFiscalDFeException(msg);
}

QString TFiscalNFSeXWebservice::TratarXmlRetornado(const QByteArray& aXML) {
    QString charset;
    if (HttpClient) {
        const QString tipo = HttpClient->HeaderResp.Value(QStringLiteral("Content-Type"));
        const qsizetype at = tipo.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        // Skips the 8 characters of "charset=", then takes what comes before the next semicolon
        // without quotes: charset="utf-8"; x gives utf-8.
        if (at >= 0)
            charset = tipo.mid(at + 8).section(u';', 0, 0).remove(u'"').trimmed();
    }
    return ExtrairSoapBody(DecodificarResposta(aXML, charset, &FRespostaComSubstituicao));
}

// Follows responseTag one name per level. With ConsultarNfseFaixaResult and
// ConsultarNfseFaixaResposta, the first finds the Result element; if that holds escaped text, the
// text is parsed and the second name is looked up in the new document.
QByteArray TFiscalNFSeXWebservice::ExtrairRetorno(const QByteArray& ARetorno,
                                                  const QStringList& responseTag) {
    const QString T = TratarXmlRetornado(ARetorno);
    if (T.isEmpty())
        return QByteArray();
    // A JSON answer, or a call that names no element, gets the body back as UTF-8 without parsing.
    if (!EhXml(T) || responseTag.isEmpty())
        return T.toUtf8();

    // Documents parsed along the way stay alive while their nodes are walked.
    std::vector<std::unique_ptr<TFiscalXmlDocument>> docs;
    docs.push_back(std::make_unique<TFiscalXmlDocument>());
    carregar(*docs.back(), T);
    VerificarSoapFault(*docs.back());
    const TFiscalXmlNode raiz = docs.back()->Root();
    TFiscalXmlNode N = raiz;
    if (nomeLocal(raiz) != "a") {
        for (const QString& nome : responseTag) {
            if (!N)
                break;
            TFiscalXmlNode proximo = filho(N, nome);
            if (!proximo) {
                // An answer element that carries its content as escaped text: that text is the
                // document, read once more (and only once for each level).
                const QString interno = N.text().trimmed();
                // Both conditions matter: an element with children has simply no such name below
                // it, and text that does not start with a tag is a value, not a document.
                if (!temFilhoElemento(N) && interno.startsWith(u'<')) {
                    auto doc = std::make_unique<TFiscalXmlDocument>();
                    carregar(*doc, interno);
                    VerificarSoapFault(*doc);
                    const TFiscalXmlNode r = doc->Root();
                    docs.push_back(std::move(doc));
                    // The name may belong to the inner document's root or to a direct child of it.
                    proximo = nomeLocal(r) == nome.toUtf8() ? r : filho(r, nome);
                }
            }
            N = proximo;
        }
        if (!N) {
            // When the path breaks off, the first name under the root is returned, or the whole
            // root, so the caller can still read messages from an answer of another shape.
            N = filho(raiz, responseTag.first());
            if (!N)
                N = raiz;
        }
    }
    return TFiscalXmlDocument::OuterXml(N).toUtf8();
}

TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11(TFiscalDFe* AOwner, TMetodo AMetodo,
                                                           const QString& AURL, const QString& AMethod,
                                                           const QString& AMimeType)
    : TFiscalNFSeXWebservice(AOwner, AMetodo, AURL, AMethod) {
    FPMimeType = AMimeType;
}

// The message is inserted as it stands, so the caller must already have escaped any document
// carried as text. Each namespace is a complete declaration, such as xmlns:web="...".
QByteArray TFiscalNFSeXWebserviceSoap11::MontarEnvelope(const QString& Message, const QString& SoapAction,
                                                        const QStringList& namespaces) {
    QString env = QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"") + QLatin1String(ns::Soap11) + u'"';
    for (const QString& n : namespaces)
        env += u' ' + n;
    env += QStringLiteral("><soapenv:Header/><soapenv:Body>") + Message +
           QStringLiteral("</soapenv:Body></soapenv:Envelope>");
    // SOAP 1.1 carries the action in its own header, added right after the client is cleared so
    // that it lasts until the transmission.
    if (FPDFeOwner)
        VincularHttp().HeaderReq.Add(QStringLiteral("SOAPAction"), SoapAction);
    return env.toUtf8();
}

TFiscalNFSeXWebserviceSoap12::TFiscalNFSeXWebserviceSoap12(TFiscalDFe* AOwner, TMetodo AMetodo,
                                                           const QString& AURL, const QString& AMethod,
                                                           const QString& AMimeType)
    : TFiscalNFSeXWebservice(AOwner, AMetodo, AURL, AMethod) {
    FPMimeType = AMimeType;
}

// SOAP 1.2 has no SOAPAction header: the action travels as a parameter of the media type, which
// PrepararHttp later hands to the client.
QByteArray TFiscalNFSeXWebserviceSoap12::MontarEnvelope(const QString& Message, const QString& SoapAction,
                                                        const QStringList& namespaces) {
    QString env = QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"") + QLatin1String(ns::Soap12) + u'"';
    for (const QString& n : namespaces)
        env += u' ' + n;
    env += QStringLiteral("><soapenv:Header/><soapenv:Body>") + Message +
           QStringLiteral("</soapenv:Body></soapenv:Envelope>");
    // One action per exchange: the media type is rebuilt, never appended to twice.
    FPMimeType = FPMimeType.section(QStringLiteral(";action="), 0, 0) + QStringLiteral(";action=\"") +
                 SoapAction + u'"';
    // No header to add here; binding the client still matters because it clears what the previous
    // exchange left.
    if (FPDFeOwner)
        VincularHttp();
    return env.toUtf8();
}

} // namespace nfse
