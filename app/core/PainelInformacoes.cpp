/*
 * Reads the figures of the main panel for one company: a value per tile and the list of pending
 * downloads. The free functions do one read each and throw a text fit to show. Laco calls them in
 * sequence from one background task, hands over a full set, rests and starts again until stopped
 * or failed. Passo makes a single pass, with every read as its own task, and joins the results on
 * the owner's thread. Both tie their tasks to themselves, so stopping or destroying the object
 * also deals with its running work.
 */
#include "PainelInformacoes.h"

#include "Exception.h"
#include "Lancador.h"
#include "Registro.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QDateTime>

#include <memory>

namespace PainelInformacoes {

namespace {

// What sets one tile apart from another: the selector of its server query and its fixed texts.
struct Definicao {
    TURLPainelPrincipal seletor;
    const char* antes;
    const char* aposFalha;
    const char* mensagem;
};

const Definicao& definicao(Tile tile) {
    // Indexed by the number of the tile, so the entries must stand in the order of the Tile
    // enumerators. One entry too many does not compile, but one too few leaves null texts behind.
    static const Definicao definicoes[tiles] = {
        {TURLPainelPrincipal::tUrlPNotasSemManifestar, "0", "0",
         "Não foi possivel obter quantidade de notas sem manifestação."},
        {TURLPainelPrincipal::tUrlPDatUltimaConsulta, " - ", " - ",
         "Não foi possivel obter informação da ultima consulta."},
        {TURLPainelPrincipal::tUrlPUltNFSaidaIntegrada, " - ", "-",
         "Não foi possivel obter a última nota saida  da empresa."},
        {TURLPainelPrincipal::tUrlPQtdeEntradaMes, "0", "0",
         "Não foi possivel obter quantidade de notas no mes."},
        {TURLPainelPrincipal::tUrlPQtdeSaidaMes, "0", "0",
         "Não foi possivel obter quantidade de notas saida no mes."},
        {TURLPainelPrincipal::tUrlPCTeEntradaMes, "0", "0", "Não foi possivel obter quantidade ct-e no mes."},
    };
    return definicoes[static_cast<int>(tile)];
}

const QString respostaSemLinhas = QStringLiteral("[{}]");

} // namespace

// Serves both as the text shown before the first read and as the value for a company with nothing
// to count.
QString valorAntes(Tile tile) {
    return QString::fromUtf8(definicao(tile).antes);
}

// An empty row, the word null and an empty reply all give the " - " of this tile. Any other reply
// only has its hyphens turned into slashes, so "05-03" becomes "05/03".
QString textoUltimaConsulta(const QString& resposta) {
    const QString r = resposta == respostaSemLinhas ? QStringLiteral("null") : resposta;
    if (r == QLatin1String("null") || r.isEmpty())
        return valorAntes(Tile::DataUltimaConsulta);
    return QString(r).replace(u'-', u'/');
}

QString ler(const TRestServerConfig& servidor, Tile tile, const QString& empresaId) {
    const Definicao& d = definicao(tile);
    try {
        // The value column is declared before the read: for a company with nothing to count yet
        // the server answers one empty row, which then reads as an empty value, not as a reply
        // without the column.
        TFDMemTable tabela;
        tabela.FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftString, 60);
        tabela.CreateDataSet();
        TRestEntityTarvelin entidade(servidor, d.seletor);
        const QString r = entidade.getInfoPainelPrincipal(tabela, empresaId);
        // This tile takes its own path because null and empty replies also need replacing here,
        // besides the empty row.
        if (tile == Tile::DataUltimaConsulta)
            return textoUltimaConsulta(r);
        // That empty row leaves the tile at its value before the read.
        return r == respostaSemLinhas ? valorAntes(tile) : r;
    } catch (const std::exception&) {
        // The tile's own text replaces the cause, so a caller can show the message as it is.
        throw Exception(QString::fromUtf8(d.mensagem));
    }
}

void excluirPendente(const TRestServerConfig& servidor, const QString& chave, const QString& empresaId) {
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROCESSAMENTO"), QStringLiteral("NFPROC_ID"));
    TFDMemTable tabela;
    // The company is part of the condition, so a row with the same key under another company is
    // not matched. The read comes first because the deletion needs the row and its NFPROC_ID.
    entidade.ler(tabela,
                 QStringLiteral("SELECT NFPROC_ID,NFPROC_CHAVE,NFPROC_FK_EMPRESA FROM NFE_PROCESSAMENTO "
                                "WHERE NFPROC_CHAVE = ") +
                     SqlText::QuotedStr(chave) + QStringLiteral(" AND  NFPROC_FK_EMPRESA = ") +
                     SqlText::Id(SqlText::IdDeTexto(empresaId)));
    if (!tabela.Active() || tabela.RecordCount() == 0)
        throw Exception(QStringLiteral("Registro não encontrado."));
    tabela.First();
    entidade.excluir(tabela, tabela.FieldByName(QStringLiteral("NFPROC_ID"))->AsString());
}

