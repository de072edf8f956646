#pragma once

// What the tests of the municipal providers against the NFS-e stand-in share: a component of one
// municipality whose table sends its queries to the stand-in, fixture notes, and the reading of
// the answer's codes and saved files.

#include "CertificateFactory.h"
#include "FiscalNFSeX.h"
#include "NfseProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QStringList>

#include <memory>

namespace consulta_municipal {

inline const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

inline const QString kCnpj = QStringLiteral("11222333000181");
// A null time next to a valid date makes QDateTime start at midnight, while the end of the period
// carries a real time, 18:30.
inline const QDateTime kInicio(QDate(2023, 7, 1), QTime());
inline const QDateTime kFim(QDate(2023, 7, 31), QTime(18, 30));

inline QStringList codigos(const nfse::TNFSeWebserviceResponse& r) {
    QStringList out;
    for (int i = 0; i < r.Erros().Count(); ++i)
        out << r.Erros()[i].Codigo;
    return out;
}

// Markup as it travels as text inside another element, "&" included.
inline QString escapado(const QString& xml) {
    QString s = xml;
    // The ampersand has to go first: replaced last, it would also hit the entities just written
    // and turn "&lt;" into "&amp;lt;".
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

class Base {
protected:
    // The component of the municipality `codigo` with the municipality table `tabela` (its ini text).
    std::unique_ptr<nfse::TFiscalNFSeX> componente(int codigo, const QByteArray& tabela,
                                                   const QString& schemas) {
        using namespace nfse;
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        conf.Arquivos().SetIniServicos(m_dir.write(QStringLiteral("tabela.ini"), tabela));
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        conf.Arquivos().SetPathSchemas(schemas);
        // Same digits as kCnpj but with the mask, while the notes are filed under the bare digits.
        conf.Geral().Emitente.CNPJ = QStringLiteral("11.222.333/0001-81");
        conf.Geral().Emitente.InscMun = QStringLiteral("0012345");
        conf.Geral().Salvar = true;
        conf.WebServices().Salvar = true;
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        conf.WebServices().Ambiente = TpcnTipoAmbiente::taProducao;
        // Set last, when the table, certificate, libraries and environment that go with the
        // municipality are already in place.
        conf.Geral().SetCodigoMunicipio(codigo);
        return c;
    }

    QByteArray url(const QString& caminho) const { return m_nfse.url(caminho).toUtf8(); }

    // The note's key is number and series joined, so "12" with "A" becomes "12A"; pairs that join
    // to the same text, such as "1" with "23" and "12" with "3", share a key. The description and
    // names carry "<", "&" and accents, so escaping and encoding are exercised as well.
    void nota(const QString& numero, const QString& serie, const QString& emissao) {
        m_nfse.addNote(kCnpj, numero + serie,
                       {{QStringLiteral("Numero"), numero},
                        {QStringLiteral("Serie"), serie},
                        {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + numero},
                        {QStringLiteral("DataEmissao"), emissao},
                        {QStringLiteral("ValorServicos"), QStringLiteral("1425.50")},
                        {QStringLiteral("ValorIss"), QStringLiteral("75.00")},
                        {QStringLiteral("ValorLiquido"), QStringLiteral("1425.50")},
                        {QStringLiteral("Discriminacao"), QStringLiteral("Manutenção: 5 < 7 & 8")},
                        {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("99888777000166")},
                        {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Silva & Filhos Ltda")},
                        {QStringLiteral("PrestadorRazaoSocial"), QStringLiteral("Prestação São João")}});
    }

    // Sorted by name, so tests can compare the list by position; a folder that was not created
    // gives an empty list.
    QStringList arquivos(const QString& pasta) const {
        return QDir(m_dir.file(pasta)).entryList(QDir::Files, QDir::Name);
    }

    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

} // namespace consulta_municipal
