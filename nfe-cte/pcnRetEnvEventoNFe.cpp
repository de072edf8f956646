#include "pcnRetEnvEventoNFe.h"

#include "FiscalDFeUtil.h"
#include "pcnConversaoNFe.h"

namespace {

using T = TpcnTipoCampo;

QString comDeclaracao(const QString& xml) {
    return XMLDeclaraUTF8(xml) ? xml : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + xml;
}

} // namespace

bool TRetEventoNFe::LerXml() {
    bool lido = false;
    bool ok = false;
    try {
        TLeitor& l = Leitor;
        if (!l.rExtrai(1, QStringLiteral("evento")).isEmpty()) {
            if (!l.rExtrai(2, QStringLiteral("infEvento")).isEmpty()) {
                nfe::TInfEvento& e = InfEvento;
                e.ID = l.rAtributo(QStringLiteral("Id")).toString();
                e.cOrgao = l.rCampo(T::tcInt, QStringLiteral("cOrgao")).toInt();
                e.tpAmb = TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
                e.CNPJ = l.rCampoCNPJCPF();
                e.chNFe = l.rCampo(T::tcStr, QStringLiteral("chNFe")).toString();
                e.dhEvento = l.rCampo(T::tcDatHor, QStringLiteral("dhEvento")).toDateTime();
                e.tpEvento =
                    TextoParaTipoEventoNFe(l.rCampo(T::tcStr, QStringLiteral("tpEvento")).toString(), ok);
                e.nSeqEvento = l.rCampo(T::tcInt, QStringLiteral("nSeqEvento")).toInt();
                e.versaoEvento = l.rCampo(T::tcStr, QStringLiteral("verEvento")).toString();
                if (!l.rExtrai(3, QStringLiteral("detEvento")).isEmpty()) {
                    e.detEvento.descEvento = l.rCampo(T::tcStr, QStringLiteral("descEvento")).toString();
                    e.detEvento.xCorrecao = l.rCampo(T::tcStr, QStringLiteral("xCorrecao")).toString();
                    e.detEvento.xCondUso = l.rCampo(T::tcStr, QStringLiteral("xCondUso")).toString();
                    e.detEvento.nProt = l.rCampo(T::tcStr, QStringLiteral("nProt")).toString();
                    e.detEvento.xJust = l.rCampo(T::tcStr, QStringLiteral("xJust")).toString();
                    e.detEvento.cOrgaoAutor = l.rCampo(T::tcInt, QStringLiteral("cOrgaoAutor")).toInt();
                    e.detEvento.tpAutor =
                        TextoParaTipoAutor(l.rCampo(T::tcStr, QStringLiteral("tpAutor")).toString(), ok);
                    e.detEvento.verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
                }
            }
            if (!l.rExtrai(2, QStringLiteral("Signature")).isEmpty()) {
                l.rExtrai(3, QStringLiteral("Reference"));
                signature.URI = l.rAtributo(QStringLiteral("URI")).toString();
                l.rExtrai(2, QStringLiteral("Signature"));
                signature.DigestValue = l.rCampo(T::tcStr, QStringLiteral("DigestValue")).toString();
                signature.SignatureValue = l.rCampo(T::tcStr, QStringLiteral("SignatureValue")).toString();
                signature.X509Certificate = l.rCampo(T::tcStr, QStringLiteral("X509Certificate")).toString();
            }
            lido = true;
        }

        if (l.rExtrai(1, QStringLiteral("retEnvEvento")).isEmpty() &&
            l.rExtrai(1, QStringLiteral("retEvento")).isEmpty())
            return lido;
        versao = l.rAtributo(QStringLiteral("versao")).toString();
        idLote = l.rCampo(T::tcInt64, QStringLiteral("idLote")).toLongLong();
        tpAmb = TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
        verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
        cOrgao = l.rCampo(T::tcInt, QStringLiteral("cOrgao")).toInt();
        cStat = l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt();
        xMotivo = l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString();
        for (int i = 1;; ++i) {
            const QString inf = l.rExtrai(2, QStringLiteral("infEvento"), QString(), i);
            if (inf.isEmpty())
                return true;
            nfe::TRetInfEvento& r = retEvento.emplace_back();
            r.XML = comDeclaracao(inf);
            r.Id = l.rAtributo(QStringLiteral("Id")).toString();
            r.tpAmb = TextoParaAmbiente(l.rCampo(T::tcStr, QStringLiteral("tpAmb")).toString(), ok);
            r.verAplic = l.rCampo(T::tcStr, QStringLiteral("verAplic")).toString();
            r.cOrgao = l.rCampo(T::tcInt, QStringLiteral("cOrgao")).toInt();
            r.cStat = l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt();
            r.xMotivo = l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString();
            r.chNFe = l.rCampo(T::tcStr, QStringLiteral("chNFe")).toString();
            r.tpEvento =
                TextoParaTipoEventoNFe(l.rCampo(T::tcStr, QStringLiteral("tpEvento")).toString(), ok);
            r.xEvento = l.rCampo(T::tcStr, QStringLiteral("xEvento")).toString();
            r.nSeqEvento = l.rCampo(T::tcInt, QStringLiteral("nSeqEvento")).toInt();
            r.CNPJDest = l.rCampo(T::tcStr, QStringLiteral("CNPJDest")).toString();
            if (r.CNPJDest.isEmpty())
                r.CNPJDest = l.rCampo(T::tcStr, QStringLiteral("CPFDest")).toString();
            r.emailDest = l.rCampo(T::tcStr, QStringLiteral("emailDest")).toString();
            r.cOrgaoAutor = l.rCampo(T::tcInt, QStringLiteral("cOrgaoAutor")).toInt();
            r.dhRegEvento = l.rCampo(T::tcDatHor, QStringLiteral("dhRegEvento")).toDateTime();
            r.nProt = l.rCampo(T::tcStr, QStringLiteral("nProt")).toString();
            for (int k = 1; !l.rExtrai(3, QStringLiteral("chNFePend"), QString(), k).isEmpty(); ++k)
                r.chNFePend << l.rCampo(T::tcStr, QStringLiteral("chNFePend")).toString();
        }
    } catch (const std::exception&) {
        return false;
    }
}