QList<Pendente> lerPendentes(const TRestServerConfig& servidor, const QString& empresaId) {
    TFDMemTable tabela;
    TRestEntityTarvelin entidade(servidor, TURLPainelPrincipal::tURLDownloadPendente);
    const QString r = entidade.getDownloadPendente(tabela, empresaId);
    // The server reports this failure in the reply text, so it must be tested before an empty
    // table is taken for an empty list.
    if (r.startsWith(QLatin1String("ERRO")))
        throw Exception(r);
    QList<Pendente> lista;
    if (!tabela.Active() || tabela.RecordCount() == 0)
        return lista;
    tabela.First();
    // A first row without a positive company id stands for nothing pending, and becomes an empty
    // list instead of one blank entry.
    if (tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsInteger() <= 0)
        return lista;
    for (; !tabela.Eof(); tabela.Next()) {
        Pendente p;
        p.empresaId = tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsString();
        p.chave = tabela.FieldByName(QStringLiteral("NFPROC_CHAVE"))->AsString();
        p.fornecedor = tabela.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->AsString();
        const QDateTime quando =
            tabela.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->AsDateTime();
        // An invalid date gives an empty text; the time of day is left out.
        p.dataDownload = quando.isValid() ? quando.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        lista << p;
    }
    return lista;
}

// Gives every tile its starting text, so a set that is only partly filled has no blank tiles.
Valores Valores::iniciais() {
    Valores v;
    for (int i = 0; i < tiles; ++i)
        v.valores[static_cast<size_t>(i)] = valorAntes(static_cast<Tile>(i));
    return v;
}

Laco::Laco(TRestServerConfig servidor, std::chrono::milliseconds fatiaDescanso)
    : m_servidor(std::move(servidor))
    , m_fatia(fatiaDescanso) {}

// The background task keeps a bare pointer to this object for handing over its values, so it must
// have ended before the object goes.
Laco::~Laco() {
    encerrarTarefasDe(this);
}

void Laco::iniciar(const QString& empresaId, AoLer aoLer, AoFalhar aoFalhar) {
    parar();
    // A start made while the stop waited (a completion it delivered) runs already, and is the newer.
    if (m_ativo)
        return;
    m_ativo = true;
    // The task gets its own copies of configuration, company, slice and callback. It uses the
    // object only as the target of the hand-over and does not read its members from the other
    // thread.
    executarEmSegundoPlano(
        this,
        [dono = this, servidor = m_servidor, empresaId, fatia = m_fatia,
         aoLer = std::move(aoLer)](const PedidoDeParada& parada) {
            for (;;) {
                Valores v = Valores::iniciais();
                // The stop is tested before each read, so a stop request waits for one read at
                // most, not for the whole round. A read that throws leaves the endless loop and
                // ends in the failure handler below; the loop then stays off until iniciar is
                // called again.
                for (Tile t : {Tile::DataUltimaConsulta, Tile::SemManifestar, Tile::QtdeNFeEntradaMes,
                               Tile::QtdeCTeEntradaMes, Tile::QtdeNFeSaidaMes, Tile::UltNFSaidaIntegrada}) {
                    if (parada.pedido())
                        return;
                    v.valores[static_cast<size_t>(t)] = ler(servidor, t, empresaId);
                }
                if (parada.pedido())
                    return;
                v.pendentes = lerPendentes(servidor, empresaId);
                v.pendentesLidos = true;
                // Handed over without waiting. This object outlives the worker (its end waits for
                // it); the values of a loop stopped meanwhile may be another company's and are dropped.
                enfileirar(dono, [parada, aoLer, v = std::move(v)]() mutable {
                    if (!parada.pedido())
                        aoLer(std::move(v));
                });
                // The rest is cut into slices with the stop tested at each one. The full pause is
                // the number of slices times the slice length.
                for (int i = 0; i < fatiasDeDescanso; ++i)
                    if (parada.aguardar(fatia))
                        return;
            }
        },
        nullptr,
        [this, aoFalhar = std::move(aoFalhar)](const QString& falha) {
            // Cleared before the callback, because aoFalhar may call iniciar; clearing afterwards
            // would mark that new loop as inactive.
            m_ativo = false;
            aoFalhar(falha);
        });
}

