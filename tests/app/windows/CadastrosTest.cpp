/*
 * Drives the cost centre, profile and item windows as a user would, against a server process
 * working on a seeded SQLite file. The fixture's iniciar() starts that server and opens the same
 * file a second time, so a test can compare what a window shows with what was really stored.
 * Windows work through background tasks: after an action that starts one, a test calls concluir()
 * before it looks at the result. The windows read the fixture's clock and scripted dialogs, which
 * makes time stamps and answers predictable. The tile test uses the server's demo data in place of
 * the seed, and the last test only saves pictures.
 */
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "CadastroModel.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "Loading.h"
#include "RegistroMemoria.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uCadCentroCusto.h"
#include "uCadUsuario.h"
#include "uFramePerfil.h"
#include "uLogin.h"
#include "uPerfil.h"
#include "uPrincipal.h"
#include "uRelacaoItens.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The path of the seed script comes from the build as a macro; iniciar() hands it to the server.
const QString seed = QStringLiteral(TARVELIN_SEED_CADASTROS);

// Delivers the window's workers and their completions, including the work a completion starts.
void concluir(const QObject* janela) {
    // One wait is not enough: a completion delivered by processEvents() may start another worker,
    // which lifts the count above zero again. If the wait times out, the assertion marks the test
    // as failed but leaves this helper only, and the calling test goes on.
    do {
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }));
        QCoreApplication::processEvents();
    } while (tarefasEmAndamentoDe(janela) > 0);
}

