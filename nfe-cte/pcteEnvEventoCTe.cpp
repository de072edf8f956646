/*
 * Builds the eventoCTe XML of one CT-e event through the object's Gerador. GerarXML writes the
 * envelope and the common infEvento fields, picks the detEvento body by event type, and appends
 * the signature block when there is one. The helpers above it write the pieces that several bodies
 * share. Field problems do not stop the writing: they gather as alerts in the generator, and the
 * final result depends on that list being empty. The layout version, derived from Versao, changes
 * the sequence width, the date format and parts of the EPEC body.
 */
#include "pcteEnvEventoCTe.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

namespace {

using T = TpcnTipoCampo;

// The code is the enum value plus one behind a fixed zero: value 0 gives "01" and value 5 gives
// "06". This depends on the declaration order of TpcteModal and holds up to value 8 ("09"); value
// 9 would give "010", too long for the two-character field.
QString modalTexto(TpcteModal modal) {
    return QStringLiteral("0%1").arg(static_cast<int>(modal) + 1);
}

// A moment with the UTC offset of the state given, as the layouts from 3.00 write it.
QString momento(const QDateTime& dt, const QString& uf) {
    // Callers declare the result as exactly 25 characters: 19 for date and time plus 6 for the
    // offset, as in 2024-05-10T08:30:00-03:00. The date goes into the offset call too, beside the
    // state.
    return DataHoraParaXML(dt) + FusoHorarioParaXML(uf, dt);
}

// Chooses the element by the number of digits once punctuation is removed, so 000.000.000-00, 14
// characters long, counts as 11 and becomes a CPF. Any other length, empty included, goes out as
// CNPJ and is judged by the 14-character bounds and the check below.
void cnpjCpf(TGerador& g, const QString& id, const QString& valor) {
    const QString digitos = fiscaltext::onlyDigits(valor);
    if (digitos.size() == 11) {
        g.wCampo(T::tcStr, id, QStringLiteral("CPF"), 11, 11, 1, digitos);
        if (!CPFValido(digitos))
            g.wAlerta(id, QStringLiteral("CPF"), QStringLiteral("CPF"), QStringLiteral("Conteúdo inválido"));
    } else {
        g.wCampo(T::tcStr, id, QStringLiteral("CNPJ"), 14, 14, 1, digitos);
        if (!CNPJValido(digitos))
            g.wAlerta(id, QStringLiteral("CNPJ"), QStringLiteral("CNPJ"),
                      QStringLiteral("Conteúdo inválido"));
    }
}

// The state registration as written: digits only, unless it is "ISENTO".
QString ieTexto(const QString& ie) {
    // " isento " becomes "ISENTO" and "12.345-6" becomes "123456". A text with neither digits nor
    // that word becomes empty, which the callers test for after writing the field.
    return ie.trimmed().compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("ISENTO")
               : fiscaltext::onlyDigits(ie);
}

// Writes a state field and adds an alert when the abbreviation is unknown. An empty value skips
// that check, leaving the question of a missing field to wCampo, which receives the occurrence
// count.
void uf(TGerador& g, const QString& id, const QString& tag, const QString& valor, int ocorrencias = 1) {
    g.wCampo(T::tcStr, id, tag, 2, 2, ocorrencias, valor);
    if (!valor.isEmpty() && !SiglaUFValida(valor))
        g.wAlerta(id, tag, tag, QStringLiteral("Conteúdo inválido"));
}

// Writes one infEntrega group per delivered NF-e, and nothing for an empty list. The key goes out
// as held, so the caller supplies the bare 44 digits.
void entregas(TGerador& g, const std::vector<cte::TInfEntregaCollectionItem>& itens) {
    for (const cte::TInfEntregaCollectionItem& i : itens) {
        g.wGrupo(QStringLiteral("infEntrega"));
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("chNFe"), 44, 44, 1, i.chNFe);
        g.wGrupo(QStringLiteral("/infEntrega"));
    }
}

