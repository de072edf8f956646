#pragma once

#include "Ledger.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace sefaz {

struct NfeServicesOptions {
    QString ledger;
    // The environment the services answer for: "1" production, "2" homologation.
    QString ambiente = QStringLiteral("2");
    // How long, in minutes, the "one hour" of the consumo indevido rule lasts.
    int hourMinutes = 60;
    bool consumoIndevido = true;        // the rule applies
    bool alwaysConsumoIndevido = false; // every distribution request is refused with 656
    // Distribution requests answered before every later one is refused with 656; -1: no such limit.
    int consumoIndevidoApos = -1;
};

// Whom the client certificate of a request was issued to: a company's CNPJ or a person's CPF.
struct CertificateHolder {
    QString cnpj;
    QString cpf;
    QByteArray der; // the certificate itself
};

// The national NF-e services the client talks to, answered from a ledger folder the way the
// authority answers them: the distribution of documents to interested parties, the query of a
// note's situation by its access key, and the reception of signed events; and the CT-e distribution
// and event reception beside them.
class NfeServices {
public:
    enum class Service {
        None,
        Distribuicao,
        ConsultaProtocolo,
        RecepcaoEvento,
        CteDistribuicao,
        CteRecepcaoEvento,
    };

    // Which service a request path addresses (any host folder, any letter case: the states' own
    // addresses differ in both).
    static Service serviceAt(const QString& path);

    explicit NfeServices(NfeServicesOptions options);

    // The SOAP answer to a request body sent with the holder's certificate.
    QByteArray answer(Service service, const QByteArray& request, const CertificateHolder& holder);

private:
    using Clock = std::chrono::steady_clock;

    // What the authority remembers of an interested party between requests.
    struct Party {
        quint64 ultNsu = 0;
        std::optional<Clock::time_point> caughtUp; // the last time a reading ended with nothing left
    };

    QByteArray distribuicao(const QByteArray& request, const CertificateHolder& holder, bool cte);
    QByteArray consultaProtocolo(const QByteArray& request);
    QByteArray recepcaoEvento(const QByteArray& request, const CertificateHolder& holder);
    QByteArray recepcaoEventoCTe(const QByteArray& request, const CertificateHolder& holder);
    // The status of one event of an accepted lot; registers it when the status says so. An event
    // about a document the authority does not hold is refused (NF-e 494, CT-e 217); a repeat gets
    // 573 (CT-e 631); an NF-e event about a note only other parties hold gets 575. A scripted line
    // may carry the reason text after its status; it comes back in `motivo`.
    int eventStatus(const QString& author, const QString& key, const QString& type, int sequence,
                    Family family, QByteArray* motivo);
    // Whether the authority holds the document of the key: a document about it in any party's
    // folder, or a situation scripted for the key that is not "unknown" (217).
    bool holds(const LedgerView& view, const QString& key, Family family) const;

    // Whether a ciência or a confirmação of the note was registered since start-up (the caller holds
    // the mutex).
    bool manifested(const QString& key) const;

    NfeServicesOptions m_o;
    Ledger m_ledger;
    std::mutex m_mutex;
    std::map<QString, Party> m_parties;
    int m_distribuicoes = 0; // distribution requests that reached the party's position
    // The events registered since start-up, as "key|type|sequence".
    std::set<QString> m_registered;
    // The processed NF-e events registered since start-up (procEventoNFe: the signed event and the
    // authority's answer), by note key: the note's situation carries them, as it carries the
    // ledger's.
    std::map<QString, std::vector<QByteArray>> m_processed;
    // How many answers each scripted "<party>/<key>.evento" file has given.
    std::map<QString, int> m_scriptUsed;
};

} // namespace sefaz