template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    // The search goes by object name and type together, so a widget of another class under the
    // same name counts as missing. ASSERT cannot be used in a function that returns a value, hence
    // EXPECT with the name in the message.
    T* w = janela.findChild<T*>(QLatin1String(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// A column of a grid's rows as shown (sorted or not), by field.
QStringList coluna(const QTableView* grade, const CadastroModel* modelo, const QString& campo) {
    QStringList valores;
    // The column number comes from the data model but the rows are read through the grid's own
    // model, so the values come in the order on screen. EditRole gives the stored value even where
    // a column shows a picture and no text.
    const int c = modelo->coluna(campo);
    for (int r = 0; r < grade->model()->rowCount(); ++r)
        valores << grade->model()->index(r, c).data(Qt::EditRole).toString();
    return valores;
}

// Makes the grid row whose field holds `valor` the current one; false when none does.
bool escolher(QTableView* grade, const CadastroModel* modelo, const QString& campo, const QString& valor) {
    // Rows are searched in the order shown and the first match wins. Later clicks on edit, view or
    // delete act on the row made current here, so tests assert the result before they go on.
    const int c = modelo->coluna(campo);
    for (int r = 0; r < grade->model()->rowCount(); ++r)
        if (grade->model()->index(r, c).data(Qt::EditRole).toString() == valor) {
            grade->setCurrentIndex(grade->model()->index(r, 0));
            return true;
        }
    return false;
}

// Shared ground of the tests: a temporary folder, the server, a direct connection to its database,
// scripted dialogs and a clock. Members are destroyed in reverse order, so the connection closes
// before the server stops, and the folder goes after both.
class Cadastros : public ::testing::Test {
protected:
    // A stand-in of its own for each test, with the registration seed and any faults asked for.
    void iniciar(const QStringList& extras = {}) {
        // servidor and banco are null until this has run. The server comes first because it
        // creates and seeds the file that Banco then opens. A test that calls this again resets
        // both and removes the file beforehand; otherwise the new server would start while the old
        // one is still held, as make_unique runs before the assignment releases it.
        arquivoBanco = pasta.file(QStringLiteral("principal.db"));
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--db"), arquivoBanco, QStringLiteral("--seed"), seed} + extras);
        banco = std::make_unique<Banco>(arquivoBanco);
    }
    // Workers may still be running when a test ends early, so they are awaited before the
    // fixture's members are destroyed.
    void TearDown() override { aguardarTarefas(); }

    AmbienteCadastro ambiente() {
        // The clock is passed as a function that reads relogio at each call, so a test can move
        // the time under a window that is already open. The dialogs go by address and must outlive
        // the window.
        return {&dialogos, servidor->config(), [this] { return relogio; }};
    }
    // Staff of the firm on company 1: every right, no profile loaded.
    static TDadosBasico funcionario(const QString& empresa = QStringLiteral("1")) {
        // The company number and name follow the argument; tax number, city and state are the same
        // for both companies. The tests pass a null profile with this user, and the "S" flag is
        // what grants the rights.
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioLogadoNome = QStringLiteral("SUPORTE");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = empresa;
        d.EmpresaAtivaRazao = empresa == QLatin1String("1") ? QStringLiteral("ALFA COMERCIO LTDA")
                                                            : QStringLiteral("BETA SERVICOS LTDA");
        d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
        d.EmpresaAtivaMunicipio = QStringLiteral("CURITIBA");
        d.EmpresaAtivaUF = QStringLiteral("PR");
        return d;
    }
    // The client user of the seed under profile 12 (consultation and items access only).
    TDadosBasico restrito() const {
        // Same data as the staff user with two changes: the flag becomes "N", so the rights come
        // from a profile, and that profile is 12. A window needs the matching object from
        // perfil12() as well.
        TDadosBasico d = funcionario();
        d.UsuarioFuncionarioVesk = QStringLiteral("N");
        d.UsuarioPerfil = QStringLiteral("12");
        return d;
    }
    // Reads from the running server, so iniciar() must come first. The caller keeps the returned
    // object for as long as the window uses it, since the window receives a bare pointer.
    std::unique_ptr<TPerfilUsuario> perfil12() const {
        return std::make_unique<TPerfilUsuario>(servidor->config(), QStringLiteral("1"),
                                                QStringLiteral("12"));
    }

    TempDir pasta;
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    // A fixed start time: a row saved without moving the clock must carry 2026-12-17 09:30:15.
    QDateTime relogio{QDate(2026, 12, 17), QTime(9, 30, 15)};
};

// The captions and search-bar texts the profile and user windows show, exactly as written there
// (the misspellings included: the sibling windows show the same).
TEST_F(Cadastros, ProfileAndUserWindowsShowTheirTexts) {
    iniciar();
    TfrmPerfil perfil(ambiente());
    TfrmCadUsuario usuarios(ambiente(), ContaEmail{}, QStringLiteral("pEr#4731"));
    TfrmCadCentroCusto centros(ambiente());
    EXPECT_EQ(perfil.windowTitle(), QStringLiteral("Perfil do Usuário"));
    const struct {
        QWidget* janela;
        const char* nome;
    } janelas[] = {{&usuarios, "usuários"}, {&centros, "centros de custo"}};
    for (const auto& j : janelas) {
        SCOPED_TRACE(j.nome);
        EXPECT_EQ(filho<QLineEdit>(*j.janela, "edtPesquisa")->placeholderText(),
                  QStringLiteral("Digite para pessquisa!"));
        EXPECT_EQ(filho<QLabel>(*j.janela, "lblPesquisar")->text(), QStringLiteral("Pesquisar"));
        EXPECT_EQ(filho<QLabel>(*j.janela, "lblOrdenar")->text(), QStringLiteral("Ordernar"));
    }
}

// ----- cost centres -----

TEST_F(Cadastros, CostCentreNewAndEditWriteOneRowStampedByTheClock) {
    // One window goes through search, new, search again and edit. Each save is checked in the
    // database as well as on screen.
    iniciar();
    TfrmCadCentroCusto janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    auto* grade = filho<QTableView>(janela, "GridListaCentroCusto");
    // Watches the model's signals for the rest of the test and aborts at the first inconsistent
    // row or index, even where no check below would notice it.
    QAbstractItemModelTester tester(janela.modelo(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    janela.btnSearchClick();
    concluir(&janela);
    // The first search shows the active ones only.
    EXPECT_EQ(grade->model()->rowCount(), 10);
    // The base for both saves: the new row must bring the count to antes + 1, and the edit must
    // leave it there.
    const qlonglong antes = banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO"));

    filho<QPushButton>(janela, "btnNovo")->click();
    EXPECT_FALSE(janela.naLista());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    // The text is typed key by key, as a user would. The field turns it into capitals at once but
    // keeps the blanks, which are removed on saving: "  novo-01 " shows as "  NOVO-01 " and is
    // stored as "NOVO-01".
    QTest::keyClicks(filho<QLineEdit>(janela, "edtCodigo"), QStringLiteral("  novo-01 "));
    EXPECT_EQ(filho<QLineEdit>(janela, "edtCodigo")->text(), QStringLiteral("  NOVO-01 "));
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("  Centro Novo  "));
    // Index 1 is stored as "I" (inactive) and index 0 as "A" (active); the edit further down
    // switches back to 0.
    filho<QComboBox>(janela, "edtSituacao")->setCurrentIndex(1);
    filho<QPushButton>(janela, "btnGravar")->click();
    concluir(&janela);

    EXPECT_EQ(janela.ultimoToast().texto, QStringLiteral("DADOS GRAVADO COM SUCESSO!"));
    EXPECT_EQ(janela.ultimoToast().cor, corSucesso);
    EXPECT_TRUE(janela.naLista());
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO")), antes + 1);
    // The first row added to the seeded table gets the number 100. Were it absent, value(0) would
    // give an empty map and the comparisons below would fail one by one.
    QVariantMap novo = banco->linhas(QStringLiteral("SELECT * FROM CENTRO_CUSTO WHERE CC_ID = 100")).value(0);
    EXPECT_EQ(novo.value(QStringLiteral("CC_CODIGO")).toString(), QStringLiteral("NOVO-01"));
    EXPECT_EQ(novo.value(QStringLiteral("CC_DESCRICAO")).toString(), QStringLiteral("Centro Novo"));
    // Company 1 and user 30 come from funcionario(), not from anything typed in the form.
    EXPECT_EQ(novo.value(QStringLiteral("CC_FK_EMPRESA")).toLongLong(), 1);
    EXPECT_EQ(novo.value(QStringLiteral("CC_FK_USUARIO")).toLongLong(), 30);
    EXPECT_EQ(novo.value(QStringLiteral("CC_SITUACAO")).toString(), QStringLiteral("I"));
    // Comparing the start only leaves out whatever the stored text carries after the seconds.
    EXPECT_TRUE(novo.value(QStringLiteral("CC_DATA_CADASTRO"))
                    .toString()
                    .startsWith(QLatin1String("2026-12-17 09:30:15")))
        << novo.value(QStringLiteral("CC_DATA_CADASTRO")).toString().toStdString();

    // The new one is inactive: it shows under "Todos", with its picture.
    filho<QComboBox>(janela, "edtPesqSituacao")->setCurrentText(QStringLiteral("Todos"));
    janela.btnSearchClick();
    concluir(&janela);
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("CC_ID"), QStringLiteral("100")));
    // Column 0 holds the picture. The icon's name is read through a role of its own, while the
    // display role stays empty so that no letter is drawn beside the picture.
    const QModelIndex situacao = grade->currentIndex().siblingAtColumn(0);
    EXPECT_EQ(situacao.data(CadastroModel::PapelSituacao).toString(), QStringLiteral("close-circle"));
    EXPECT_FALSE(situacao.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(situacao.data(Qt::DecorationRole).isNull());

    // Moving the clock by a day tells the two saves apart: had the edit kept the old stamp, the
    // row would still say the 17th and not the 18th.
    relogio = relogio.addDays(1);
    filho<QPushButton>(janela, "btnEditar")->click();
    EXPECT_EQ(janela.estado(), TfrmCadCentroCusto::TState::TAlterando);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtID")->text(), QStringLiteral("100"));
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("Centro Alterado"));
    filho<QComboBox>(janela, "edtSituacao")->setCurrentIndex(0);
    filho<QPushButton>(janela, "btnGravar")->click();
    concluir(&janela);
    EXPECT_EQ(janela.ultimoToast().cor, corSucesso);
    // Still antes + 1: the edit changed row 100 and did not insert another one.
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO")), antes + 1);
    novo = banco->linhas(QStringLiteral("SELECT * FROM CENTRO_CUSTO WHERE CC_ID = 100")).value(0);
    EXPECT_EQ(novo.value(QStringLiteral("CC_DESCRICAO")).toString(), QStringLiteral("Centro Alterado"));
    EXPECT_EQ(novo.value(QStringLiteral("CC_SITUACAO")).toString(), QStringLiteral("A"));
    EXPECT_TRUE(novo.value(QStringLiteral("CC_DATA_CADASTRO"))
                    .toString()
                    .startsWith(QLatin1String("2026-12-18 09:30:15")));
}

// Goes through the refusals first, then the change of company, then the rights, all in one window.
// The steps depend on each other: the first refusal needs a list that has not been searched yet.
TEST_F(Cadastros, CostCentreRefusalsRightsAndCompanyChange) {
    iniciar();
    TfrmCadCentroCusto janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    EXPECT_EQ(filho<QLabel>(janela, "lblEmpresa")->text(),
              QStringLiteral("ALFA COMERCIO LTDA\n11.222.333/0001-81 - CURITIBA - PR"));

    // "Editar" before any search.
    filho<QPushButton>(janela, "btnEditar")->click();
    // Toast texts are compared whole, the blank at the end included.
    EXPECT_EQ(janela.ultimoToast().texto, QStringLiteral("Selecione um centro de custo para editar. "));
    EXPECT_EQ(janela.ultimoToast().cor, corErro);
    EXPECT_TRUE(janela.naLista());

    // Both fields blank: only the description is asked for, and nothing is sent.
    const qlonglong antes = banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO"));
    filho<QPushButton>(janela, "btnNovo")->click();
    // Blanks alone count as empty. The description is checked before the code, so the code's own
    // message appears only after the description has been filled in.
    filho<QLineEdit>(janela, "edtCodigo")->setText(QStringLiteral("   "));
    filho<QPushButton>(janela, "btnGravar")->click();
    EXPECT_EQ(janela.ultimoToast().texto, QStringLiteral("Informe uma descrição para o centro de custo! "));
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("ALGUMA"));
    filho<QPushButton>(janela, "btnGravar")->click();
    EXPECT_EQ(janela.ultimoToast().texto, QStringLiteral("Informe um código para o centro de custo! "));
    // No worker was started, so the refusal came from the window itself and there is nothing to
    // wait for.
    EXPECT_EQ(tarefasEmAndamentoDe(&janela), 0);
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO")), antes);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtCodigo")->maxLength(), 20);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDescricao")->maxLength(), 40);
    filho<QPushButton>(janela, "btnVoltar")->click();

    // A company change empties the list; the same company keeps it.
    janela.btnSearchClick();
    concluir(&janela);
    ASSERT_GT(janela.modelo()->rowCount(), 0);
    // ChamaForm() may be called again on an open window. It compares the company with the one
    // before: 1 after 1 keeps the rows, 2 after 1 drops them, so no rows of another company stay
    // in view.
    janela.ChamaForm(funcionario(), nullptr);
    EXPECT_GT(janela.modelo()->rowCount(), 0);
    janela.ChamaForm(funcionario(QStringLiteral("2")), nullptr);
    EXPECT_EQ(janela.modelo()->rowCount(), 0);
    EXPECT_TRUE(janela.naLista());

    // A profile without the edit right.
    const auto perfil = perfil12();
    // Profile 12 gives no edit right on this window. The window is hidden and shown again before
    // the buttons are checked, as happens when it is reopened for another user.
    janela.ChamaForm(restrito(), perfil.get());
    janela.hide();
    janela.show();
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnEditar")->isEnabled());
}

