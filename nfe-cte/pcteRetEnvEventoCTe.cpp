/*
 * Reads an event document, the authority's answer, or one document holding both, through the
 * TLeitor the caller has loaded. The event part fills InfEvento and the signature; the reply part,
 * under whichever of three root names is present, then adds one retEvento entry per infEvento
 * block. The field reads name no block, so they depend on the rExtrai call before them and that
 * order must be kept. Lists are appended to and not cleared, so one object serves one read.
 * Failures raised as standard exceptions end in ErroLeitura instead of reaching the caller.
 */
#include "pcteRetEnvEventoCTe.h"

#include "Exception.h"
#include "pcnRetEvento.h"

bool TRetEventoCTe::LerXml() {
    ErroLeitura.clear();
    bool ok = false;
    try {
        TLeitor& l = Leitor;
        // The second name is tried only when the first is absent. Finding neither is no failure,
        // since a plain reply has no event part.
        if (!l.rExtrai(1, QStringLiteral("eventoCTe")).isEmpty() ||
            !l.rExtrai(1, QStringLiteral("evento")).isEmpty()) {
            if (!l.rExtrai(2, QStringLiteral("infEvento")).isEmpty()) {
                cte::TInfEvento& e = InfEvento;
                e.Id = l.rAtributoTexto(QStringLiteral("Id"));
                e.SetcOrgao(l.rInteiro(QStringLiteral("cOrgao")));
                e.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
                e.CNPJ = l.rCampoCNPJCPF();
                e.chCTe = l.rTexto(QStringLiteral("chCTe"));
                e.dhEvento = l.rDataHora(QStringLiteral("dhEvento"));
                e.tpEvento = TextoParaTipoEventoCTe(l.rTexto(QStringLiteral("tpEvento")), ok);
                e.nSeqEvento = l.rInteiro(QStringLiteral("nSeqEvento"));
                if (!l.rExtrai(3, QStringLiteral("detEvento")).isEmpty()) {
                    e.versaoEvento = l.rAtributoTexto(QStringLiteral("versaoEvento"));
                    cte::TDetEvento& d = e.detEvento;
                    // Details of the different event types are read in one pass with no branch on
                    // tpEvento, so a given event uses only some of these fields.
                    d.descEvento = l.rTexto(QStringLiteral("descEvento"));
                    d.nProt = l.rTexto(QStringLiteral("nProt"));
                    d.xJust = l.rTexto(QStringLiteral("xJust"));
                    d.xOBS = l.rTexto(QStringLiteral("xObs"));
                    d.xRegistro = l.rTexto(QStringLiteral("xRegistro"));
                    d.nDoc = l.rTexto(QStringLiteral("nDoc"));
                    d.xNome = l.rTexto(QStringLiteral("xNome"));
                    d.UF = l.rTexto(QStringLiteral("UF"));
                    d.IE = l.rTexto(QStringLiteral("IE"));
                    d.UFIni = l.rTexto(QStringLiteral("UFIni"));
                    d.UFFim = l.rTexto(QStringLiteral("UFFim"));
                    d.nProtCE = l.rTexto(QStringLiteral("nProtCE"));
                    d.nProtIE = l.rTexto(QStringLiteral("nProtIE"));
                    d.xJustMotivo = l.rTexto(QStringLiteral("xJustMotivo"));
                    d.vICMS = l.rDecimal(QStringLiteral("vICMS"));
                    d.vICMSST = l.rDecimal(QStringLiteral("vICMSST"));
                    d.vTPrest = l.rDecimal(QStringLiteral("vTPrest"));
                    d.vCarga = l.rDecimal(QStringLiteral("vCarga"));
                    d.toma = TextoParaTomador(l.rTexto(QStringLiteral("toma")), ok);
                    d.CNPJCPF = l.rCampoCNPJCPF();
                    d.modal = TextoParaModal(l.rTexto(QStringLiteral("modal")), ok);
                    d.dhEntrega = l.rDataHora(QStringLiteral("dhEntrega"));
                    d.latitude = l.rDecimal(QStringLiteral("latitude"), TpcnTipoCampo::tcDe6);
                    d.longitude = l.rDecimal(QStringLiteral("longitude"), TpcnTipoCampo::tcDe6);
                    d.hashEntrega = l.rTexto(QStringLiteral("hashEntrega"));
                    d.dhHashEntrega = l.rDataHora(QStringLiteral("dhHashEntrega"));
                    d.dhTentativaEntrega = l.rDataHora(QStringLiteral("dhTentativaEntrega"));
                    d.nTentativa = l.rInteiro(QStringLiteral("nTentativa"));
                    d.tpMotivo = TextoParaMotivoInsucesso(l.rTexto(QStringLiteral("tpMotivo")), ok);
                    d.hashTentativaEntrega = l.rTexto(QStringLiteral("hashTentativaEntrega"));
                    d.dhHashTentativaEntrega = l.rDataHora(QStringLiteral("dhHashTentativaEntrega"));
                    // Repeated blocks are counted from 1, and the first index without a block ends
                    // the list.
                    for (int i = 1; !l.rExtrai(4, QStringLiteral("infCorrecao"), QString(), i).isEmpty();
                         ++i) {
                        cte::TInfCorrecaoCollectionItem& c = d.infCorrecao.emplace_back();
                        c.grupoAlterado = l.rTexto(QStringLiteral("grupoAlterado"));
                        c.campoAlterado = l.rTexto(QStringLiteral("campoAlterado"));
                        c.valorAlterado = l.rTexto(QStringLiteral("valorAlterado"));
                        c.nroItemAlterado = l.rInteiro(QStringLiteral("nroItemAlterado"));
                    }
                    for (int i = 1; !l.rExtrai(4, QStringLiteral("infEntrega"), QString(), i).isEmpty(); ++i)
                        d.infEntrega.push_back({l.rTexto(QStringLiteral("chNFe"))});
                }
            }
            // This stands outside the infEvento test, so the signature is read whenever the event
            // root was found.
            LerAssinaturaDoEvento(l, signature);
        }

        bool achou = false;
        // The first root found wins, and the versao attribute below is read right after its
        // extraction.
        for (const char* raiz : {"retEnvEvento", "retEventoCTe", "retEvento"}) {
            if (!l.rExtrai(1, QLatin1String(raiz)).isEmpty()) {
                achou = true;
                break;
            }
        }
        // Without a reply, the read succeeds only if the event part gave an Id.
        if (!achou)
            return !InfEvento.Id.isEmpty();
        versao = l.rAtributoTexto(QStringLiteral("versao"));
        // The counter is declared outside the loop because its final value is tested afterwards:
        // two items leave it at 3, none leaves it at 1.
        int i = 1;
        for (;; ++i) {
            const QString inf = l.rExtrai(2, QStringLiteral("infEvento"), QString(), i);
            if (inf.isEmpty())
                break;
            cte::TRetInfEvento& r = retEvento.emplace_back().RetInfEvento;
            r.XML = inf;
            const TRetEventoLido lido = LerRetEvento(l, QStringLiteral("CTe"));
            CopiarRetEventoLido(lido, r);
            // The shared reader returns neutral fields. Here the key changes its name from chDFe
            // to chCTe, and the event code goes through the CT-e converter.
            r.emailDest = lido.emailDest;
            r.chCTe = lido.chDFe;
            r.tpEvento = TextoParaTipoEventoCTe(lido.tpEvento, ok);
            // The reply carries the status of its last item.
            tpAmb = r.tpAmb;
            cStat = r.cStat;
            xMotivo = r.xMotivo;
        }
        // A reply without items still gets one blank entry, so retEvento is never empty once a
        // reply root was read. The status fields then keep their earlier values.
        if (i == 1)
            retEvento.emplace_back();
        return true;
    } catch (const std::exception& e) {
        // Fields read before the failure keep what was read, so test the result before using them.
        ErroLeitura = mensagemDe(e);
        return false;
    }
}
