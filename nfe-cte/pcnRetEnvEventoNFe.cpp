/*
 * Reads event XML back into objects, from a document that may hold the event as sent, the
 * authority's answer, or both. The event fills InfEvento and signature; the answer fills the
 * header fields and adds one retEvento entry for each infEvento found. The reader keeps the
 * current extract by level, so each group must be extracted before its fields are read.
 */
#include "pcnRetEnvEventoNFe.h"

#include "Exception.h"
#include "FiscalDFeUtil.h"
#include "pcnConversaoNFe.h"
#include "pcnRetEvento.h"

bool TRetEventoNFe::LerXml() {
    ErroLeitura.clear();
    bool lido = false;
    // The conversions below report into this flag, but it is not tested: the value they return is
    // taken as it is.
    bool ok = false;
    try {
        TLeitor& l = Leitor;
        if (!l.rExtrai(1, QStringLiteral("evento")).isEmpty()) {
            if (!l.rExtrai(2, QStringLiteral("infEvento")).isEmpty()) {
                nfe::TInfEvento& e = InfEvento;
                e.ID = l.rAtributoTexto(QStringLiteral("Id"));
                // A zero stored here makes cOrgao() fall back to the first two digits of chNFe.
                e.SetcOrgao(l.rInteiro(QStringLiteral("cOrgao")));
                e.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
                e.CNPJ = l.rCampoCNPJCPF();
                e.chNFe = l.rTexto(QStringLiteral("chNFe"));
                e.dhEvento = l.rDataHora(QStringLiteral("dhEvento"));
                e.tpEvento = TextoParaTipoEventoNFe(l.rTexto(QStringLiteral("tpEvento")), ok);
                e.nSeqEvento = l.rInteiro(QStringLiteral("nSeqEvento"));
                e.versaoEvento = l.rTexto(QStringLiteral("verEvento"));
                if (!l.rExtrai(3, QStringLiteral("detEvento")).isEmpty()) {
                    e.detEvento.descEvento = l.rTexto(QStringLiteral("descEvento"));
                    e.detEvento.xCorrecao = l.rTexto(QStringLiteral("xCorrecao"));
                    // An empty text is replaced by the fixed conditions of use, whatever the event
                    // type.
                    e.detEvento.SetxCondUso(l.rTexto(QStringLiteral("xCondUso")));
                    e.detEvento.nProt = l.rTexto(QStringLiteral("nProt"));
                    e.detEvento.xJust = l.rTexto(QStringLiteral("xJust"));
                    e.detEvento.cOrgaoAutor = l.rInteiro(QStringLiteral("cOrgaoAutor"));
                    e.detEvento.tpAutor = TextoParaTipoAutor(l.rTexto(QStringLiteral("tpAutor")), ok);
                    e.detEvento.verAplic = l.rTexto(QStringLiteral("verAplic"));
                }
            }
            // Read while evento is still the level 1 extract, before the search for the answer
            // below moves that level on.
            LerAssinaturaDoEvento(l, signature);
            lido = true;
        }

        // The lot answer is tried first and a single retEvento only when there is none. With
        // neither, the result depends on whether an evento was read.
        if (l.rExtrai(1, QStringLiteral("retEnvEvento")).isEmpty() &&
            l.rExtrai(1, QStringLiteral("retEvento")).isEmpty())
            return lido;
        versao = l.rAtributoTexto(QStringLiteral("versao"));
        idLote = l.rInteiro64(QStringLiteral("idLote"));
        tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
        verAplic = l.rTexto(QStringLiteral("verAplic"));
        cOrgao = l.rInteiro(QStringLiteral("cOrgao"));
        cStat = l.rInteiro(QStringLiteral("cStat"));
        xMotivo = l.rTexto(QStringLiteral("xMotivo"));
        for (int i = 1;; ++i) {
            // The index walks through the infEvento groups from 1 until one comes back empty. An
            // answer without any, such as a rejected lot, still returns true with its cStat and
            // xMotivo filled.
            const QString inf = l.rExtrai(2, QStringLiteral("infEvento"), QString(), i);
            if (inf.isEmpty())
                return true;
            nfe::TRetInfEvento& r = retEvento.emplace_back();
            r.XML = ComDeclaracaoUTF8(inf);
            const TRetEventoLido ret = LerRetEvento(l, QStringLiteral("NFe"));
            CopiarRetEventoLido(ret, r);
            r.emailDest = ret.emailDest;
            r.chNFe = ret.chDFe;
            r.tpEvento = TextoParaTipoEventoNFe(ret.tpEvento, ok);
            r.cOrgaoAutor = ret.cOrgaoAutor;
            // Level 3 searches inside the current infEvento, so each result collects only its own
            // pending keys.
            for (int k = 1; !l.rExtrai(3, QStringLiteral("chNFePend"), QString(), k).isEmpty(); ++k)
                r.chNFePend << l.rTexto(QStringLiteral("chNFePend"));
        }
    } catch (const std::exception& e) {
        // Whatever was read before the exception stays in the fields; the message goes to
        // ErroLeitura, which was cleared at the start.
        ErroLeitura = mensagemDe(e);
        return false;
    }
}