// The server is told to refuse writes to this table. The form must stay open with the typed
// values, so that the user can try again without typing them twice.
TEST_F(Cadastros, CostCentreRefusedWriteShowsTheErrorAndKeepsTheValues) {
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("CENTRO_CUSTO")});
    TfrmCadCentroCusto janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    filho<QPushButton>(janela, "btnNovo")->click();
    filho<QLineEdit>(janela, "edtCodigo")->setText(QStringLiteral("X1"));
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("RECUSADO"));
    filho<QPushButton>(janela, "btnGravar")->click();
    concluir(&janela);
    EXPECT_EQ(janela.ultimoToast().texto, QStringLiteral("OCORREU EU ERRO AO GRAVAR OS DADOS. "));
    EXPECT_EQ(janela.ultimoToast().cor, corErro);
    EXPECT_FALSE(janela.naLista());
    EXPECT_EQ(filho<QLineEdit>(janela, "edtCodigo")->text(), QStringLiteral("X1"));
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDescricao")->text(), QStringLiteral("RECUSADO"));
    // Still disabled, as the window has not left the new record.
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM CENTRO_CUSTO WHERE CC_CODIGO = 'X1'")), 0);
}

// The field takes 40 characters and the row holds 45, a length that only a direct write to the
// database can bring about here.
TEST_F(Cadastros, CostCentreTextLongerThanItsColumnIsRefusedNotCut) {
    iniciar();
    banco->executar(
        QStringLiteral("UPDATE CENTRO_CUSTO SET CC_DESCRICAO = '%1' WHERE CC_ID = 1").arg(QString(45, u'D')));
    TfrmCadCentroCusto janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    janela.btnSearchClick();
    concluir(&janela);
    ASSERT_TRUE(escolher(filho<QTableView>(janela, "GridListaCentroCusto"), janela.modelo(),
                         QStringLiteral("CC_ID"), QStringLiteral("1")));
    filho<QPushButton>(janela, "btnEditar")->click();
    // A QLineEdit cuts a set text to its maximum length. The window has to show all 45 characters,
    // or saving would quietly store a shortened description.
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDescricao")->text().size(), 45);
    filho<QPushButton>(janela, "btnGravar")->click();
    // 45 exceeds 40, so the save is refused with the limit in the message, no worker starts and
    // the row keeps its 45 characters.
    EXPECT_TRUE(janela.ultimoToast().texto.contains(QStringLiteral("no máximo 40")));
    EXPECT_EQ(tarefasEmAndamentoDe(&janela), 0);
    EXPECT_EQ(banco->linhas(QStringLiteral("SELECT CC_DESCRICAO FROM CENTRO_CUSTO WHERE CC_ID = 1"))
                  .value(0)
                  .value(QStringLiteral("CC_DESCRICAO"))
                  .toString(),
              QString(45, u'D'));
}

// ----- profiles -----

struct Direito {
    // Both hold the letter as stored, "S" for granted and "N" for not granted.
    QString acessar, editar;
};
QMap<qlonglong, Direito> direitosDe(const Banco& banco, int perfil) {
    // Keyed by option number, so two rows for one option would count as one. Where the number of
    // rows itself matters, the test asks the database for it.
    QMap<qlonglong, Direito> m;
    for (const QVariantMap& l :
         banco.linhas(QStringLiteral("SELECT * FROM PERFIL_USUARIO_DIREITO WHERE PUD_FK_PERFIL_USUARIO = %1")
                          .arg(perfil)))
        m[l.value(QStringLiteral("PUD_FK_OPCAO_PROGRAMA")).toLongLong()] = {
            l.value(QStringLiteral("PUD_PERMISSAO_ACESSAR")).toString(),
            l.value(QStringLiteral("PUD_PERMISSAO_EDITAR")).toString()};
    return m;
}

// Each frame keeps its option number in the "tag" property of its background widget. Gives null
// when no frame stands for that option.
TFramePerfil* frameDaOpcao(const TfrmPerfil& janela, int opcao) {
    for (TFramePerfil* f : janela.frames())
        if (f->recFundo()->property("tag").toInt() == opcao)
            return f;
    return nullptr;
}

