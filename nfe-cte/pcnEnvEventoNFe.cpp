/*
 * Writes a lot of events as one envEvento message into the generator's ArquivoFormatoXML. For each
 * event it derives the identifier and the author from the event and its access key, writes
 * infEvento and then appends the signature if one is present. A bad value is recorded as an alert
 * in the same generator and the writing goes on, so the verdict comes only at the end.
 */
#include "pcnEnvEventoNFe.h"

#include "FiscalNFe.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"

namespace {
using T = TpcnTipoCampo;
}

bool TEventoNFe::GerarXML() {
    TGerador& g = Gerador;
    // Text and alerts both start empty, so a repeated call neither appends to the earlier message
    // nor fails on its alerts.
    g.ArquivoFormatoXML.clear();
    g.ListaDeAlertas.clear();
    const QString ns = QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(nfe::nameSpace));
    g.wGrupo(QStringLiteral("envEvento %1 versao=\"%2\"").arg(ns, Versao));
    g.wCampo(T::tcInt64, QStringLiteral("HP03"), QStringLiteral("idLote"), 1, 15, 1, idLote,
             QStringLiteral("Numero do Lote"));
    for (int i = 0; i < Evento.Count(); ++i) {
        nfe::TInfEventoCollectionItem& item = Evento.Items(i);
        nfe::TInfEvento& e = item.InfEvento;
        const QString chave = fiscaltext::onlyDigits(e.chNFe);
        // The identifier is "ID" (2), the event code (6), the key (44) and the sequence padded to
        // two digits, so 1 becomes "01": 54 characters in all. It is stored in the event as well
        // as written.
        e.ID = QStringLiteral("ID") + e.TipoEvento() + chave +
               QString::number(e.nSeqEvento).rightJustified(2, u'0');
        g.wGrupo(QStringLiteral("evento %1 versao=\"%2\"").arg(ns, Versao));
        g.wGrupo(QStringLiteral("infEvento Id=\"%1\"").arg(e.ID));
        // A type without a six-digit code or a short key leaves fewer than 54 characters; without
        // the code alone it is 48.
        if (e.ID.size() < 54)
            g.wAlerta(QStringLiteral("HP07"), QStringLiteral("ID"), QString(),
                      QStringLiteral("ID de Evento inválido"));
        g.wCampo(T::tcInt, QStringLiteral("HP08"), QStringLiteral("cOrgao"), 1, 2, 1, e.cOrgao());
        g.wCampo(T::tcStr, QStringLiteral("HP09"), QStringLiteral("tpAmb"), 1, 1, 1,
                 AmbienteParaTexto(e.tpAmb), QStringLiteral("Identificação do Ambiente"));

        QString autor = fiscaltext::onlyDigits(e.CNPJ);
        if (autor.isEmpty())
            autor = CNPJCPFDaChave(chave);
        const int serie = SerieDaChave(chave);
        // In series 910 to 969 the issuer is a person, and the 14-digit author is an 11-digit CPF
        // behind three filler digits: 00012345678909 becomes 12345678909. A manifestation comes
        // from the recipient, so the key's series says nothing about its author.
        if (autor.size() == 14 && serie >= 910 && serie <= 969 &&
            !nfe::ManifestacaoDoDestinatario(e.tpEvento))
            autor = autor.mid(3);
        if (autor.size() == 11) {
            g.wCampo(T::tcStr, QStringLiteral("HP11"), QStringLiteral("CPF"), 11, 11, 1, autor);
            if (!CPFValido(autor))
                g.wAlerta(QStringLiteral("HP11"), QStringLiteral("CPF"), QString(),
                          QStringLiteral("Conteúdo inválido"));
        } else if (autor.size() == 14) {
            g.wCampo(T::tcStr, QStringLiteral("HP10"), QStringLiteral("CNPJ"), 14, 14, 1, autor,
                     QStringLiteral("CNPJ(MF)"));
            if (!CNPJValido(autor))
                g.wAlerta(QStringLiteral("HP10"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"),
                          QStringLiteral("Conteúdo inválido"));
        }

        g.wCampo(T::tcStr, QStringLiteral("HP12"), QStringLiteral("chNFe"), 44, 44, 1, chave,
                 QStringLiteral("Chave do DFe"));
        if (!ChaveAcessoValida(chave))
            g.wAlerta(QStringLiteral("HP12"), QStringLiteral("chNFe"), QStringLiteral("Chave do DFe"),
                      QStringLiteral("Chave de NFe inválida"));
        // The offset is worked out from the receiving body's state and the event's own date, not
        // the current time.
        g.wCampo(T::tcStr, QStringLiteral("HP13"), QStringLiteral("dhEvento"), 1, 50, 1,
                 DataHoraParaXML(e.dhEvento) + FusoHorarioParaXML(CUFParaSigla(e.cOrgao()), e.dhEvento));
        g.wCampo(T::tcStr, QStringLiteral("HP14"), QStringLiteral("tpEvento"), 6, 6, 1, e.TipoEvento());
        g.wCampo(T::tcInt, QStringLiteral("HP15"), QStringLiteral("nSeqEvento"), 1, 2, 1, e.nSeqEvento);
        g.wCampo(T::tcStr, QStringLiteral("HP16"), QStringLiteral("verEvento"), 1, 4, 1, Versao);
        g.wGrupo(QStringLiteral("detEvento versao=\"%1\"").arg(Versao));
        g.wCampo(T::tcStr, QStringLiteral("HP19"), QStringLiteral("descEvento"), 4, 60, 1, e.DescEvento());
        if (e.tpEvento == TpcnTpEvento::teManifDestOperNaoRealizada)
            g.wCampo(T::tcStr, QStringLiteral("HP21"), QStringLiteral("xJust"), 15, 255, 1,
                     e.detEvento.xJust);
        g.wGrupo(QStringLiteral("/detEvento"));
        g.wGrupo(QStringLiteral("/infEvento"));
        // Without a URI the event is written unsigned. The signature has its own generator, so its
        // text is copied in after infEvento, still inside evento.
        if (!item.signature.URI.isEmpty()) {
            item.signature.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
            item.signature.GerarXML();
            g.ArquivoFormatoXML += item.signature.Gerador.ArquivoFormatoXML;
        }
        g.wGrupo(QStringLiteral("/evento"));
    }
    g.wGrupo(QStringLiteral("/envEvento"));
    return g.ListaDeAlertas.isEmpty();
}
