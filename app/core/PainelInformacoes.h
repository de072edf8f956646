#pragma once

#include "Rest.Entity.Tarvelin.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>

class ILancador;

// The dashboard's reads without its window: six figures of the active company and the documents
// waiting to be downloaded.
namespace PainelInformacoes {

// The six tiles, in the order of the panel.
enum class Tile {
    SemManifestar,
    DataUltimaConsulta,
    UltNFSaidaIntegrada,
    QtdeNFeEntradaMes,
    QtdeNFeSaidaMes,
    QtdeCTeEntradaMes
};
inline constexpr int tiles = 6;

// A tile's value before its read (and after a read that raised, for every tile but the last issued).
QString valorAntes(Tile tile);

// One tile read: the server's answer as shown (an error text included); Exception with the tile's
// message when the read raises.
QString ler(const TRestServerConfig& servidor, Tile tile, const QString& empresaId);

// The last consultation's answer as shown: "[{}]" or "null" give " - ", dashes become slashes.
QString textoUltimaConsulta(const QString& resposta);

struct Pendente {
    QString empresaId;
    QString chave;
    QString fornecedor;   // empty when the key was entered by hand
    QString dataDownload; // dd/mm/yyyy
};

// The pending-download rows of the company; Exception when the read fails.
QList<Pendente> lerPendentes(const TRestServerConfig& servidor, const QString& empresaId);

// Deletes the company's processing row of `chave` on the server; Exception naming the cause when
// there is none or the write fails.
void excluirPendente(const TRestServerConfig& servidor, const QString& chave, const QString& empresaId);

// What a pass or a loop cycle hands to the window.
struct Valores {
    std::array<QString, tiles> valores;
    QList<Pendente> pendentes;
    bool pendentesLidos = false;
    static Valores iniciais();
};

// The refresh loop while a company is active: the seven reads one after another, their values handed
// to the owner's thread, then a rest of six slices. It runs as one worker of this object, so at most
// one loop runs: a start ends the loop running first; a stop wakes the loop from its rest and waits
// until it has ended, dropping what it had not handed over yet; a failed read ends the loop.
class Laco : public QObject {
public:
    using AoLer = std::function<void(Valores)>;
    using AoFalhar = std::function<void(const QString& mensagem)>;

    static constexpr int fatiasDeDescanso = 6;

    // `fatiaDescanso`: one of the six slices of the rest between rounds.
    Laco(TRestServerConfig servidor, std::chrono::milliseconds fatiaDescanso);
    ~Laco() override;

    // Starts the loop for `empresaId`. `aoLer` gets each round's values and `aoFalhar` the failure
    // that ended the loop, both on this object's thread and only while the loop is not stopped.
    void iniciar(const QString& empresaId, AoLer aoLer, AoFalhar aoFalhar);
    void parar();
    bool ativo() const { return m_ativo; }

private:
    TRestServerConfig m_servidor;
    std::chrono::milliseconds m_fatia;
    bool m_ativo = false;
};

// One pass: when the Internet answers, the seven reads at once, one worker each, and one join.
// Passes end on their own; a stop drops the values of those running.
class Passo : public QObject {
public:
    Passo(TRestServerConfig servidor, ILancador* lancador);
    ~Passo() override;

    // `aoComecar` runs once the Internet answered, before the reads; false ends the pass there.
    // `aoConcluir` gets the seven values; `aoFalhar` the first failure, once every read has ended;
    // `aoDispensar` runs when the pass ends without reading (no Internet, or `aoComecar` said no).
    // Exactly one of the three runs, unless the pass is stopped.
    void executar(const QString& empresaId, std::function<bool()> aoComecar,
                  std::function<void(Valores)> aoConcluir,
                  std::function<void(const QString& mensagem)> aoFalhar,
                  std::function<void()> aoDispensar = {});
    void parar();
    // True while a pass runs: the busy mark that keeps the timer from starting a second one.
    bool ocupado() const { return m_emAndamento > 0; }

private:
    void terminar();

    TRestServerConfig m_servidor;
    ILancador* m_lancador;
    int m_emAndamento = 0;
};

} // namespace PainelInformacoes