// A new profile must store a row for each of the 11 options, also for those left unticked, and not
// just for the rights granted.
TEST_F(Cadastros, ProfileNewWritesOneRightRowPerOption) {
    iniciar();
    TfrmPerfil janela(ambiente());
    janela.preparar(funcionario(), nullptr);
    janela.show();
    EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isVisible());
    filho<QPushButton>(janela, "btnNovo")->click();
    concluir(&janela);
    ASSERT_EQ(janela.frames().size(), 11);
    // A new profile starts without rights, so the ticks set below are the only ones.
    for (TFramePerfil* f : janela.frames())
        EXPECT_FALSE(f->cbkAcessa()->isChecked() || f->cbkEditar()->isChecked());
    EXPECT_EQ(frameDaOpcao(janela, 4)->lblDescricaoPerfil()->text(), QStringLiteral("Relação Itens"));
    QTest::keyClicks(filho<QLineEdit>(janela, "edtDescricao"), QStringLiteral(" fiscal "));
    // Option 2 gets edit without access and option 3 gets both. This shows that ticking edit does
    // not tick access along with it.
    frameDaOpcao(janela, 2)->cbkEditar()->setChecked(true);
    frameDaOpcao(janela, 3)->cbkAcessa()->setChecked(true);
    frameDaOpcao(janela, 3)->cbkEditar()->setChecked(true);
    filho<QPushButton>(janela, "btnGravar")->click();
    concluir(&janela);

    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    EXPECT_TRUE(janela.naLista());
    const QVariantMap perfil =
        banco->linhas(QStringLiteral("SELECT * FROM PERFIL_USUARIO WHERE PERF_ID = 100")).value(0);
    // Typed as " fiscal ", stored trimmed and in capitals.
    EXPECT_EQ(perfil.value(QStringLiteral("PERF_DESCRICAO")).toString(), QStringLiteral("FISCAL"));
    EXPECT_EQ(perfil.value(QStringLiteral("PERF_FK_EMPRESA")).toLongLong(), 1);
    const auto direitos = direitosDe(*banco, 100);
    ASSERT_EQ(direitos.size(), 11);
    for (auto it = direitos.begin(); it != direitos.end(); ++it) {
        SCOPED_TRACE(it.key());
        // The letters stand for access and edit, in that order: option 2 gives N and S, option 3
        // gives S and S, and the rest N and N.
        const Direito esperado = it.key() == 2   ? Direito{QStringLiteral("N"), QStringLiteral("S")}
                                 : it.key() == 3 ? Direito{QStringLiteral("S"), QStringLiteral("S")}
                                                 : Direito{QStringLiteral("N"), QStringLiteral("N")};
        EXPECT_EQ(it->acessar, esperado.acessar);
        EXPECT_EQ(it->editar, esperado.editar);
    }
}

// Profile 12 starts with rights on options 1 and 4. Saving it must update the rows it has and
// insert the ones it lacks, without doubling any.
TEST_F(Cadastros, ProfileEditUpdatesItsRowsAndAddsTheMissingOnes) {
    iniciar();
    TfrmPerfil janela(ambiente());
    janela.preparar(funcionario(), nullptr);
    janela.show();
    auto* grade = filho<QTableView>(janela, "GridLista");
    filho<QComboBox>(janela, "edtCampoPesquisa")->setCurrentText(QStringLiteral("ID"));
    // A number search with letters in it finds nothing and is no error. The search for 12 comes
    // last on purpose, because the edit below works on the list it leaves.
    for (const auto& [texto, esperados] :
         {std::pair{QStringLiteral("abc"), QStringList{}},
          std::pair{QStringLiteral("12"), QStringList{QStringLiteral("12")}}}) {
        SCOPED_TRACE(texto.toStdString());
        filho<QLineEdit>(janela, "edtPesquisa")->setText(texto);
        janela.btnSearchClick();
        concluir(&janela);
        EXPECT_EQ(coluna(grade, janela.modelo(), QStringLiteral("PERF_ID")), esperados);
    }

    filho<QPushButton>(janela, "btnEditar")->click();
    concluir(&janela);
    ASSERT_EQ(janela.frames().size(), 11);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDescricao")->text(), QStringLiteral("CONSULTA E ITENS"));
    for (TFramePerfil* f : janela.frames()) {
        const int opcao = f->recFundo()->property("tag").toInt();
        SCOPED_TRACE(opcao);
        // Option 1 has access and edit, option 4 has access alone. Options without a stored row
        // must show as unticked.
        EXPECT_EQ(f->cbkAcessa()->isChecked(), opcao == 1 || opcao == 4);
        EXPECT_EQ(f->cbkEditar()->isChecked(), opcao == 1);
    }
    // One change of each kind: option 11 gains the edit right, option 1 loses it.
    frameDaOpcao(janela, 11)->cbkEditar()->setChecked(true);
    frameDaOpcao(janela, 1)->cbkEditar()->setChecked(false);
    filho<QPushButton>(janela, "btnGravar")->click();
    concluir(&janela);

    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    // Counts rows and not options, so a doubled right would show here as more than 11.
    EXPECT_EQ(banco->contar(QStringLiteral(
                  "SELECT COUNT(*) FROM PERFIL_USUARIO_DIREITO WHERE PUD_FK_PERFIL_USUARIO = 12")),
              11);
    const auto direitos = direitosDe(*banco, 12);
    // Access and edit are joined into two letters: "SN" for option 1 means that access stays and
    // edit is gone. An option without a row would give an empty text and fail, so "NN" for option
    // 7 proves that a row was written.
    EXPECT_EQ(direitos[1].acessar + direitos[1].editar, QStringLiteral("SN"));
    EXPECT_EQ(direitos[4].acessar + direitos[4].editar, QStringLiteral("SN"));
    EXPECT_EQ(direitos[11].acessar + direitos[11].editar, QStringLiteral("NS"));
    EXPECT_EQ(direitos[7].acessar + direitos[7].editar, QStringLiteral("NN"));
    // No other profile was touched.
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM PERFIL_USUARIO_DIREITO")), 11);
}

// This window hides the buttons when the right is missing, whereas the cost centre window disables
// them.
TEST_F(Cadastros, ProfileButtonsHiddenWithoutTheEditRight) {
    iniciar();
    const auto perfil = perfil12();
    TfrmPerfil janela(ambiente());
    janela.preparar(restrito(), perfil.get());
    janela.show();
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isVisible());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnEditar")->isVisible());
    // A second window, for the staff user, that has never searched: its list is empty although the
    // edit button is there.
    TfrmPerfil vazia(ambiente());
    vazia.preparar(funcionario(), nullptr);
    vazia.show();
    EXPECT_TRUE(filho<QPushButton>(vazia, "btnEditar")->isVisible());
    // "Editar" on an empty list.
    vazia.btnEditarClick();
    // The whole list is compared, so a second error message would fail the test too.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro),
              QStringList{QStringLiteral("Não há dados para serem editados!")});
    EXPECT_TRUE(vazia.naLista());
}

