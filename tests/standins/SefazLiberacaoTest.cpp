// The SEFAZ stand-in releasing by access key the full note behind a summary once the interested
// party has manifested on it, driven by the real NF-e component (which signs the events).
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "FiscalNFe.h"
#include "SefazProcess.h"
#include "TempDir.h"
#include "pcnAuxiliar.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

const QString destinatario = QStringLiteral("11222333000181");

using notaDeTeste::chave;
using notaDeTeste::resumo;

// The full note behind a summary; only its key matters to the stand-in.
QByteArray notaCompleta(const QString& chaveNFe) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe%1\" "
               "versao=\"4.00\"><emit><CNPJ>45997418000153</CNPJ></emit></infNFe></NFe><protNFe "
               "versao=\"4.00\"><infProt><chNFe>%1</chNFe><cStat>100</cStat></infProt></protNFe></nfeProc>")
        .arg(chaveNFe)
        .toUtf8();
}

class SefazLiberacao : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(dir.file(QStringLiteral("ledger/") + destinatario));
        sefaz = std::make_unique<SefazProcess>(
            factory(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))});
        const QString base = sefaz->url(QString());
        TConfiguracoesNFe& c = nfe.Configuracoes();
        configurarComponente(c, dir, {distribuicaoNFe(base), recepcaoEventoNFe(base)},
                             factory().company("1234").pfx, sefaz->caFile());
        c.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe"));
        c.Arquivos().DownloadDFe.PathDownload = dir.file(QStringLiteral("download"));
        c.Arquivos().PathEvento = dir.file(QStringLiteral("eventos"));
        c.WebServices().Salvar = false;
        c.WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        c.WebServices().SetUF(QStringLiteral("SP"));
    }

    void noLedger(const QString& nome, const QByteArray& conteudo) const {
        dir.write(QStringLiteral("ledger/") + destinatario + u'/' + nome, conteudo);
    }

    // The company's manifestation on the note, answered by the event service with `esperado`.
    void manifestar(const QString& chaveNFe, TpcnTpEvento tipo, int esperado) {
        nfe.EventoNFe().Evento.Clear();
        nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.New();
        item.InfEvento.chNFe = chaveNFe;
        item.InfEvento.CNPJ = destinatario;
        item.InfEvento.SetcOrgao(91);
        item.InfEvento.dhEvento = QDateTime::currentDateTime();
        item.InfEvento.tpEvento = tipo;
        ASSERT_TRUE(nfe.EnviarEvento(1));
        ASSERT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, esperado);
    }

    // The status of a request by key, and the document handed out (empty when none).
    std::pair<int, QString> porChave(const QString& chaveNFe) {
        try {
            nfe.DistribuicaoDFePorChaveNFe(35, destinatario, chaveNFe);
        } catch (const std::exception&) {
            // A refusal raises; its status stays readable in the answer.
        }
        const TRetDistDFeInt& ret = nfe.WebServices().DistribuicaoDFe.retDistDFeInt();
        return {ret.cStat, ret.docZip.empty() ? QString() : ret.docZip.front().XML};
    }

    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    TFiscalNFe nfe;
};

TEST_F(SefazLiberacao, TheNoteBehindASummaryIsReleasedAfterTheManifestation) {
    enum class Manifestacao { Nenhuma, Ciencia, Confirmacao, Desconhecimento };
    const struct {
        const char* caso;
        int numero;
        bool resumo;      // the party's sequence holds the note's summary
        bool notaPorTras; // the ledger holds the full note behind it
        Manifestacao manifestacao;
        int evento; // the event service's answer to the manifestation
        int cStat;
        bool liberada;
    } casos[] = {
        {"summary, no manifestation", 1, true, true, Manifestacao::Nenhuma, 0, 137, false},
        {"summary, ciencia", 2, true, true, Manifestacao::Ciencia, 135, 138, true},
        {"summary, confirmacao", 3, true, true, Manifestacao::Confirmacao, 135, 138, true},
        {"summary, desconhecimento", 4, true, true, Manifestacao::Desconhecimento, 135, 137, false},
        {"summary without a note behind it, ciencia", 5, true, false, Manifestacao::Ciencia, 135, 137, false},
        // A full note with no summary in the party's sequence is no document the authority holds.
        {"key not in the ledger, ciencia", 6, false, true, Manifestacao::Ciencia, 494, 640, false},
    };
    int nsu = 0;
    for (const auto& c : casos) {
        const QString k = chave(c.numero);
        if (c.resumo)
            noLedger(QString::number(++nsu) + QStringLiteral("-resNFe.xml"), resumo(k));
        if (c.notaPorTras)
            noLedger(k + QStringLiteral(".nfeProc.xml"), notaCompleta(k));
    }
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString k = chave(c.numero);
        // Asked before any manifestation: never released.
        EXPECT_EQ(porChave(k).first, c.resumo ? 137 : 640);
        switch (c.manifestacao) {
        case Manifestacao::Nenhuma:
            break;
        case Manifestacao::Ciencia:
            manifestar(k, TpcnTpEvento::teManifDestCiencia, c.evento);
            break;
        case Manifestacao::Confirmacao:
            manifestar(k, TpcnTpEvento::teManifDestConfirmacao, c.evento);
            break;
        case Manifestacao::Desconhecimento:
            manifestar(k, TpcnTpEvento::teManifDestDesconhecimento, c.evento);
            break;
        }
        const auto [cStat, xml] = porChave(k);
        EXPECT_EQ(cStat, c.cStat);
        EXPECT_EQ(xml, c.liberada ? QString::fromUtf8(notaCompleta(k)) : QString());
    }
    // The distribution by NSU hands out the summaries only.
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    EXPECT_EQ(nfe.WebServices().DistribuicaoDFe.retDistDFeInt().docZip.size(), static_cast<size_t>(nsu));
}

} // namespace
