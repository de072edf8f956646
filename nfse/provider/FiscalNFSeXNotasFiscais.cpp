#include "FiscalNFSeXNotasFiscais.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXProviderBase.h"
#include "StrToInt64.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace nfse {

namespace {

IFiscalNFSeXDono* exigirDono(TFiscalDFe* owner) {
    auto* d = dynamic_cast<IFiscalNFSeXDono*>(owner);
    if (!d)
        throw EFiscalNFSeException(QStringLiteral("AOwner deve ser do tipo TFiscalNFSeX"));
    return d;
}

// The file `nome` + `sufixo` in `dir`, the suffix in any letter case (older versions wrote
// "-NFSe.xml" as well); the plain path, and `existe` false, when there is none.
QString procurarArquivo(const QDir& dir, const QString& nome, const QString& sufixo, bool& existe) {
    const QString alvo = nome + sufixo;
    // The name filter ignores letter case; the note's own part of the name must match exactly.
    for (const QString& arquivo : dir.entryList({alvo}, QDir::Files))
        if (arquivo.size() == alvo.size() && arquivo.startsWith(nome)) {
            existe = true;
            return dir.filePath(arquivo);
        }
    existe = false;
    return dir.filePath(alvo);
}

// The own name of the note a file holds; empty when the file is no note's that could be kept.
QString notaDoArquivo(TFiscalDFe* owner, IFiscalNFSeXDono* dono, const QString& arquivo) {
    // A note's file is a few kilobytes; anything far larger is no note's file.
    constexpr qint64 kMaiorArquivo = 16 * 1024 * 1024;
    QFile f(arquivo);
    if (f.size() > kMaiorArquivo || !f.open(QIODevice::ReadOnly))
        return QString();
    try {
        TNotaFiscal lida(owner);
        lida.LerXML(QString::fromUtf8(f.readAll()));
        if (RecusaDaNota(lida.NFSe(), QString()) != TRecusaNota::Nenhuma)
            return QString();
        return dono->NomeArquivoNFSe(lida.NFSe());
    } catch (const std::exception&) {
        return QString();
    }
}

std::optional<std::int64_t> chaveDe(const QString& texto) {
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return lerInt64(t, false);
}

} // namespace

TRecusaNota RecusaDaNota(const TNFSe& nfse, const QString& cnpjEmitente) {
    if (nfse.Numero.isEmpty())
        return TRecusaNota::SemNumero;
    // Compared as digits: the configuration may keep the CNPJ with its mask.
    static const QRegularExpression naoDigito(QStringLiteral("[^0-9]"));
    const QString cnpj = QString(nfse.Prestador.IdentificacaoPrestador.Cnpj()).remove(naoDigito);
    const QString emitente = QString(cnpjEmitente).remove(naoDigito);
    if (!emitente.isEmpty() && !cnpj.isEmpty() && cnpj != emitente)
        return TRecusaNota::OutroEmitente;
    // SERV_NUMERO is a 64-bit integer; "+7", "07/" or "../7" are not the note 7.
    static const QRegularExpression numero(QStringLiteral("^[0-9]{1,15}$"));
    if (!numero.match(nfse.Numero).hasMatch())
        return TRecusaNota::NumeroInvalido;
    static const QRegularExpression serie(QStringLiteral("^[A-Za-z0-9]*$"));
    if (!serie.match(nfse.SeriePrestacao).hasMatch())
        return TRecusaNota::SerieInvalida;
    return TRecusaNota::Nenhuma;
}

QString ArquivoDaNotaNFSe(TFiscalDFe* AOwner, const QString& pasta, const TNFSe& nota,
                          const QString& sufixo) {
    IFiscalNFSeXDono* dono = exigirDono(AOwner);
    const QDir dir(pasta);
    const QString nome = dono->NomeArquivoNFSe(nota);
    bool existe = false;
    const QString proprio = procurarArquivo(dir, nome, sufixo, existe);
    if (existe) {
        const QString outra = notaDoArquivo(AOwner, dono, proprio);
        if (!outra.isEmpty() && outra != nome) {
            bool ocupado = false;
            const QString destino = procurarArquivo(dir, outra, sufixo, ocupado);
            // When that note has its own file, this one is an older copy of it and gives way.
            if (!ocupado)
                QFile::rename(proprio, destino);
        }
        return proprio;
    }
    const QString antigo = dono->NumIDNFSe(nota);
    if (antigo != nome) {
        bool achado = false;
        const QString arquivo = procurarArquivo(dir, antigo, sufixo, achado);
        if (achado && notaDoArquivo(AOwner, dono, arquivo) == nome)
            return arquivo;
    }
    return proprio;
}