// Runs the same save under two faults: one right refused, and the profile itself refused.
TEST_F(Cadastros, ProfileFailedWritesAreNamedAndTheOtherRightsWritten) {
    struct Caso {
        const char* nome;
        QStringList falha;
        QString mensagem;
        // How many rights must have been stored in spite of the fault.
        int direitosGravados;
        // The option whose right must be missing, or 0 where no right at all is expected.
        qlonglong opcaoAusente;
    };
    // Write 1 is the profile; writes 2 to 12 are the rights of options 1 to 11.
    const Caso casos[] = {
        {"um direito",
         {QStringLiteral("--refuse-write"), QStringLiteral("5")},
         QStringLiteral("4 - Relação Itens"),
         10,
         4},
        {"o perfil",
         {QStringLiteral("--refuse-table"), QStringLiteral("PERFIL_USUARIO")},
         QStringLiteral("Erro ao gravar o perfil"),
         0,
         0},
    };
    // Refusing write 5 hits option 4, as the profile took write 1: the other 10 of the 11 rights
    // are stored and the message names option 4. Without the profile there is nothing for the
    // rights to belong to, so none are stored.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        iniciar(c.falha);
        // Dialogs of this case alone, so that the count of errors below does not include those of
        // the case before.
        DialogosRoteirizados respostas;
        AmbienteCadastro a = ambiente();
        a.dialogos = &respostas;
        TfrmPerfil janela(a);
        janela.preparar(funcionario(), nullptr);
        janela.show();
        janela.btnNovoClick();
        concluir(&janela);
        filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("COM FALHA"));
        janela.btnGravarClick();
        concluir(&janela);
        const QStringList erros = respostas.mensagens(TipoMensagem::Erro);
        // One message for the whole save, not one for each right.
        ASSERT_EQ(erros.size(), 1);
        EXPECT_TRUE(erros[0].contains(c.mensagem)) << erros[0].toStdString();
        const auto direitos = direitosDe(*banco, 100);
        EXPECT_EQ(direitos.size(), c.direitosGravados);
        EXPECT_FALSE(direitos.contains(c.opcaoAusente));
        // The connection closes first, then the server stops, and then the file is removed, so the
        // next case starts from a newly seeded database where the profile again gets number 100.
        banco.reset();
        servidor.reset();
        QFile::remove(arquivoBanco);
    }
}

// ----- items -----

TEST_F(Cadastros, ItemsOrderByNcmAndSaveAsTyped) {
    // Covers sorting and saving in one window, including an item whose type no longer exists.
    iniciar();
    TfrmRelacaoItens janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    auto* grade = filho<QTableView>(janela, "GridListaItens");
    QAbstractItemModelTester tester(janela.modelo(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    filho<QComboBox>(janela, "edtOrdenar")->setCurrentText(QStringLiteral("NCM"));
    janela.btnSearchClick();
    concluir(&janela);
    const QStringList ncms = coluna(grade, janela.modelo(), QStringLiteral("PROD_NCM"));
    EXPECT_EQ(ncms.size(), 11);
    // The rows must already be in order as shown, so they are compared with a sorted copy of
    // themselves.
    QStringList ordenados = ncms;
    ordenados.sort();
    EXPECT_EQ(ncms, ordenados);

    // A header click sorts by that column.
    grade->sortByColumn(janela.modelo()->coluna(QStringLiteral("PROD_DESCRICAO")), Qt::DescendingOrder);
    // Read through the grid's model, since the click reorders the view.
    EXPECT_EQ(coluna(grade, janela.modelo(), QStringLiteral("PROD_DESCRICAO")).first(),
              QStringLiteral("TUBO 1/2"));

    // Items are picked by number, as the sort above has moved the rows.
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("PROD_ID"), QStringLiteral("1")));
    janela.btnEditarClick();
    concluir(&janela);
    ASSERT_FALSE(janela.naLista());
    EXPECT_EQ(filho<QComboBox>(janela, "edtTipoItem")->currentText(),
              QStringLiteral("MERCADORIA PARA REVENDA"));
    // A blank-only description is refused; nothing is sent.
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("   "));
    // The refusal comes before any worker starts, so the message can be checked without waiting.
    janela.btnGravarClick();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro),
              QStringList{QStringLiteral("Erro. Informe a descrição do item.")});
    // Blanks around the code and the description are stored as typed here, unlike in the cost
    // centre window. They may only not be the whole description.
    filho<QLineEdit>(janela, "edtCodItem")->setText(QStringLiteral("  P001-A"));
    filho<QLineEdit>(janela, "edtDescricao")->setText(QStringLiteral("  PARAFUSO "));
    filho<QComboBox>(janela, "edtTipoItem")->setCurrentText(QStringLiteral("MATERIAL DE USO E CONSUMO"));
    janela.btnGravarClick();
    concluir(&janela);
    EXPECT_TRUE(janela.naLista());
    const QVariantMap item =
        banco->linhas(QStringLiteral("SELECT * FROM PRODUTOS WHERE PROD_ID = 1")).value(0);
    EXPECT_EQ(item.value(QStringLiteral("PROD_CODIGO")).toString(), QStringLiteral("  P001-A"));
    EXPECT_EQ(item.value(QStringLiteral("PROD_DESCRICAO")).toString(), QStringLiteral("  PARAFUSO "));
    // The chosen text is stored as the number of its type, here 2.
    EXPECT_EQ(item.value(QStringLiteral("PROD_FK_TIPO_ITEM")).toLongLong(), 2);
    EXPECT_EQ(item.value(QStringLiteral("PROD_INTEGRADO")).toString(), QStringLiteral("N"));

    // The item whose type was deleted shows none and keeps it.
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("PROD_ID"), QStringLiteral("3")));
    janela.btnEditarClick();
    concluir(&janela);
    // Product 3 points to type 9, which is not in the list, so the box has no selection (-1).
    // Saving another field must leave the 9 in place and not overwrite it with an empty or zero
    // type.
    EXPECT_EQ(filho<QComboBox>(janela, "edtTipoItem")->currentIndex(), -1);
    filho<QLineEdit>(janela, "edtNCM")->setText(QStringLiteral("40151000"));
    janela.btnGravarClick();
    concluir(&janela);
    const QVariantMap luva =
        banco->linhas(QStringLiteral("SELECT * FROM PRODUTOS WHERE PROD_ID = 3")).value(0);
    EXPECT_EQ(luva.value(QStringLiteral("PROD_FK_TIPO_ITEM")).toLongLong(), 9);
    EXPECT_EQ(luva.value(QStringLiteral("PROD_NCM")).toString(), QStringLiteral("40151000"));
    // Still the one error from the blank description: neither save added another.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), 1);
}

