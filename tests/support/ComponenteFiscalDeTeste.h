#pragma once

// The set-up every test of a fiscal component against the SEFAZ stand-in repeats: a services
// table pointing at the stand-in, a folder for the exchange files, the company certificate.

#include "FiscalDFeConfiguracoes.h"
#include "TempDir.h"
#include "pcnAuxiliar.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One row of the services table: the address of a service (key "Name_version") in a section
// ("NFe_AN_H"), with its WSDL namespace and SOAP action.
struct ServicoDaTabela {
    QString secao;
    QString servico;
    QString url;
    QString wsdl;
    QString acao;
};

// A note of a São Paulo supplier to the tests' interested party: its access key by number, and the
// summary the distribution gives of it.
namespace notaDeTeste {
inline QString chave(int numero) {
    const QString corpo = QStringLiteral("3526054599741800015355001") +
                          QString::number(numero).rightJustified(9, u'0') + QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

inline QByteArray resumo(const QString& chaveNFe) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
               "versao=\"1.01\"><chNFe>%1</chNFe><CNPJ>45997418000153</CNPJ><xNome>FORNECEDOR</xNome>"
               "<IE>110042490011</IE><dhEmi>2026-05-10T09:00:00-03:00</dhEmi><tpNF>1</tpNF>"
               "<vNF>10.00</vNF><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal>"
               "<dhRecbto>2026-05-10T09:00:30-03:00</dhRecbto><nProt>135260000009999</nProt>"
               "<cSitNFe>1</cSitNFe></resNFe>")
        .arg(chaveNFe)
        .toUtf8();
}
} // namespace notaDeTeste

// The SEFAZ stand-in's services as the homologation sections of the table name them; `base` is the
// stand-in's address.
inline ServicoDaTabela distribuicaoNFe(const QString& base) {
    const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe");
    return {QStringLiteral("NFe_AN_H"), QStringLiteral("NFeDistribuicaoDFe_1.01"),
            base + QStringLiteral("/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"), wsdl,
            wsdl + QStringLiteral("/nfeDistDFeInteresse")};
}
inline ServicoDaTabela recepcaoEventoNFe(const QString& base) {
    const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4");
    return {QStringLiteral("NFe_AN_H"), QStringLiteral("RecepcaoEvento_1.00"),
            base + QStringLiteral("/ws/NFeRecepcaoEvento4.asmx"), wsdl,
            wsdl + QStringLiteral("/nfeRecepcaoEvento")};
}
// The situation of a note of São Paulo, where the generated ledgers' issuers are.
inline ServicoDaTabela situacaoNFeSP(const QString& base) {
    const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4");
    return {QStringLiteral("NFe_SP_H"), QStringLiteral("NfeConsultaProtocolo_4.00"),
            base + QStringLiteral("/ws/NFeConsultaProtocolo4.asmx"), wsdl,
            wsdl + QStringLiteral("/nfeConsultaNF")};
}
inline ServicoDaTabela distribuicaoCTe(const QString& base) {
    const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe");
    return {QStringLiteral("CTe_AN_H"), QStringLiteral("CTeDistribuicaoDFe_1.00"),
            base + QStringLiteral("/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx"), wsdl,
            wsdl + QStringLiteral("/cteDistDFeInteresse")};
}

// The table as the component reads it: each section lists its services and names the sections
// that hold their namespaces and actions.
inline QByteArray tabelaDeServicos(const QList<ServicoDaTabela>& servicos) {
    QStringList secoes;
    for (const ServicoDaTabela& s : servicos)
        if (!secoes.contains(s.secao))
            secoes << s.secao;
    QString tabela;
    for (const QString& secao : secoes) {
        QString enderecos, wsdls, acoes;
        for (const ServicoDaTabela& s : servicos) {
            if (s.secao != secao)
                continue;
            enderecos += s.servico + u'=' + s.url + u'\n';
            wsdls += s.servico + u'=' + s.wsdl + u'\n';
            acoes += s.servico + u'=' + s.acao + u'\n';
        }
        tabela +=
            QStringLiteral("[%1]\n%2WSDL=%1_WSDL\nSoapAction=%1_SoapAction\n[%1_WSDL]\n%3[%1_SoapAction]\n%4")
                .arg(secao, enderecos, wsdls, acoes);
    }
    return tabela.toUtf8();
}

// Points the component's configuration at the services of the table (written into `dir`), saves its
// exchange files under `pastaSalvar` inside `dir`, signs with the PFX whose password is "1234" and
// trusts the stand-in's certificate authority `arquivoCA`.
inline void configurarComponente(TConfiguracoes& c, const TempDir& dir,
                                 const QList<ServicoDaTabela>& servicos, const QByteArray& pfx,
                                 const QString& arquivoCA,
                                 const QString& pastaSalvar = QStringLiteral("salvar")) {
    c.WebServices().ResourceName = QStringLiteral("FiscalNFeServicos");
    c.Arquivos().SetIniServicos(
        dir.write(QStringLiteral("FiscalNFeServicos.ini"), tabelaDeServicos(servicos)));
    c.Arquivos().SetPathSalvar(dir.file(pastaSalvar));
    c.Geral().SetSSLLib(TSSLLib::libWinCrypt);
    c.Certificados().SetDadosPFX(pfx);
    c.Certificados().SetSenha(QStringLiteral("1234"));
    c.WebServices().SetArquivoCA(arquivoCA);
}
