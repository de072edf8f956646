/*
 * Writes the consSitNFe request for one access key and reads the retConsSitNFe answer into fields.
 * A caller sets the fields of TConsSitNFe, calls GerarXML and takes the text from Gerador; for the
 * answer it puts the XML in Leitor.Arquivo and calls LerXml. The reader works on a current group,
 * so each rExtrai decides where the field reads after it look, and moving one across an rExtrai
 * would fill it from another part of the answer.
 */
#include "pcnConsSitNFe.h"

#include "Exception.h"
#include "FiscalNFe.h"
#include "pcnConversaoNFe.h"

#include <QSet>

namespace {
using T = TpcnTipoCampo;
}

// Text and alerts are cleared first, so one object can build several requests. The result only
// says whether alerts were raised; the text stays in Gerador either way.
bool TConsSitNFe::GerarXML() {
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ListaDeAlertas.clear();
    Gerador.wGrupo(
        QStringLiteral("consSitNFe xmlns=\"%1\" versao=\"%2\"").arg(QLatin1String(nfe::nameSpace), Versao));
    Gerador.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("tpAmb"), 1, 1, 1,
                   AmbienteParaTexto(tpAmb), QStringLiteral("Identificação do Ambiente"));
    Gerador.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("xServ"), 9, 9, 1,
                   QStringLiteral("CONSULTAR"), QStringLiteral("Descrição do serviço"));
    Gerador.wCampo(T::tcEsp, QStringLiteral("EP05"), QStringLiteral("chNFe"), 44, 44, 1, chNFe,
                   QStringLiteral("Chave da NFe"));
    Gerador.wGrupo(QStringLiteral("/consSitNFe"));
    return Gerador.ListaDeAlertas.isEmpty();
}

// A standard exception raised inside becomes a false result with its text in ErroLeitura; fields
// read before the failure keep their new values.
bool TRetConsSitNFe::LerXml() {
    ErroLeitura.clear();
    try {
        TLeitor& l = Leitor;
        bool ok = false;
        // False with an empty ErroLeitura tells the caller that there was no answer to read, as
        // opposed to one that failed half-way.
        if (l.rExtrai(1, QStringLiteral("retConsSitNFe")).isEmpty())
            return false;
        versao = l.rAtributoTexto(QStringLiteral("versao"));
        tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
        verAplic = l.rTexto(QStringLiteral("verAplic"));
        nRec = l.rTexto(QStringLiteral("nRec"));
        cStat = l.rInteiro(QStringLiteral("cStat"));
        xMotivo = l.rTexto(QStringLiteral("xMotivo"));
        cUF = l.rInteiro(QStringLiteral("cUF"));
        dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
        chNfe = l.rTexto(QStringLiteral("chNFe"));

        static const QSet<int> comProtocolo = {100, 101, 104, 110, 150, 151, 155, 301, 302, 303};
        // A cStat of 100 leads to the protNFe group, while 217, say, skips it and leaves protNFe
        // and XMLprotNFe as they were.
        if (comProtocolo.contains(cStat)) {
            const QString prot = l.rExtrai(1, QStringLiteral("protNFe"));
            if (!prot.isEmpty()) {
                // Kept whole before infProt is looked for, so the text is there even when that
                // inner group is missing.
                XMLprotNFe = prot;
                if (!l.rExtrai(2, QStringLiteral("infProt")).isEmpty()) {
                    protNFe.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
                    protNFe.verAplic = l.rTexto(QStringLiteral("verAplic"));
                    protNFe.chNFe = l.rTexto(QStringLiteral("chNFe"));
                    protNFe.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
                    protNFe.nProt = l.rTexto(QStringLiteral("nProt"));
                    protNFe.digVal = l.rTexto(QStringLiteral("digVal"));
                    protNFe.cStat = l.rInteiro(QStringLiteral("cStat"));
                    protNFe.xMotivo = l.rTexto(QStringLiteral("xMotivo"));
                    protNFe.cMsg = l.rInteiro(QStringLiteral("cMsg"));
                    protNFe.xMsg = l.rTexto(QStringLiteral("xMsg"));
                }
            }
        }
        // Zeroed outside the test, so an object used again does not show the cancellation status
        // of an earlier answer.
        retCancNFe.cStat = 0;
        if (cStat == 101 || cStat == 151 || cStat == 155) {
            if (!l.rExtrai(1, QStringLiteral("infCanc")).isEmpty()) {
                retCancNFe.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
                retCancNFe.verAplic = l.rTexto(QStringLiteral("verAplic"));
                retCancNFe.cStat = l.rInteiro(QStringLiteral("cStat"));
                retCancNFe.xMotivo = l.rTexto(QStringLiteral("xMotivo"));
                retCancNFe.cUF = l.rInteiro(QStringLiteral("cUF"));
                retCancNFe.chNFE = l.rTexto(QStringLiteral("chNFe"));
                retCancNFe.dhRecbto = l.rDataHora(QStringLiteral("dhRecbto"));
                retCancNFe.nProt = l.rTexto(QStringLiteral("nProt"));
            }
        }
        procEventoNFe.clear();
        for (int i = 1;; ++i) {
            const QString evento = l.rExtrai(1, QStringLiteral("procEventoNFe"), QString(), i);
            if (evento.isEmpty())
                break;
            auto& item = procEventoNFe.emplace_back(std::make_unique<TRetEventoNFe>());
            item->Leitor.Arquivo = evento;
            item->XML = evento;
            // An event that does not read leaves the answer half known, as a field of its own would.
            if (!item->LerXml() && !item->ErroLeitura.isEmpty())
                ErroLeitura = item->ErroLeitura;
        }
        // With several bad events the last message stays, and the list still holds them all.
        return ErroLeitura.isEmpty();
    } catch (const std::exception& e) {
        ErroLeitura = mensagemDe(e);
        return false;
    }
}