// The item goes away between opening the form and saving it. The save must report an error, keep
// the form open and not bring the row back.
TEST_F(Cadastros, ItemDeletedOnTheServerGivesTheSaveError) {
    iniciar();
    TfrmRelacaoItens janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    janela.btnSearchClick();
    concluir(&janela);
    ASSERT_TRUE(escolher(filho<QTableView>(janela, "GridListaItens"), janela.modelo(),
                         QStringLiteral("PROD_ID"), QStringLiteral("2")));
    janela.btnEditarClick();
    concluir(&janela);
    // Deleted straight in the database, after the form has loaded its values.
    banco->executar(QStringLiteral("DELETE FROM PRODUTOS WHERE PROD_ID = 2"));
    janela.btnGravarClick();
    concluir(&janela);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro),
              QStringList{QStringLiteral("Ocorreu um erro ao gravar os dados do produto. ")});
    EXPECT_FALSE(janela.naLista());
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTOS WHERE PROD_ID = 2")), 0);
}

// Tries the removal three times: while viewing, while editing, and on a relation to supplier 0.
// Just the second may delete, and a single row.
TEST_F(Cadastros, ItemRelationRemovalDeletesExactlyOneRow) {
    iniciar();
    TfrmRelacaoItens janela(ambiente());
    janela.ChamaForm(funcionario(), nullptr);
    auto* grade = filho<QTableView>(janela, "GridListaItens");
    auto* fornecedores = filho<QTableView>(janela, "gridFornecedores");
    janela.btnSearchClick();
    concluir(&janela);
    // The base for the three attempts; after the second it stays at antes - 1.
    const qlonglong antes = banco->contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC"));

    // Viewing: the suppliers group is disabled and the removal does nothing.
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("PROD_ID"), QStringLiteral("1")));
    janela.btnVisualizarClick();
    concluir(&janela);
    EXPECT_EQ(janela.estado(), TfrmRelacaoItens::TState::TVisualizando);
    EXPECT_FALSE(filho<QGroupBox>(janela, "grpFornecedores")->isEnabled());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnGravar")->isVisible());
    ASSERT_EQ(janela.modeloFornecedores()->rowCount(), 2);
    ASSERT_TRUE(escolher(fornecedores, janela.modeloFornecedores(), QStringLiteral("FORNEC_ID"),
                         QStringLiteral("2")));
    // The action is triggered directly, so the disabled group alone would not hold it back: the
    // removal itself has to depend on the state of the window.
    janela.acDeleteRelacaoFornecedor()->trigger();
    concluir(&janela);
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC")), antes);
    janela.btnVoltarClick();

    // Editing: the relation to supplier 2 goes, and only it.
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("PROD_ID"), QStringLiteral("1")));
    // The same product and supplier as before, now in edit mode, so the mode is what makes the
    // difference.
    janela.btnEditarClick();
    concluir(&janela);
    EXPECT_TRUE(filho<QGroupBox>(janela, "grpFornecedores")->isEnabled());
    ASSERT_TRUE(escolher(fornecedores, janela.modeloFornecedores(), QStringLiteral("FORNEC_ID"),
                         QStringLiteral("2")));
    janela.acDeleteRelacaoFornecedor()->trigger();
    concluir(&janela);
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    // One row fewer, and it is relation 2; the grid then shows supplier 1 alone without a new
    // search.
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC")), antes - 1);
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC WHERE RELPF_ID = 2")),
              0);
    EXPECT_EQ(coluna(fornecedores, janela.modeloFornecedores(), QStringLiteral("FORNEC_ID")),
              QStringList{QStringLiteral("1")});
    janela.btnVoltarClick();

    // A relation to supplier 0 is never removed.
    ASSERT_TRUE(escolher(grade, janela.modelo(), QStringLiteral("PROD_ID"), QStringLiteral("2")));
    janela.btnEditarClick();
    concluir(&janela);
    ASSERT_TRUE(escolher(fornecedores, janela.modeloFornecedores(), QStringLiteral("FORNEC_ID"),
                         QStringLiteral("0")));
    // The refusal is silent: the count does not move and no dialog opens.
    janela.acDeleteRelacaoFornecedor()->trigger();
    concluir(&janela);
    EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC")), antes - 1);
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
}

