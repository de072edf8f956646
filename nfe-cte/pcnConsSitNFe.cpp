#include "pcnConsSitNFe.h"

#include "FiscalNFe.h"
#include "pcnConversaoNFe.h"

#include <QSet>

namespace {
using T = TpcnTipoCampo;
}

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

bool TRetConsSitNFe::LerXml() {
    try {
        TLeitor& l = Leitor;
        bool ok = false;
        if (l.rExtrai(1, QStringLiteral("retConsSitNFe")).isEmpty())
            return false;
        versao = l.rAtributo(QStringLiteral("versao")).toString();
        tpAmb = TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
        verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
        nRec = l.rCampo(T::tcStr, QStringLiteral("nRec")).toString();
        cStat = l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt();
        xMotivo = l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString();
        cUF = l.rCampo(T::tcInt, QStringLiteral("cUF")).toInt();
        dhRecbto = l.rCampo(T::tcDatHor, QStringLiteral("dhRecbto")).toDateTime();
        chNfe = l.rCampo(T::tcStr, QStringLiteral("chNFe")).toString();

        static const QSet<int> comProtocolo = {100, 101, 104, 110, 150, 151, 155, 301, 302, 303};
        if (comProtocolo.contains(cStat)) {
            const QString prot = l.rExtrai(1, QStringLiteral("protNFe"));
            if (!prot.isEmpty()) {
                XMLprotNFe = prot;
                if (!l.rExtrai(2, QStringLiteral("infProt")).isEmpty()) {
                    protNFe.tpAmb =
                        TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
                    protNFe.verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
                    protNFe.chNFe = l.rCampo(T::tcStr, QStringLiteral("chNFe")).toString();
                    protNFe.dhRecbto = l.rCampo(T::tcDatHor, QStringLiteral("dhRecbto")).toDateTime();
                    protNFe.nProt = l.rCampo(T::tcStr, QStringLiteral("nProt")).toString();
                    protNFe.digVal = l.rCampo(T::tcStr, QStringLiteral("digVal")).toString();
                    protNFe.cStat = l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt();
                    protNFe.xMotivo = l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString();
                    protNFe.cMsg = l.rCampo(T::tcInt, QStringLiteral("cMsg")).toInt();
                    protNFe.xMsg = l.rCampo(T::tcStr, QStringLiteral("xMsg")).toString();
                }
            }
        }
        retCancNFe.cStat = 0;
        if (cStat == 101 || cStat == 151 || cStat == 155) {
            if (!l.rExtrai(1, QStringLiteral("infCanc")).isEmpty()) {
                retCancNFe.tpAmb =
                    TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
                retCancNFe.verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
                retCancNFe.cStat = l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt();
                retCancNFe.xMotivo = l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString();
                retCancNFe.cUF = l.rCampo(T::tcInt, QStringLiteral("cUF")).toInt();
                retCancNFe.chNFE = l.rCampo(T::tcStr, QStringLiteral("chNFe")).toString();
                retCancNFe.dhRecbto = l.rCampo(T::tcDatHor, QStringLiteral("dhRecbto")).toDateTime();
                retCancNFe.nProt = l.rCampo(T::tcStr, QStringLiteral("nProt")).toString();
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
            item->LerXml();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
