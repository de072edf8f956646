/*
 * Wires a consultation to test doubles, so a test decides what time it is, how questions are
 * answered and what each pass does, and can read back what happened. ConsultaDeTeste owns the
 * doubles and gives their addresses to the consultation in an Ambiente. Typically a test starts a
 * server with servidorCom, builds ConsultaDeTeste on it and hands over the login from loginDe.
 * Afterwards it reads the doubles' lists, the log or the server's rows.
 */
#pragma once

// What the consultation tests share: a stand-in seeded with the consultation's data, a clock the
// test sets, scripted questions, and passes the test fills.

#include "AppServerProcess.h"
#include "ConsultaDFe.h"
#include "Rest.Entity.Tarvelin.h"
#include "SementeConsulta.h"
#include "TFDMemTable.h"
#include "TempDir.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <memory>

class RelogioDeTeste : public IRelogioConsulta {
public:
    QDateTime agora() const override { return momento; }
    // Time stands still until a test assigns this, so texts built from the clock can be compared
    // exactly.
    QDateTime momento = QDateTime(QDate(2023, 8, 15), QTime(10, 30, 0));
};

class PerguntasDeTeste : public IPerguntasConsulta {
public:
    void informar(const QString& mensagem) override { avisos << mensagem; }
    // Keeps the offered value for the test and returns the scripted answer at once. resposta
    // starts as nullopt, which acts as a cancelled dialog.
    std::optional<QString> pedirTexto(const QString&, const QString&, const QString& valorInicial) override {
        oferecido = valorInicial;
        return resposta;
    }
    QStringList avisos;
    QString oferecido;
    std::optional<QString> resposta;
};

class AcompanhamentoDeTeste : public IAcompanhamentoConsulta {
public:
    void progresso(int, int) override {}
    void consultaEncerrada(bool concluida) override { fins << concluida; }
    QList<bool> fins;
};

// Each pass records its name and then does what the test gave it.
class PassesDeTeste : public IPassesConsulta {
public:
    using Passo = std::function<void(TConsultaDFe&)>;
    void consultaChavesInformadas(TConsultaDFe& c) override { rodar(QStringLiteral("chaves"), chaves, c); }
    void getConsultaNFe(TConsultaDFe& c) override { rodar(QStringLiteral("nfe"), nfe, c); }
    void getConsultaCTe(TConsultaDFe& c) override { rodar(QStringLiteral("cte"), cte, c); }
    void consultaNotasPendentes(TConsultaDFe& c) override {
        rodar(QStringLiteral("pendentes"), pendentes, c);
    }
    Passo chaves, nfe, cte, pendentes;
    QStringList chamadas;

private:
    void rodar(const QString& nome, const Passo& passo, TConsultaDFe& c) {
        // Recorded before the step runs, so a pass that throws or asks for a stop still appears in
        // chamadas. The check below is needed because calling an empty std::function throws.
        chamadas << nome;
        if (passo)
            passo(c);
    }
};

inline QString pastaDoBuild() {
    return QStringLiteral(TARVELIN_BUILD_DIR);
}

// Members are destroyed in reverse order, so consulta must stay last: it holds pointers to the
// doubles, and a worker still running at that moment would use them.
struct ConsultaDeTeste {
    ConsultaDeTeste(const AppServerProcess& servidor, const QString& pastaDados,
                    const QString& pastaPrograma = pastaDoBuild(),
                    const std::function<void(TConsultaDFe::Ambiente&)>& ajuste = {})
        : ConsultaDeTeste(servidor.config(), pastaDados, pastaPrograma, ajuste) {}
    ConsultaDeTeste(const TRestServerConfig& servidor, const QString& pastaDados,
                    const QString& pastaPrograma = pastaDoBuild(),
                    const std::function<void(TConsultaDFe::Ambiente&)>& ajuste = {}) {
        TConsultaDFe::Ambiente a;
        a.servidor = servidor;
        a.pastaDados = pastaDados;
        a.pastaPrograma = pastaPrograma;
        a.chaveSenhaCertificado = QStringLiteral("pEr#4731");
        a.relogio = &relogio;
        a.perguntas = &perguntas;
        a.acompanhamento = &acompanhamento;
        a.passes = &passes;
        a.consultaNotas = &consultaNotas;
        // Runs after the defaults and before the move, the last moment at which a test can replace
        // one of them or fill another field.
        if (ajuste)
            ajuste(a);
        consulta = std::make_unique<TConsultaDFe>(std::move(a));
    }
    RelogioDeTeste relogio;
    PerguntasDeTeste perguntas;
    AcompanhamentoDeTeste acompanhamento;
    PassesDeTeste passes;
    std::atomic<bool> consultaNotas{false};
    std::unique_ptr<TConsultaDFe> consulta;
};

// User 5 and the name Operador Teste are the values the tests expect in recorded rows and, in
// capitals, in the log.
inline TDadosBasico loginDe(int empresa, const QString& cnpj = QStringLiteral("11222333000181")) {
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("5");
    d.UsuarioLogadoNome = QStringLiteral("Operador Teste");
    d.EmpresaAtivaID = QString::number(empresa);
    d.EmpresaAtivaRazao = QStringLiteral("EMPRESA TESTE LTDA");
    d.EmpresaAtivaCNPJ = cnpj;
    d.EmpresaAtivaUF = QStringLiteral("SP");
    d.EmpresaAtivaMunicipio = QStringLiteral("SÃO PAULO");
    d.TypeTLS = TSSLType::LT_TLSv1_2;
    return d;
}

// A stand-in with the consultation's seed, plus `maisSql` rows of the test's own.
inline std::unique_ptr<AppServerProcess> servidorCom(const TempDir& dir,
                                                     const QList<EmpresaDaConsulta>& empresas,
                                                     const QStringList& extra = {},
                                                     const QString& maisSql = {}) {
    // The extra rows follow the common seed in one file, so they can build on the rows it creates.
    const QString semente =
        dir.write(QStringLiteral("semente.sql"), (sementeConsulta(empresas) + maisSql).toUtf8());
    return std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--seed"), semente} + extra);
}

// The rows `sql` reads from the server, each as its `colunas` joined by "|".
inline QStringList linhasDe(const AppServerProcess& servidor, const QString& sql,
                            const QStringList& colunas) {
    TFDMemTable t;
    TRestEntityTarvelin e(servidor.config(), QString(), QString());
    e.ler(t, sql);
    QStringList linhas;
    // An empty result gives an empty list. A column without a value leaves an empty part, so a row
    // 50, 1, null reads "50|1|".
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList partes;
        for (const QString& c : colunas)
            partes << t.FieldByName(c)->AsString();
        linhas << partes.join(u'|');
    }
    return linhas;
}