// Checks the refusal first and the import second, so the table is known to be empty before the one
// row is stored.
TEST_F(Cadastros, SpreadsheetIsStoredByteForByteAndNeedsTheRight) {
    iniciar();
    // Fifteen bytes that a text conversion would damage: zeros, 0xFF and a CR LF pair. The
    // explicit lengths keep the fixed parts exact, without relying on a terminating zero.
    QByteArray bytes("PK\x03\x04", 4);
    bytes += QByteArray(3, '\0') + QByteArray(3, '\xFF') + QByteArray("fim\r\n", 5);
    const QString arquivo = pasta.file(QStringLiteral("itens.xlsx"));
    {
        // The inner block closes the file, so its bytes are on disk before a window reads it.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Without the right: the button is off and the action refuses before any dialog.
    {
        const auto perfil = perfil12();
        TfrmRelacaoItens janela(ambiente());
        janela.ChamaForm(restrito(), perfil.get());
        EXPECT_FALSE(filho<QPushButton>(janela, "btnImportarPlanilha")->isEnabled());
        EXPECT_FALSE(filho<QPushButton>(janela, "btnEditar")->isEnabled());
        EXPECT_TRUE(filho<QPushButton>(janela, "btnVisualizar")->isEnabled());
        // Called directly, past the disabled button, to show that the action checks the right for
        // itself.
        janela.btnImportarPlanilhaClick();
        concluir(&janela);
        // One dialog, the error. The file dialog never opened, as it would have been a second
        // call.
        EXPECT_EQ(dialogos.chamadas().size(), 1);
        EXPECT_EQ(dialogos.chamadas().value(0).tipoMensagem, TipoMensagem::Erro);
        EXPECT_EQ(banco->contar(QStringLiteral("SELECT COUNT(*) FROM IMPORTACAO_PLANILHA_ITEM")), 0);
    }

    // Separate dialogs, so that the earlier refusal is not counted. The file choice is queued
    // before the import asks for it.
    DialogosRoteirizados respostas;
    respostas.responderArquivo(arquivo);
    AmbienteCadastro a = ambiente();
    a.dialogos = &respostas;
    TfrmRelacaoItens janela(a);
    janela.ChamaForm(funcionario(), nullptr);
    EXPECT_TRUE(filho<QPushButton>(janela, "btnImportarPlanilha")->isEnabled());
    janela.btnImportarPlanilhaClick();
    concluir(&janela);
    const auto chamadas = respostas.chamadas();
    // The order is fixed: a warning, the choice of the file with its filter in extra, then the
    // news of success.
    ASSERT_EQ(chamadas.size(), 3);
    EXPECT_EQ(chamadas[0].tipoMensagem, TipoMensagem::Aviso);
    EXPECT_EQ(chamadas[1].extra, QStringLiteral("Arquivo Excel (*.xls *.xlsx)"));
    EXPECT_EQ(chamadas[2].tipoMensagem, TipoMensagem::Informacao);
    const QVariantMap linha =
        banco->linhas(QStringLiteral("SELECT * FROM IMPORTACAO_PLANILHA_ITEM")).value(0);
    EXPECT_EQ(linha.value(QStringLiteral("IMPI_ARQ_BINARIO")).toByteArray(), bytes);
    EXPECT_EQ(linha.value(QStringLiteral("IMPI_FK_EMPRESA")).toLongLong(), 1);
    // This column is spelled IPMI_ where its neighbours have IMPI_; a lookup under their spelling
    // would give an empty value.
    EXPECT_EQ(linha.value(QStringLiteral("IPMI_SIT_PROCESSAMENTO")).toString(), QStringLiteral("N"));
    EXPECT_EQ(linha.value(QStringLiteral("IMPI_ID")).toLongLong(), 1);
}

// ----- the search texts of all three lists -----

TEST_F(Cadastros, HostileSearchTextsAreLiterals) {
    // A search text must be matched as it stands, whatever it would mean inside a query or an
    // address. The texts are tried in all three windows.
    iniciar();
    // A quote could end an SQL string, % and _ are wildcards of LIKE, and / and # have a meaning
    // of their own in addresses. Taken as a wildcard, the _ in "a_b" would match any character in
    // its place.
    const QString textos[] = {QStringLiteral("' OR 1=1 --"), QStringLiteral("50%"), QStringLiteral("a_b"),
                              QStringLiteral("/"),           QStringLiteral("#"),   QStringLiteral("]")};
    TfrmCadCentroCusto centros(ambiente());
    centros.ChamaForm(funcionario(), nullptr);
    filho<QComboBox>(centros, "edtCampoPesquisa")->setCurrentText(QStringLiteral("Descrição"));
    // With the default filter the search would look at active cost centres alone.
    filho<QComboBox>(centros, "edtPesqSituacao")->setCurrentText(QStringLiteral("Todos"));
    TfrmPerfil perfis(ambiente());
    perfis.preparar(funcionario(), nullptr);
    TfrmRelacaoItens itens(ambiente());
    itens.ChamaForm(funcionario(), nullptr);
    filho<QComboBox>(itens, "edtCampoPesquisa")->setCurrentText(QStringLiteral("Descrição"));

    // Lets one loop drive three unrelated window classes. The functions hold references to the
    // windows, so the windows are declared before the table and outlive it.
    struct Lista {
        const char* nome;
        QWidget* janela;
        std::function<void()> pesquisar;
        const CadastroModel* modelo;
        QString campo;
    };
    const Lista listas[] = {
        {"centros de custo", &centros, [&] { centros.btnSearchClick(); }, centros.modelo(),
         QStringLiteral("CC_DESCRICAO")},
        {"perfis", &perfis, [&] { perfis.btnSearchClick(); }, perfis.modelo(),
         QStringLiteral("PERF_DESCRICAO")},
        {"itens", &itens, [&] { itens.btnSearchClick(); }, itens.modelo(), QStringLiteral("PROD_DESCRICAO")},
    };
    for (const Lista& l : listas)
        for (const QString& texto : textos) {
            SCOPED_TRACE(std::string(l.nome) + ": " + texto.toStdString());
            filho<QLineEdit>(*l.janela, "edtPesquisa")->setText(texto);
            l.pesquisar();
            concluir(l.janela);
            const QStringList achados = coluna(
                filho<QTableView>(*l.janela,
                                  l.nome == std::string("centros de custo")
                                      ? "GridListaCentroCusto"
                                      : (l.nome == std::string("perfis") ? "GridLista" : "GridListaItens")),
                l.modelo, l.campo);
            // Exactly one row holds each text. None would mean that the text was lost or changed
            // on the way, and several that part of it worked as a wildcard or a condition.
            ASSERT_EQ(achados.size(), 1) << achados.join(u'|').toStdString();
            EXPECT_TRUE(achados[0].contains(texto));
        }
}

// ----- the tiles of the main window -----

TEST_F(Cadastros, TilesOpenTheirWindowsKeepingCostCentresAndItems) {
    // Does not call iniciar(): this test has a demo server of its own, and the fixture's servidor
    // and banco stay null.
    AppServerProcess demo({QStringLiteral("--demo")});
    // The login window and the main window below are given the same key.
    const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave, demo.config()});
    login.show();
    login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(QStringLiteral("suporte@tarvelin.demo"));
    login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
    login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    ASSERT_TRUE(esperarAte([&] { return login.result() == QDialog::Accepted; }));

    LancadorSistema lancador;
    TfrmPrincipal::Ambiente ambiente;
    ambiente.dialogos = &dialogos;
    ambiente.lancador = &lancador;
    ambiente.pastaInstalacao = pasta.path();
    ambiente.chaveCifra = chave;
    // The main window reads the fixture's clock too.
    ambiente.agora = [this] { return relogio; };
    ambiente.servidor = demo.config();
    ambiente.pastaPrograma = pasta.path();
    TfrmPrincipal principal(std::move(ambiente));
    principal.aposLogin(login.tomarDadosLogados());
    // Activation runs in the background. It has to end once after the login and again after
    // company 1 is picked, before a tile is clicked.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));

    principal.clicarBloco(TfrmPrincipal::Bloco::CentroCusto);
    auto* centros = principal.findChild<TfrmCadCentroCusto*>();
    ASSERT_NE(centros, nullptr);
    EXPECT_TRUE(centros->isVisible());
    // Closing hides this window without deleting it, so the pointer stays good and the second
    // click must show the same object again.
    centros->close();
    principal.clicarBloco(TfrmPrincipal::Bloco::CentroCusto);
    EXPECT_EQ(principal.findChildren<TfrmCadCentroCusto*>().size(), 1) << "kept and shown again";
    EXPECT_TRUE(centros->isVisible());

    principal.clicarBloco(TfrmPrincipal::Bloco::RelacaoItens);
    auto* itens = principal.findChild<TfrmRelacaoItens*>();
    ASSERT_NE(itens, nullptr);
    EXPECT_TRUE(itens->isVisible());

    // The profile window is modal and gone once closed.
    bool viuPerfil = false;
    // The profile tile does not return until its window is closed. The timer is therefore set
    // beforehand and fires inside the modal loop, where it notes what it saw and closes the
    // window; if there is none, viuPerfil stays false.
    QTimer::singleShot(0, &principal, [&] {
        auto* perfil = principal.findChild<TfrmPerfil*>();
        viuPerfil = perfil && perfil->isModal() && perfil->isVisible();
        if (perfil)
            perfil->close();
    });
    principal.clicarBloco(TfrmPrincipal::Bloco::Perfil);
    EXPECT_TRUE(viuPerfil);
    // Unlike the two kept windows, this one is deleted after closing, so the next click starts
    // with a new one.
    EXPECT_EQ(principal.findChild<TfrmPerfil*>(), nullptr);
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();

    // A change of user closes the kept windows: nothing of the previous session stays on screen.
    QTimer fecharLogin;
    // Text1Click() opens a modal login and waits for it. The timer fires every 10 ms and rejects
    // whatever dialog is modal at that moment, so it does not matter when the login appears;
    // without it the test would hang.
    QObject::connect(&fecharLogin, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    fecharLogin.start(10);
    principal.Text1Click();
    // Looked up anew, because the pointers taken earlier may no longer be valid after the change
    // of user.
    EXPECT_EQ(principal.findChild<TfrmCadCentroCusto*>(), nullptr);
    EXPECT_EQ(principal.findChild<TfrmRelacaoItens*>(), nullptr);
}