TNotaFiscal::TNotaFiscal(TFiscalDFe* AOwner)
    : m_owner(AOwner)
    , m_dono(exigirDono(AOwner))
    , m_nfse(std::make_unique<TNFSe>()) {}

QByteArray TNotaFiscal::ConteudoArquivo() const {
    // What TFiscalDFe::Gravar writes for the text, so the file and this are the same bytes.
    return ComDeclaracaoUTF8(QString(m_xmlNfse).remove(QLatin1String("<-><->"))).toUtf8();
}

bool TNotaFiscal::LerXML(const QString& AXML) {
    std::shared_ptr<IFiscalNFSeXProvider> provedor = m_dono->ProvedorNFSe();
    if (!provedor)
        throw EFiscalNFSeException(QStringLiteral("Nenhum provedor selecionado"));
    TtpXML tipo = TtpXML::txmlRPS;
    QString tratado;
    const bool ok = provedor->LerXML(AXML, *m_nfse, tipo, tratado);
    switch (tipo) {
    case TtpXML::txmlNFSe:
        m_xmlNfse = tratado;
        break;
    case TtpXML::txmlEspelho:
        XmlEspelho = tratado;
        break;
    default:
        XmlRps = tratado;
        break;
    }
    return ok;
}

void TNotaFiscal::SetXmlNfse(const QString& valor) {
    LerXML(valor);
    m_xmlNfse = valor;
}

TNotasFiscais::TNotasFiscais(TFiscalDFe* AOwner)
    : m_owner(AOwner) {
    exigirDono(AOwner);
}

TNotaFiscal& TNotasFiscais::New() {
    const int i = Add(std::make_unique<TNotaFiscal>(m_owner));
    return *m_notas[static_cast<size_t>(i)];
}

int TNotasFiscais::Add(std::unique_ptr<TNotaFiscal> ANota) {
    ANota->m_resposta = m_respostaAtual;
    m_notas.push_back(std::move(ANota));
    m_ordenadaPor = Chave::Nenhuma;
    return Count() - 1;
}

void TNotasFiscais::Clear() {
    m_notas.clear();
    m_ordenadaPor = Chave::Nenhuma;
}

void TNotasFiscais::Delete(int i) {
    m_notas.erase(m_notas.begin() + i);
}

int TNotasFiscais::IndexOf(const TNotaFiscal* nota) const {
    for (size_t i = 0; i < m_notas.size(); ++i)
        if (m_notas[i].get() == nota)
            return static_cast<int>(i);
    return -1;
}

TNotaFiscal* TNotasFiscais::FindByNFSe(const QString& ANumNFSe) {
    return Buscar(Chave::NFSe, ANumNFSe);
}

TNotaFiscal* TNotasFiscais::FindByRps(const QString& ANumRPS) {
    return Buscar(Chave::Rps, ANumRPS);
}

TNotaFiscal* TNotasFiscais::Buscar(Chave chave, const QString& numero) {
    const std::optional<std::int64_t> procurada = chaveDe(numero);
    if (m_notas.empty() || !procurada)
        return nullptr;
    auto chaveDaNota = [chave](const std::unique_ptr<TNotaFiscal>& n) {
        return chaveDe(chave == Chave::NFSe ? n->NFSe().Numero : n->NFSe().IdentificacaoRps.Numero);
    };
    if (m_ordenadaPor != chave) {
        // Notes without a number go last, in their order; they are never found.
        std::stable_sort(m_notas.begin(), m_notas.end(), [&](const auto& a, const auto& b) {
            const auto ka = chaveDaNota(a);
            const auto kb = chaveDaNota(b);
            if (!ka || !kb)
                return ka.has_value() && !kb.has_value();
            return *ka < *kb;
        });
        m_ordenadaPor = chave;
    }
    auto it = std::lower_bound(m_notas.begin(), m_notas.end(), *procurada,
                               [&](const std::unique_ptr<TNotaFiscal>& n, std::int64_t valor) {
                                   const auto k = chaveDaNota(n);
                                   return k && *k < valor;
                               });
    for (; it != m_notas.end(); ++it) {
        const auto k = chaveDaNota(*it);
        if (!k || *k != *procurada)
            break;
        if ((*it)->m_resposta == 0 || (*it)->m_resposta != m_respostaAtual)
            return it->get();
    }
    return nullptr;
}

bool TNotasFiscais::LoadFromString(const QString& AXMLString, bool) {
    New().LerXML(AXMLString);
    return Count() > 0;
}

TNotasFiscais::Resposta::Resposta(TNotasFiscais& lista)
    : m_lista(lista)
    , m_anterior(lista.m_respostaAtual) {
    m_lista.m_respostaAtual = ++m_lista.m_ultimaResposta;
}

TNotasFiscais::Resposta::~Resposta() {
    m_lista.m_respostaAtual = m_anterior;
}

} // namespace nfse