// Writes the sender or the recipient of a GTV, with `grupo` naming both the opening and the
// closing tag. A blank IE leaves the element out. An IE that reduces to nothing, such as "abc",
// raises the alert only when validarIE is on.
void remDest(TGerador& g, const QString& grupo, const cte::TInfRemDest& r, bool validarIE) {
    g.wGrupo(grupo);
    cnpjCpf(g, QStringLiteral("EP15"), r.CNPJCPF);
    if (!r.IE.trimmed().isEmpty()) {
        const QString ie = ieTexto(r.IE);
        g.wCampo(T::tcStr, QStringLiteral("EP16"), QStringLiteral("IE"), 0, 14, 1, ie);
        if (validarIE && ie.isEmpty())
            g.wAlerta(QStringLiteral("EP16"), QStringLiteral("IE"), QStringLiteral("IE"),
                      QStringLiteral("Conteúdo inválido"));
    }
    uf(g, QStringLiteral("EP17"), QStringLiteral("UF"), r.UF);
    g.wCampo(T::tcStr, QStringLiteral("EP18"), QStringLiteral("xNome"), 2, 60, 1, r.xNome);
    g.wGrupo(u'/' + grupo);
}

} // namespace

// Returns false with an empty alert list when there is no event, and false with alerts when a
// field was rejected. In the second case the XML is still complete in Gerador.ArquivoFormatoXML,
// so the return value has to be checked before using it.
bool TEventoCTe::GerarXML() {
    bool ok = false;
    // Recomputed from Versao on each call, so a VersaoDF set beforehand has no effect.
    VersaoDF = TextoParaVersaoCTe(Versao, ok);
    TGerador& g = Gerador;
    // The generator is a member that outlives the call and its text is appended to. Without
    // clearing, a second call would add to the first document, and old alerts would make it return
    // false.
    g.ArquivoFormatoXML.clear();
    g.ListaDeAlertas.clear();
    if (Evento.Count() == 0)
        return false;
    const QString ns = QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(cte::nameSpace));
    g.wGrupo(QStringLiteral("eventoCTe %1 versao=\"%2\"").arg(ns, Versao));

    // Only the first event of the collection is written. Both references point into the
    // collection, so the Id and the signature changes made below remain in the object after the
    // call.
    cte::TInfEventoCollectionItem& item = Evento.Items(0);
    cte::TInfEvento& e = item.InfEvento;
    const QString chave = fiscaltext::onlyDigits(e.chCTe);
    // The sequence number takes three digits in version 4.00 and two before it. The Id is "ID" + 6
    // digits of event type + 44 of key + sequence, so sequence 1 ends in "01" with 54 characters
    // in all, or in "001" with 55 under 4.00. Padding never cuts, so a longer number lengthens the
    // Id.
    const int largura = VersaoDF == TVersaoCTe::ve400 ? 3 : 2;
    e.Id = QStringLiteral("ID") + e.TipoEvento() + chave +
           QString::number(e.nSeqEvento).rightJustified(largura, u'0');
    g.wGrupo(QStringLiteral("infEvento Id=\"%1\"").arg(e.Id));
    // 54 is the shorter of the two full lengths, 2 + 6 + 44 + 2. A missing event type or key falls
    // below it.
    if (e.Id.size() < 54)
        g.wAlerta(QStringLiteral("EP04"), QStringLiteral("ID"), QString(),
                  QStringLiteral("ID de Evento inválido"));

    g.wCampo(T::tcInt, QStringLiteral("EP05"), QStringLiteral("cOrgao"), 1, 2, 1, e.cOrgao());
    g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("tpAmb"), 1, 1, 1, AmbienteParaTexto(e.tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    // The author is written here rather than by cnpjCpf because the alerts carry their own ids and
    // the lengths are strict: 11 digits give CPF, 14 give CNPJ, and any other length writes no
    // author element.
    const QString autor = fiscaltext::onlyDigits(e.CNPJ);
    if (autor.size() == 11) {
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("CPF"), 11, 11, 1, autor,
                 QStringLiteral("CPF"));
        if (!CPFValido(autor))
            g.wAlerta(QStringLiteral("HP11"), QStringLiteral("CPF"), QStringLiteral("CPF"),
                      QStringLiteral("Conteúdo inválido"));
    } else if (autor.size() == 14) {
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("CNPJ"), 14, 14, 1, autor,
                 QStringLiteral("CNPJ(MF)"));
        if (!CNPJValido(autor))
            g.wAlerta(QStringLiteral("HP10"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"),
                      QStringLiteral("Conteúdo inválido"));
    }
    // Uses the same digits-only key that went into the Id, so the two agree even when chCTe was
    // given with spaces or punctuation.
    g.wCampo(T::tcStr, QStringLiteral("EP08"), QStringLiteral("chCTe"), 44, 44, 1, chave,
             QStringLiteral("Chave do DFe"));
    if (!ChaveAcessoValida(chave))
        g.wAlerta(QStringLiteral("EP08"), QStringLiteral("chCTe"), QStringLiteral("Chave do DFe"),
                  QStringLiteral("Chave de CTe inválida"));
    // Version 2.00 takes the plain date and time, 19 characters. Later versions add the UTC offset
    // of the state found from cOrgao, not from detEvento.UF as the body dates do.
    if (VersaoDF == TVersaoCTe::ve200)
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("dhEvento"), 1, 27, 1,
                 e.dhEvento.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    else
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("dhEvento"), 1, 27, 1,
                 DataHoraParaXML(e.dhEvento) + FusoHorarioParaXML(CUFParaSigla(e.cOrgao()), e.dhEvento),
                 QStringLiteral("Data de emissão"));
    // The code is text in the event and a number for this field. Nothing is lost, as codes such as
    // "110111" have no leading zero; a text that is not a number would become 0.
    g.wCampo(T::tcInt, QStringLiteral("EP10"), QStringLiteral("tpEvento"), 6, 6, 1, e.TipoEvento().toInt());
    // The element accepts from one digit up to the sequence width, while the same number inside
    // the Id is padded to that width.
    g.wCampo(T::tcInt, QStringLiteral("EP11"), QStringLiteral("nSeqEvento"), 1, largura, 1, e.nSeqEvento);

    g.wGrupo(QStringLiteral("detEvento versaoEvento=\"%1\"").arg(Versao));
    const cte::TDetEvento& d = e.detEvento;
    // Each case opens one group named after the event, writes its fields in document order and
    // closes it with the same name behind a slash. Field ids start over in each body, so an alert
    // is identified by id and tag together.
    switch (e.tpEvento) {
    case TpcnTpEvento::tePrestDesacordo:
        g.wGrupo(QStringLiteral("evPrestDesacordo"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 33, 33, 1, e.DescEvento());
        // A constant: the event exists only to state the disagreement, so there is no field to set
        // for it.
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("indDesacordoOper"), 1, 1, 1,
                 QStringLiteral("1"));
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("xObs"), 15, 255, 1, d.xOBS);
        g.wGrupo(QStringLiteral("/evPrestDesacordo"));
        break;
    case TpcnTpEvento::teCancPrestDesacordo:
        g.wGrupo(QStringLiteral("evCancPrestDesacordo"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 46, 46, 1, e.DescEvento());
        // d.nProt is reused across events. Here it fills nProtEvPrestDes with 1 to 15 characters,
        // while the cancellation below demands exactly 15.
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProtEvPrestDes"), 1, 15, 1, d.nProt);
        g.wGrupo(QStringLiteral("/evCancPrestDesacordo"));
        break;
    case TpcnTpEvento::teCancelamento:
        g.wGrupo(QStringLiteral("evCancCTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 12, 12, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        g.wGrupo(QStringLiteral("/evCancCTe"));
        break;
    case TpcnTpEvento::teMultiModal:
        g.wGrupo(QStringLiteral("evRegMultimodal"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 23, 23, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("xRegistro"), 15, 1000, 1, d.xRegistro);
        // The occurrence count 0 marks the field as optional, in contrast to the 1 of the fields
        // above. The delivery receipt writes the same d.nDoc as a required field with other
        // bounds.
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("nDoc"), 1, 43, 0, d.nDoc);
        g.wGrupo(QStringLiteral("/evRegMultimodal"));
        break;
    case TpcnTpEvento::teCCe:
        g.wGrupo(QStringLiteral("evCCeCTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 17, 17, 1, e.DescEvento());
        // One group per corrected field. With no corrections the loop writes nothing and the body
        // holds just the description and the conditions of use.
        for (const cte::TInfCorrecaoCollectionItem& c : d.infCorrecao) {
            g.wGrupo(QStringLiteral("infCorrecao"));
            g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("grupoAlterado"), 1, 20, 1,
                     c.grupoAlterado);
            g.wCampo(T::tcStr, QStringLiteral("EP05"), QStringLiteral("campoAlterado"), 1, 20, 1,
                     c.campoAlterado);
            g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("valorAlterado"), 1, 500, 1,
                     c.valorAlterado);
            g.wCampo(T::tcInt, QStringLiteral("EP07"), QStringLiteral("nroItemAlterado"), 2, 2, 0,
                     c.nroItemAlterado);
            g.wGrupo(QStringLiteral("/infCorrecao"));
        }
        g.wCampo(T::tcStr, QStringLiteral("EP08"), QStringLiteral("xCondUso"), 1, 5000, 1, d.xCondUso());
        g.wGrupo(QStringLiteral("/evCCeCTe"));
        break;
    // The braces are required: `toma` is initialised inside this case, and C++ does not let the
    // later case labels jump past it in the same scope.
    case TpcnTpEvento::teEPEC: {
        g.wGrupo(QStringLiteral("evEPECCTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 4, 4, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        g.wCampo(T::tcDe2, QStringLiteral("EP04"), QStringLiteral("vICMS"), 1, 15, 1, d.vICMS);
        // vICMSST is the only optional amount here; the other three are written as required fields
        // with two decimals.
        g.wCampo(T::tcDe2, QStringLiteral("EP05"), QStringLiteral("vICMSST"), 1, 15, 0, d.vICMSST);
        g.wCampo(T::tcDe2, QStringLiteral("EP06"), QStringLiteral("vTPrest"), 1, 15, 1, d.vTPrest);
        g.wCampo(T::tcDe2, QStringLiteral("EP07"), QStringLiteral("vCarga"), 1, 15, 1, d.vCarga);
        // The taker group is named toma04 in version 2.00 and toma4 afterwards. The name is kept
        // in a variable because the closing tag further down must match it.
        const QString toma =
            VersaoDF == TVersaoCTe::ve200 ? QStringLiteral("toma04") : QStringLiteral("toma4");
        g.wGrupo(toma);
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("toma"), 1, 1, 1, TomadorParaTexto(d.toma));
        uf(g, QStringLiteral("EP10"), QStringLiteral("UF"), d.UF);
        cnpjCpf(g, QStringLiteral("EP11"), d.CNPJCPF);
        // Follows the same steps as remDest, but the alert for an IE without digits does not
        // depend on Opcoes.ValidarInscricoes.
        if (!d.IE.trimmed().isEmpty()) {
            const QString ie = ieTexto(d.IE);
            g.wCampo(T::tcStr, QStringLiteral("EP13"), QStringLiteral("IE"), 0, 14, 1, ie);
            if (ie.isEmpty())
                g.wAlerta(QStringLiteral("EP13"), QStringLiteral("IE"), QStringLiteral("IE"),
                          QStringLiteral("Conteúdo inválido"));
        }
        g.wGrupo(u'/' + toma);
        g.wCampo(T::tcStr, QStringLiteral("EP14"), QStringLiteral("modal"), 2, 2, 1, modalTexto(d.modal));
        uf(g, QStringLiteral("EP15"), QStringLiteral("UFIni"), d.UFIni);
        uf(g, QStringLiteral("EP16"), QStringLiteral("UFFim"), d.UFFim);
        // tpCTe and dhEmi exist only from 3.00 on. tpCTe is fixed at "0", and dhEmi takes its
        // offset from d.UF, the state also written in the taker group.
        if (VersaoDF != TVersaoCTe::ve200) {
            g.wCampo(T::tcStr, QStringLiteral("EP17"), QStringLiteral("tpCTe"), 1, 1, 1, QStringLiteral("0"));
            g.wCampo(T::tcStr, QStringLiteral("EP18"), QStringLiteral("dhEmi"), 25, 25, 1,
                     momento(d.dhEmi, d.UF));
        }
        g.wGrupo(QStringLiteral("/evEPECCTe"));
        break;
    }
    case TpcnTpEvento::teGTV:
        g.wGrupo(QStringLiteral("evGTV"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 33, 33, 1, e.DescEvento());
        // Each GTV is a group of its own with a nested list of kinds of valuables, followed by
        // sender and recipient. An empty infEspecie list simply leaves those inner groups out.
        for (const cte::TInfGTVCollectionItem& i : d.infGTV) {
            g.wGrupo(QStringLiteral("infGTV"));
            g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("nDoc"), 20, 20, 1, i.nDoc);
            g.wCampo(T::tcStr, QStringLiteral("EP05"), QStringLiteral("id"), 20, 20, 1, i.id);
            g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("serie"), 3, 3, 0, i.serie);
            g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("subserie"), 3, 3, 0, i.subserie);
            g.wCampo(T::tcDat, QStringLiteral("EP08"), QStringLiteral("dEmi"), 10, 10, 1, i.dEmi);
            g.wCampo(T::tcInt, QStringLiteral("EP09"), QStringLiteral("nDV"), 1, 1, 1, i.nDV);
            // The quantity carries four decimals, while the values per kind below carry two.
            g.wCampo(T::tcDe4, QStringLiteral("EP10"), QStringLiteral("qCarga"), 1, 15, 1, i.qCarga);
            for (const cte::TInfEspecieCollectionItem& es : i.infEspecie) {
                g.wGrupo(QStringLiteral("infEspecie"));
                g.wCampo(T::tcStr, QStringLiteral("EP12"), QStringLiteral("tpEspecie"), 1, 1, 1,
                         EspecieParaTexto(es.tpEspecie));
                g.wCampo(T::tcDe2, QStringLiteral("EP13"), QStringLiteral("vEspecie"), 1, 15, 0, es.vEspecie);
                g.wGrupo(QStringLiteral("/infEspecie"));
            }
            // The option is passed in because remDest is a free function and cannot reach this
            // object's Opcoes.
            remDest(g, QStringLiteral("rem"), i.rem, Opcoes.ValidarInscricoes);
            remDest(g, QStringLiteral("dest"), i.dest, Opcoes.ValidarInscricoes);
            g.wCampo(T::tcStr, QStringLiteral("EP19"), QStringLiteral("placa"), 7, 7, 0, i.placa);
            g.wCampo(T::tcStr, QStringLiteral("EP20"), QStringLiteral("UF"), 2, 2, 0, i.UF);
            g.wCampo(T::tcStr, QStringLiteral("EP21"), QStringLiteral("RNTRC"), 6, 8, 0, i.RNTRC);
            g.wGrupo(QStringLiteral("/infGTV"));
        }
        g.wGrupo(QStringLiteral("/evGTV"));
        break;
    case TpcnTpEvento::teComprEntrega:
        g.wGrupo(QStringLiteral("evCECTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 33, 46, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        // d.UF is not written in this body but decides the offset of both dhEntrega and
        // dhHashEntrega, so it has to be filled in for this event as well.
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("dhEntrega"), 25, 25, 1,
                 momento(d.dhEntrega, d.UF));
        g.wCampo(T::tcStr, QStringLiteral("EP05"), QStringLiteral("nDoc"), 2, 20, 1, d.nDoc);
        g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("xNome"), 2, 60, 1, d.xNome);
        // The upper bounds fit six decimals with a sign: -90.000000 has 10 characters and
        // -180.000000 has 11. Both coordinates are optional.
        g.wCampo(T::tcDe6, QStringLiteral("EP07"), QStringLiteral("latitude"), 1, 10, 0, d.latitude);
        g.wCampo(T::tcDe6, QStringLiteral("EP08"), QStringLiteral("longitude"), 1, 11, 0, d.longitude);
        // The hash is copied as given, so it must be computed, along with its moment, before
        // GerarXML is called.
        g.wCampo(T::tcStr, QStringLiteral("EP09"), QStringLiteral("hashEntrega"), 28, 28, 1, d.hashEntrega);
        g.wCampo(T::tcStr, QStringLiteral("EP10"), QStringLiteral("dhHashEntrega"), 25, 25, 1,
                 momento(d.dhHashEntrega, d.UF));
        entregas(g, d.infEntrega);
        g.wGrupo(QStringLiteral("/evCECTe"));
        break;
    case TpcnTpEvento::teCancComprEntrega:
        g.wGrupo(QStringLiteral("evCancCECTe"));
        g.wCampo(T::tcStr, QStringLiteral("IP02"), QStringLiteral("descEvento"), 12, 46, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("IP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        // Two protocols are needed here: nProt, which the delivery receipt also carries, and
        // nProtCE, found only in this cancellation.
        g.wCampo(T::tcStr, QStringLiteral("IP04"), QStringLiteral("nProtCE"), 15, 15, 1, d.nProtCE);
        g.wGrupo(QStringLiteral("/evCancCECTe"));
        break;
    case TpcnTpEvento::teInsucessoEntregaCTe:
        g.wGrupo(QStringLiteral("evIECTe"));
        g.wCampo(T::tcStr, QStringLiteral("EP02"), QStringLiteral("descEvento"), 28, 46, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("EP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        // As in the delivery receipt, d.UF supplies the offset for both dates of this body without
        // being written itself.
        g.wCampo(T::tcStr, QStringLiteral("EP04"), QStringLiteral("dhTentativaEntrega"), 25, 25, 1,
                 momento(d.dhTentativaEntrega, d.UF));
        g.wCampo(T::tcInt, QStringLiteral("EP05"), QStringLiteral("nTentativa"), 3, 3, 0, d.nTentativa);
        // Written as a code from 1 to 4; tmNaoEncontrado, for instance, gives "1".
        g.wCampo(T::tcStr, QStringLiteral("EP06"), QStringLiteral("tpMotivo"), 1, 1, 1,
                 MotivoInsucessoParaTexto(d.tpMotivo));
        g.wCampo(T::tcStr, QStringLiteral("EP07"), QStringLiteral("xJustMotivo"), 25, 250, 0, d.xJustMotivo);
        g.wCampo(T::tcDe6, QStringLiteral("EP08"), QStringLiteral("latitude"), 1, 10, 0, d.latitude);
        g.wCampo(T::tcDe6, QStringLiteral("EP09"), QStringLiteral("longitude"), 1, 11, 0, d.longitude);
        g.wCampo(T::tcStr, QStringLiteral("EP10"), QStringLiteral("hashTentativaEntrega"), 28, 28, 1,
                 d.hashTentativaEntrega);
        g.wCampo(T::tcStr, QStringLiteral("EP11"), QStringLiteral("dhHashTentativaEntrega"), 25, 25, 1,
                 momento(d.dhHashTentativaEntrega, d.UF));
        entregas(g, d.infEntrega);
        g.wGrupo(QStringLiteral("/evIECTe"));
        break;
    case TpcnTpEvento::teCancInsucessoEntregaCTe:
        g.wGrupo(QStringLiteral("evCancIECTe"));
        g.wCampo(T::tcStr, QStringLiteral("IP02"), QStringLiteral("descEvento"), 12, 44, 1, e.DescEvento());
        g.wCampo(T::tcStr, QStringLiteral("IP03"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        // Counterpart of nProtCE for a failed delivery: nProtIE is a separate field, so filling
        // nProtCE has no effect on this event.
        g.wCampo(T::tcStr, QStringLiteral("IP04"), QStringLiteral("nProtIE"), 15, 15, 1, d.nProtIE);
        g.wGrupo(QStringLiteral("/evCancIECTe"));
        break;
    // An event type without a case gets an empty detEvento, and the switch itself adds no alert. A
    // new type needs a case here as well as an entry in the code table.
    default:
        break;
    }
    g.wGrupo(QStringLiteral("/detEvento"));
    g.wGrupo(QStringLiteral("/infEvento"));
    // A filled URI is the sign that the event has a signature to write; otherwise the document is
    // left unsigned. The block comes after infEvento is closed, making it a sibling of that group
    // inside eventoCTe.
    if (!item.signature.URI.isEmpty()) {
        // The signature has its own generator, so the indentation setting is copied before it runs
        // and its text is then appended to this document.
        item.signature.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
        item.signature.GerarXML();
        g.ArquivoFormatoXML += item.signature.Gerador.ArquivoFormatoXML;
    }
    g.wGrupo(QStringLiteral("/eventoCTe"));
    return g.ListaDeAlertas.isEmpty();
}