// A list the server could not read is never shown as an empty one: each window says why, by its
// usual road (the cost centres by toast, the others by message), and the cause reaches the log.
TEST_F(Cadastros, FailedListReadIsShownAndLogged) {
    struct Caso {
        const char* nome;
        QString tabela; // the read that fails
        // Opens the window, runs the read and answers the message it showed.
        std::function<QString(AmbienteCadastro, TDadosBasico, DialogosRoteirizados&)> ler;
    };
    // Joins the error messages into one text, which is empty when the window showed none.
    const auto erroMostrado = [](DialogosRoteirizados& d) {
        return d.mensagens(TipoMensagem::Erro).join(u'|');
    };
    const Caso casos[] = {
        {"cost centres", QStringLiteral("CENTRO_CUSTO"),
         [](AmbienteCadastro a, TDadosBasico dados, DialogosRoteirizados&) {
             TfrmCadCentroCusto janela(std::move(a));
             // The window lives inside the function and is gone when it returns; its message goes
             // back as a copy.
             janela.ChamaForm(dados, nullptr);
             janela.btnSearchClick();
             concluir(&janela);
             EXPECT_EQ(janela.ultimoToast().cor, corErro);
             return janela.ultimoToast().texto;
         }},
        {"profiles", QStringLiteral("PERFIL_USUARIO P"),
         [erroMostrado](AmbienteCadastro a, TDadosBasico dados, DialogosRoteirizados& d) {
             TfrmPerfil janela(std::move(a));
             janela.preparar(dados, nullptr);
             janela.btnSearchClick();
             concluir(&janela);
             return erroMostrado(d);
         }},
        // The rights of a new profile: options that could not be read must not show as none.
        {"profile options", QStringLiteral("OPCAO_PROGRAMA"),
         [erroMostrado](AmbienteCadastro a, TDadosBasico dados, DialogosRoteirizados& d) {
             TfrmPerfil janela(std::move(a));
             janela.preparar(dados, nullptr);
             janela.show();
             filho<QPushButton>(janela, "btnNovo")->click();
             concluir(&janela);
             // No frames may be built, as a form without options would look like a profile that
             // has none to grant.
             EXPECT_TRUE(janela.frames().isEmpty());
             return erroMostrado(d);
         }},
        {"items", QStringLiteral("PRODUTOS"),
         [erroMostrado](AmbienteCadastro a, TDadosBasico dados, DialogosRoteirizados& d) {
             TfrmRelacaoItens janela(std::move(a));
             janela.ChamaForm(dados, nullptr);
             janela.btnSearchClick();
             concluir(&janela);
             return erroMostrado(d);
         }},
    };
    // Each case gets its own server, dialogs and log, so that nothing from the case before can
    // satisfy its checks.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A fresh database per case: the seed is run once per file.
        banco.reset();
        servidor.reset();
        // In the first round iniciar() has not run yet, so there is no file name and nothing to
        // remove.
        if (!arquivoBanco.isEmpty())
            QFile::remove(arquivoBanco);
        iniciar({QStringLiteral("--fail-get"), caso.tabela});
        DialogosRoteirizados d;
        // An in-memory log, handed over with the server's settings, so that the test can read what
        // the failed request left there.
        auto registro = std::make_shared<RegistroMemoria>();
        const QString mostrado =
            caso.ler({&d, servidor->config(registro), [this] { return relogio; }}, funcionario(), d);
        EXPECT_TRUE(mostrado.startsWith(QLatin1String("Erro. "))) << mostrado.toStdString();
        // "Erro. " is 6 characters long, so anything longer has a cause after the prefix.
        EXPECT_GT(mostrado.size(), 6) << "the cause is shown";
        EXPECT_TRUE(registro->tudo().contains(QLatin1String("ERRO"), Qt::CaseInsensitive))
            << registro->tudo().toStdString();
    }
}

// Pictures of the windows with their lists, for a person to look at: written only when asked for.
TEST_F(Cadastros, Capturas) {
    // The variable names the folder for the pictures. Without it the test counts as skipped, not
    // as passed.
    const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS");
    if (destino.isEmpty())
        GTEST_SKIP() << "TARVELIN_CAPTURAS não definido";
    iniciar();
    TfrmCadCentroCusto centros(ambiente());
    centros.ChamaForm(funcionario(), nullptr);
    filho<QComboBox>(centros, "edtPesqSituacao")->setCurrentText(QStringLiteral("Todos"));
    centros.btnSearchClick();
    concluir(&centros);
    // save() gives false when it cannot write, for instance because the folder does not exist, and
    // that fails the test.
    EXPECT_TRUE(centros.grab().save(destino + QStringLiteral("/centros.png")));
    TfrmPerfil perfis(ambiente());
    perfis.preparar(funcionario(), nullptr);
    perfis.show();
    perfis.btnSearchClick();
    concluir(&perfis);
    EXPECT_TRUE(perfis.grab().save(destino + QStringLiteral("/perfis.png")));
    // The profile must be current before the edit, or the picture would show an error in place of
    // its rights.
    ASSERT_TRUE(escolher(filho<QTableView>(perfis, "GridLista"), perfis.modelo(), QStringLiteral("PERF_ID"),
                         QStringLiteral("12")));
    perfis.btnEditarClick();
    concluir(&perfis);
    EXPECT_TRUE(perfis.grab().save(destino + QStringLiteral("/perfil-direitos.png")));
    TfrmRelacaoItens itens(ambiente());
    itens.ChamaForm(funcionario(), nullptr);
    itens.btnSearchClick();
    concluir(&itens);
    EXPECT_TRUE(itens.grab().save(destino + QStringLiteral("/itens.png")));
    // Likewise for the item form, which opens on the current row of the list.
    ASSERT_TRUE(escolher(filho<QTableView>(itens, "GridListaItens"), itens.modelo(),
                         QStringLiteral("PROD_ID"), QStringLiteral("1")));
    itens.btnEditarClick();
    concluir(&itens);
    EXPECT_TRUE(itens.grab().save(destino + QStringLiteral("/item-dados.png")));
}

} // namespace
