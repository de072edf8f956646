/*
 * Checks what clicking a menu tile leads to, as a table of session states against the eleven
 * tiles. AcessoBlocos::decidir receives the tile, the session record or null, whether a profile is
 * loaded and the current date. The helper resultado folds its answer into one string, so that a
 * row of the table reads like the menu itself. A second test pins the date on which the
 * e-documents tile changes for a client.
 */
#include "AcessoBlocos.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

// What a tile's click leads to: its window, nothing after the notice, or a refusal.
const QString abre = QStringLiteral("<abre>");
const QString nada = QStringLiteral("<nada>");
const QString erro = QStringLiteral("Erro.");
// Differs from erro by the trailing space alone. The comparison is exact, so the consulta tile
// without a login must give this spelling.
const QString erroEspaco = QStringLiteral("Erro. ");
const QString ative = QStringLiteral("Ative uma empresa antes de continuar!");
const QString atencaoAtive = QStringLiteral("Atenção! Ative uma empresa antes de continuar!");
const QString semPerfil = QStringLiteral("Usuario ativo não tem perfil definido.");
const QString configure =
    QStringLiteral("Atenção! Configure os dados básicos da empresa, antes de consulta DF-e.");
const QString semPermissao = QStringLiteral("Usuário logado não tem permissão para acessar essa tela.");

QString resultado(const DecisaoBloco& d) {
    // A refusal wins over abrir, so a decision carrying both counts as refused. The notice in
    // aviso is not folded in; the loop checks it apart.
    if (!d.recusa.isEmpty())
        return d.recusa;
    return d.abrir ? abre : nada;
}

struct Sessao {
    const char* nome;
    std::optional<TDadosBasico> dados; // none before a login
    // Handed to decidir beside the record. In the rows that have a record it is true exactly when
    // the record's UsuarioPerfil is filled.
    bool temPerfil;
    // One outcome per tile, in menu order.
    std::array<QString, 11> esperado;
};

TDadosBasico registro(const char* funcionario, const char* empresa, const char* ambiente,
                      const char* perfil) {
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("7");
    d.UsuarioFuncionarioVesk = QString::fromLatin1(funcionario);
    d.EmpresaAtivaID = QString::fromLatin1(empresa);
    d.EmpresaAtivaAmbiente = QString::fromLatin1(ambiente);
    d.UsuarioPerfil = QString::fromLatin1(perfil);
    return d;
}

TEST(AcessoBlocos, CadaTipoDeUsuarioEEstadoDaSessaoEmCadaBloco) {
    // Menu order: consulta, gerência, emitidos, relação itens, e-documentos, empresa, usuário,
    // configuração, estoque, perfil, centro de custo.
    const Sessao sessoes[] = {
        {"sem login",
         std::nullopt,
         false,
         {erroEspaco, erro, erro, erro, erro, ative, erro, erro, erro, erro, erro}},
        {"cliente sem empresa",
         registro("N", "", "", ""),
         false,
         {semPerfil, semPerfil, semPerfil, ative, nada, ative, ative, ative, ative, ative, ative}},
        {"cliente com empresa e perfil",
         registro("N", "1", "H", "10"),
         true,
         {abre, abre, abre, abre, nada, abre, abre, abre, abre, abre, abre}},
        {"cliente com empresa sem perfil",
         registro("N", "1", "H", ""),
         false,
         {semPerfil, semPerfil, semPerfil, abre, nada, abre, abre, semPermissao, abre, abre, abre}},
        {"cliente com empresa sem dados básicos",
         registro("N", "1", "", "10"),
         true,
         {configure, abre, abre, abre, nada, abre, abre, abre, abre, abre, abre}},
        {"funcionário com empresa sem perfil",
         registro("S", "1", "H", ""),
         false,
         {abre, abre, abre, abre, abre, abre, abre, abre, abre, abre, abre}},
        {"funcionário sem empresa",
         registro("S", "", "", ""),
         false,
         {atencaoAtive, ative, ative, ative, ative, ative, ative, ative, ative, ative, ative}},
    };
    // Later than the portal change of 07/11/2022, which is why the e-documents column expects nada
    // for a client instead of abre.
    const QDate hoje(2026, 12, 17);
    for (const Sessao& s : sessoes) {
        for (int i = 0; i < 11; ++i) {
            // Ties column i to the enumerator of value i, so the table holds only while Bloco
            // counts from 0 in menu order.
            const auto bloco = static_cast<Bloco>(i);
            SCOPED_TRACE(std::string(s.nome) + ", bloco " + std::to_string(i));
            // Null stands for a session without a login. Otherwise the pointer refers into the
            // table row, which outlives the call.
            const TDadosBasico* d = s.dados ? &*s.dados : nullptr;
            const DecisaoBloco decisao = AcessoBlocos::decidir(bloco, d, s.temPerfil, hoje);
            EXPECT_EQ(resultado(decisao), s.esperado[static_cast<size_t>(i)]);
            // Only the e-documents tile shows its notice, and always first.
            EXPECT_EQ(decisao.aviso.isEmpty(), bloco != Bloco::DigitalizacaoDocumentos);
        }
    }
}

// The change takes effect on the day itself: on 06/11/2022 the tile still opens its window, on
// 07/11/2022 the client gets the notice and no window.
TEST(AcessoBlocos, EDocumentosParamOClienteAPartirDaMudancaDePortal) {
    const TDadosBasico cliente = registro("N", "1", "H", "10");
    const DecisaoBloco antes =
        AcessoBlocos::decidir(Bloco::DigitalizacaoDocumentos, &cliente, true, QDate(2022, 11, 6));
    const DecisaoBloco no =
        AcessoBlocos::decidir(Bloco::DigitalizacaoDocumentos, &cliente, true, QDate(2022, 11, 7));
    EXPECT_EQ(resultado(antes), abre);
    EXPECT_EQ(resultado(no), nada);
    EXPECT_TRUE(no.aviso.startsWith(QStringLiteral(
        "A partir do 07/11/2022 o “e-Documentos” passará a ser acessado pelo portal da VESK.")));
    // The match runs to the last character, so the full stop and the blank after the phone number
    // are part of the expected text.
    EXPECT_TRUE(no.aviso.endsWith(AcessoBlocos::telefoneSuporte + QStringLiteral(". ")));
}

} // namespace