void Laco::parar() {
    // Cleared before the stop for the same reason: a completion delivered during the wait may
    // start a new loop, whose mark must survive.
    m_ativo = false;
    pararTarefasDe(this);
}

// The launcher is held as a bare pointer and is called from a background task, so it must outlive
// the tasks of this object.
Passo::Passo(TRestServerConfig servidor, ILancador* lancador)
    : m_servidor(std::move(servidor))
    , m_lancador(lancador) {}

Passo::~Passo() {
    encerrarTarefasDe(this);
}

// The count stays at zero when a pass ends after parar has already reset it.
void Passo::terminar() {
    if (m_emAndamento > 0)
        --m_emAndamento;
}

void Passo::parar() {
    // Passes started while the stop waits count again from here.
    m_emAndamento = 0;
    pararTarefasDe(this);
}

namespace {

// The seven reads of one pass meeting on the owner's thread.
struct Juncao {
    Valores valores;
    // Six tiles plus the pending list make 7; the arrival that brings it to 0 closes the pass.
    int faltam = tiles + 1;
    QString falha;
    bool falhou = false;
};

} // namespace

void Passo::executar(const QString& empresaId, std::function<bool()> aoComecar,
                     std::function<void(Valores)> aoConcluir,
                     std::function<void(const QString& mensagem)> aoFalhar,
                     std::function<void()> aoDispensar) {
    // Raised before the first task, so the pass counts as running while the Internet is still
    // being checked. It comes down again in terminar, through the join or through `dispensar`.
    ++m_emAndamento;
    auto lerTodos = [this, empresaId, aoConcluir = std::move(aoConcluir), aoFalhar = std::move(aoFalhar)] {
        // Shared by the completions of all the reads, and freed when the last of them lets go.
        auto juncao = std::make_shared<Juncao>();
        // One join: the pass ends when every read has ended, with the first failure if any.
        auto chegou = [this, juncao, aoConcluir, aoFalhar] {
            // Failed reads count down too, so an early failure does not close the pass while
            // others are still running.
            if (--juncao->faltam > 0)
                return;
            // One failure discards the values of the reads that succeeded; the caller gets either
            // a complete set or a message.
            if (juncao->falhou) {
                aoFalhar(juncao->falha);
            } else {
                juncao->valores.pendentesLidos = true;
                aoConcluir(std::move(juncao->valores));
            }
            // Comes after the callback, so the pass still counts as running while its result is
            // handled.
            terminar();
        };
        auto falhou = [juncao, chegou](const QString& falha) {
            // Later failures only count down; the first message is the one reported.
            if (!juncao->falhou) {
                juncao->falhou = true;
                juncao->falha = falha;
            }
            chegou();
        };
        for (int i = 0; i < tiles; ++i)
            executarEmSegundoPlano(
                this,
                [servidor = m_servidor, empresaId, i] {
                    return ler(servidor, static_cast<Tile>(i), empresaId);
                },
                [juncao, chegou, i](const QString& valor) {
                    juncao->valores.valores[static_cast<size_t>(i)] = valor;
                    chegou();
                },
                falhou);
        executarEmSegundoPlano(
            this, [servidor = m_servidor, empresaId] { return lerPendentes(servidor, empresaId); },
            [juncao, chegou](QList<Pendente> pendentes) {
                juncao->valores.pendentes = std::move(pendentes);
                chegou();
            },
            falhou);
    };
    // Here the count drops before the callback. Only aoDispensar may be empty: the other callbacks
    // are called without a test and must be set.
    auto dispensar = [this, aoDispensar = std::move(aoDispensar)] {
        terminar();
        if (aoDispensar)
            aoDispensar();
    };
    executarEmSegundoPlano(
        this, [lancador = m_lancador] { return lancador->internetDisponivel(); },
        [aoComecar = std::move(aoComecar), lerTodos = std::move(lerTodos), dispensar](bool internet) {
            // Without Internet aoComecar is not called at all; when it is called, its false also
            // calls the pass off before any read starts.
            if (!internet || !aoComecar())
                return dispensar();
            lerTodos();
        },
        [this, dispensar](const QString& falha) {
            // Whether the Internet answers could not be told: no pass, as without it.
            m_servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("PainelInformacoes.Passo"),
                                       falha);
            dispensar();
        });
}

} // namespace PainelInformacoes
