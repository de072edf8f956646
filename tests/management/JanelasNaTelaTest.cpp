/*
 * Runs one test that signs in to a demo server once, then walks a table of named cases. Each
 * case's opener returns the widget to measure, and `problemas` turns its geometry into a list of
 * messages that has to be empty. The openers reach the windows through a shared `Contexto`, which
 * carries the signed-in main window and the list that owns the windows the test builds itself. At
 * the end of a measured case the other windows are closed and destroyed, because `peloBloco` takes
 * any visible window besides the main one as the one it has just opened.
 */
#include "AbaItens.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "ItensModel.h"
#include "Lancador.h"
#include "PopDownload.h"
#include "PopupCentroCusto.h"
#include "PopupCfop.h"
#include "PopupItem.h"
#include "PopupProdutos.h"
#include "PopupTipoItem.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uCadUsuario.h"
#include "uConfigSistema.h"
#include "uConsultaDFe.h"
#include "uControleEstoque.h"
#include "uEdocumentos.h"
#include "uGerenciarDFe.h"
#include "uLogin.h"
#include "uPerfil.h"
#include "uPrincipal.h"
#include "uSeletorCertificado.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>

#include <cstdio>
#include <functional>
#include <memory>

// Every window and pop-up of the program on the smallest screen it is used on (this program's
// screen is 1366×768): whole, with every control inside it, and grids that show their headers and
// dates whole.

namespace {

// What a window manager's title bar and a desktop panel take from the screen's height.
constexpr int barraDeTitulo = 40;

// Whether `w` can be seen whole inside `janela`: each parent holds it, except where a scroll area
// lets the user bring it into view.
bool alcancavel(const QWidget* w, const QWidget* janela) {
    // `r` is kept in the coordinates of the widget reached so far and moves up one parent per
    // turn. A button 100 wide at x 1300 in a parent 1366 wide ends past the parent's right edge,
    // so the answer is false.
    QRect r = w->rect();
    const QWidget* filho = w;
    while (filho != janela) {
        const QWidget* pai = filho->parentWidget();
        // The top was reached without meeting `janela`, so `w` is not inside it at all.
        if (!pai)
            return false;
        // `pos()` is relative to the parent, so this turns the rectangle into the parent's
        // coordinates before the containment test.
        r.translate(filho->pos());
        // A scroll area's content sits inside a viewport widget, so the area itself is the
        // grandparent. `qobject_cast` accepts null, which covers a parent that has no parent of
        // its own.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(pai->parentWidget());
        if (area && area->viewport() == pai && qobject_cast<const QScrollArea*>(area)) {
            // From here on the viewport stands in for the control: being scrolled out is fine, but
            // the viewport must itself fit in everything above it. Other scrolling views, such as
            // grids, get no such allowance, since only `QScrollArea` passes the cast.
            r = pai->rect(); // scrolled into view on demand
        } else if (!pai->rect().contains(r)) {
            return false;
        }
        filho = pai;
    }
    return true;
}

// A part of another control (a spin box's line edit, a view's header or corner button).
bool parteDeOutro(const QWidget* w, const QWidget* janela) {
    // Stops before `janela`, so the window's own type never makes its children count as parts.
    for (const QWidget* p = w->parentWidget(); p && p != janela; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

QString nomeDe(const QWidget* w) {
    // Both names go into a single `arg` call, so a percent sign in an object name is not taken for
    // a placeholder.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Anchored only at the start, so a date followed by a time matches too.
const QRegularExpression pareceData(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}"));

// What does not fit: the window's size, controls out of its rect, headers and dates cut.
QStringList problemas(const QWidget* janela) {
    // An empty list means that the window fits. `janela` has to be a top-level window, because
    // children are kept only if their `window()` is `janela`.
    QStringList out;
    const QRect tela = janela->screen()->availableGeometry();
    const QSize moldura = janela->frameGeometry().size();
    // Takes the larger of the layout's minimum and the explicitly set one, for width and height
    // separately. A widget without a layout may give an invalid hint of -1, and the explicit
    // minimum then wins.
    const QSize minimo = janela->minimumSizeHint().expandedTo(janela->minimumSize());
    // A maximized window already has the screen's size, so adding the title bar would fail it
    // every time: 768 + 40 = 808 > 768. Its minimum is judged instead: 700 + 40 = 740 fits. A
    // window that is not maximized is judged by its actual size, so 728 high passes and 729 does
    // not.
    const QSize ocupa = janela->isMaximized() ? minimo : janela->size();
    if (moldura.width() > tela.width() || moldura.height() > tela.height() ||
        ocupa.height() + barraDeTitulo > tela.height() || ocupa.width() > tela.width())
        out << QStringLiteral("janela %1x%2 (mínimo %3x%4) maior que a tela %5x%6")
                   .arg(janela->width())
                   .arg(janela->height())
                   .arg(minimo.width())
                   .arg(minimo.height())
                   .arg(tela.width())
                   .arg(tela.height());
    // The search goes through all levels of descendants, so controls nested in tabs and panels are
    // covered as long as they are visible now. What sits on a hidden page needs a case that shows
    // it.
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        // A child with another `window()` is a window of its own, and its position says nothing
        // about fitting in this one.
        if (!w->isVisible() || w->window() != janela || parteDeOutro(w, janela))
            continue;
        // Only widgets the user operates are tested for reach; labels and plain containers are not
        // reported.
        const bool controle = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                              qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                              qobject_cast<const QAbstractItemView*>(w);
        if (controle && !alcancavel(w, janela))
            out << QStringLiteral("%1 fora da janela em %2,%3 %4x%5")
                       .arg(nomeDe(w))
                       .arg(w->mapTo(janela, QPoint()).x())
                       .arg(w->mapTo(janela, QPoint()).y())
                       .arg(w->width())
                       .arg(w->height());
        const auto* grade = qobject_cast<const QTableView*>(w);
        // The grid checks below read the model, and a view may have none set.
        if (!grade || !grade->model())
            continue;
        const QHeaderView* cabecalho = grade->horizontalHeader();
        for (int c = 0; c < grade->model()->columnCount(); ++c) {
            // A column hidden or shrunk to nothing shows no text that could be cut.
            if (grade->isColumnHidden(c) || cabecalho->sectionSize(c) == 0)
                continue;
            const QString titulo = grade->model()->headerData(c, Qt::Horizontal).toString();
            // The size hint is the width the header needs for its own text and margins, so a
            // narrower section cuts the title. With the header hidden there is no title to cut,
            // but the dates below are still measured.
            if (!cabecalho->isHidden() && cabecalho->sectionSize(c) < cabecalho->sectionSizeHint(c))
                out << QStringLiteral("%1: cabeçalho \"%2\" cortado (%3 < %4)")
                           .arg(nomeDe(grade), titulo)
                           .arg(cabecalho->sectionSize(c))
                           .arg(cabecalho->sectionSizeHint(c));
            // Looking at 50 rows at most keeps large grids quick; a date that first appears
            // further down is not measured.
            const int linhas = std::min(grade->model()->rowCount(), 50);
            for (int r = 0; r < linhas; ++r) {
                const QString texto = grade->model()->index(r, c).data().toString();
                if (!pareceData.match(texto).hasMatch())
                    continue;
                // The text's width in the grid's font plus 6 pixels of margin. A date 60 pixels
                // wide needs 66, so a column of 65 is reported.
                const int precisa = grade->fontMetrics().horizontalAdvance(texto) + 6;
                if (grade->columnWidth(c) < precisa)
                    out << QStringLiteral("%1: data \"%2\" cortada em \"%3\" (%4 < %5)")
                               .arg(nomeDe(grade), texto, titulo)
                               .arg(grade->columnWidth(c))
                               .arg(precisa);
                // One date stands for its column, whether it fitted or not, so a narrow column
                // gives one message instead of one per row.
                break;
            }
        }
    }
    return out;
}

// The sign-in happens once, before the loop over the cases, so the windows are opened within this
// user's session.
const QString usuario = QStringLiteral("usuario@alfa.demo");

// The demo's data and session, once for every window.
class JanelasNaTela : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // `TARVELIN_DEMO_DIR` has to be defined by the build as a string literal, since
        // `QStringLiteral` takes nothing else.
        const QString demo = QStringLiteral(TARVELIN_DEMO_DIR);
        servidor = new AppServerProcess(
            {QStringLiteral("--demo"), QStringLiteral("--seed"), demo + QStringLiteral("/demo-painel.sql"),
             QStringLiteral("--seed"), demo + QStringLiteral("/demo-gerenciar.sql"), QStringLiteral("--seed"),
             demo + QStringLiteral("/demo-emitidos.sql")});
    }
    static void TearDownTestSuite() { delete servidor; }
    // gtest calls this before it destroys the fixture, so `pasta`, `dialogos` and the server still
    // exist while `aguardarTarefas` runs.
    void TearDown() override { aguardarTarefas(); }

    QString chave() const {
        // Login and main window both get their key through here, from the same settings file in
        // the temporary folder, so the two environments agree.
        return InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    }
    TfrmLogin::Ambiente ambienteLogin() {
        // Hands out a pointer to the fixture's `dialogos`, so a login window must not outlive the
        // test.
        return {&dialogos, pasta.path(), QStringLiteral("estacao1"), chave(), servidor->config()};
    }
    TfrmPrincipal::Ambiente ambienteJanela() {
        TfrmPrincipal::Ambiente a =
            ambientePrincipal(dialogos, lancador, pasta.path(), chave(), servidor->config());
        // Replaces whatever clock the helper put in with the current time, as the other
        // environments built here do.
        a.agora = [] { return QDateTime::currentDateTime(); };
        return a;
    }

    static inline AppServerProcess* servidor = nullptr;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
};

// The windows shown now besides the main one and those already open.
QWidget* novaJanela(const QWidget* principal, const QList<QWidget*>& antes) {
    // If several windows qualify, the last one in Qt's list is returned; null means that none is
    // showing yet, which lets callers poll.
    QWidget* achada = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != principal && w->isVisible() && !antes.contains(w))
            achada = w;
    return achada;
}

// Built anew for each case. It borrows the main window, the dialogs and the owning list, so
// openers must not keep it after they return.
struct Contexto {
    TfrmPrincipal& principal;
    IDialogos& dialogos;
    TRestServerConfig servidor;
    std::vector<std::unique_ptr<QWidget>>& proprias;
};

// Opens the tile's window through the main window and hands it over once shown.
QWidget* peloBloco(Contexto& c, Bloco bloco) {
    const QList<QWidget*> antes = QApplication::topLevelWidgets();
    c.principal.clicarBloco(bloco);
    QWidget* janela = nullptr;
    // The list of earlier windows passed here is empty, so nothing but the main window may be
    // visible when a tile is clicked. A timeout records a failure without stopping, and the null
    // result makes the test report the case as not opened.
    EXPECT_TRUE(esperarAte([&] { return (janela = novaJanela(&c.principal, {})) != nullptr; }));
    return janela;
}

// The modal windows are shown without waiting, as their own tests do.
TfrmGerenciarDFe* gerenciarComNotas(Contexto& c) {
    AmbienteGerenciar a;
    a.dialogos = &c.dialogos;
    a.servidor = c.servidor;
    a.agora = [] { return QDateTime::currentDateTime(); };
    a.principal = &c.principal;
    auto dono = std::make_unique<TfrmGerenciarDFe>(a);
    TfrmGerenciarDFe* janela = dono.get();
    janela->preparar(*c.principal.DadosBasicosPrincipal(), c.principal.PerfilUsuarioAtivo());
    janela->show();
    // The list now owns the window, and the raw pointer returned stays valid only until `proprias`
    // is cleared at the end of the case.
    c.proprias.push_back(std::move(dono));
    janela->btnPesquisaNFeClick();
    concluir(janela);
    return janela;
}

AbaItens* itensDaPrimeira(Contexto& c) {
    TfrmGerenciarDFe* janela = gerenciarComNotas(c);
    // With no notes found there is nothing to open items from. Callers pass the null on, so the
    // case is reported as not opened.
    if (!janela || janela->gradeNFe()->model()->rowCount() == 0)
        return nullptr;
    // The first note is made current before the click, and the first item gets the same treatment
    // below, so later steps in a case have a current row to work on.
    janela->gradeNFe()->setCurrentIndex(janela->gradeNFe()->model()->index(0, 3));
    janela->btnItensNFClick();
    concluir(janela->abaItens());
    if (janela->abaItens()->modelo()->rowCount() > 0)
        janela->abaItens()->grade()->setCurrentIndex(janela->abaItens()->modelo()->index(0, 3));
    concluir(janela->abaItens());
    return janela->abaItens();
}

TfrmControleEstoque* estoque(Contexto& c) {
    // Ownership works as in `gerenciarComNotas`, but nothing is waited for here; a case that goes
    // on to use the list must call `concluir` first.
    auto dono = std::make_unique<TfrmControleEstoque>(AmbienteEstoque{&c.dialogos, c.servidor});
    TfrmControleEstoque* janela = dono.get();
    janela->preparar(*c.principal.DadosBasicosPrincipal(), c.principal.PerfilUsuarioAtivo());
    janela->show();
    c.proprias.push_back(std::move(dono));
    return janela;
}

// `nome` appears in failure messages and in the capture's file name, so it should be unique and
// valid in a path. `abrir` returns the widget to measure, or null if it did not open.
struct Caso {
    const char* nome;
    std::function<QWidget*(Contexto&)> abrir;
};

// Any preparation must be done before this call, because it shows the window at once. The raw
// pointer is taken before the move, which leaves `janela` empty.
template <typename T>
QWidget* guardar(Contexto& c, std::unique_ptr<T> janela) {
    janela->show();
    QWidget* w = janela.get();
    c.proprias.push_back(std::move(janela));
    return w;
}

} // namespace

TEST_F(JanelasNaTela, EveryWindowAndPopupFitsALaptopScreen) {
    // The limits in `problemas` come from the actual screen, so on any other size the results
    // would not answer the question; the test stops here instead.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 768));
    TfrmPrincipal principal(ambienteJanela());
    principal.show();
    std::unique_ptr<TDadosBasico> sessao;
    {
        TfrmLogin login(ambienteLogin());
        ASSERT_TRUE(entrarNaDemo(login, usuario));
        // The session is taken out of the login window before the scope destroys it, and is then
        // handed to the main window.
        sessao = login.tomarDadosLogados();
    }
    principal.aposLogin(std::move(sessao));
    // The cases read the active profile and the session data from the main window, so none may
    // start while it is still activating.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && principal.DadosEmpresaAtivo(); }));
    ASSERT_TRUE(esperarAte([&] { return principal.listaPendentesVisivel(); }));
    const TDadosBasico dados = *principal.DadosBasicosPrincipal();
    const TPerfilUsuario* perfil = principal.PerfilUsuarioAtivo();
    const AmbienteCadastro cadastro{&dialogos, servidor->config(),
                                    [] { return QDateTime::currentDateTime(); }};

    // Lambdas that capture by reference use this test's locals, such as `cadastro` and `dados`,
    // which live until the loop below ends.
    const Caso casos[] = {
        {"login", [&](Contexto& c) { return guardar(c, std::make_unique<TfrmLogin>(ambienteLogin())); }},
        {"principal", [](Contexto& c) { return static_cast<QWidget*>(&c.principal); }},
        {"consulta-dfe", [](Contexto& c) { return peloBloco(c, Bloco::ConsultaDFe); }},
        {"consulta-dfe-chave",
         [](Contexto& c) {
             auto* janela = qobject_cast<TfrmConsultaDFe*>(peloBloco(c, Bloco::ConsultaDFe));
             if (janela && janela->popDownload())
                 janela->popDownload()->abrir(janela->popDownload()->parentWidget());
             return static_cast<QWidget*>(janela);
         }},
        {"gerenciar-nfe", [](Contexto& c) { return static_cast<QWidget*>(gerenciarComNotas(c)); }},
        {"gerenciar-cte",
         [](Contexto& c) {
             TfrmGerenciarDFe* janela = gerenciarComNotas(c);
             // Switches to the other document type first, so that the search and the measurement
             // apply to that page.
             janela->btnCTeClick();
             janela->btnPesquisaCTeClick();
             concluir(janela);
             return static_cast<QWidget*>(janela);
         }},
        {"gerenciar-manifestacao",
         [](Contexto& c) {
             TfrmGerenciarDFe* janela = gerenciarComNotas(c);
             // Ticks the first note before the button is clicked, so that the action has a marked
             // note to work on.
             janela->modeloNFe()->setData(janela->modeloNFe()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
             janela->btnDesconhecerClick();
             concluir(janela);
             // Without this check the case could pass by measuring the list it started from.
             EXPECT_TRUE(janela->naManifestacao());
             return static_cast<QWidget*>(janela);
         }},
        {"gerenciar-eventos",
         [](Contexto& c) {
             TfrmGerenciarDFe* janela = gerenciarComNotas(c);
             janela->gradeNFe()->setCurrentIndex(janela->gradeNFe()->model()->index(0, 3));
             janela->btnEventosClick();
             concluir(janela);
             return static_cast<QWidget*>(janela);
         }},
        {"gerenciar-itens",
         [](Contexto& c) {
             AbaItens* aba = itensDaPrimeira(c);
             // The tab is only part of a window, and `problemas` needs the top-level one.
             return aba ? aba->window() : nullptr;
         }},
        {"gerenciar-item",
         [](Contexto& c) -> QWidget* {
             // The return type is spelled out on this lambda because `nullptr` and the editor's
             // pointer would deduce different types.
             AbaItens* aba = itensDaPrimeira(c);
             if (!aba)
                 return nullptr;
             aba->btnEditarDadosItensClick();
             EXPECT_TRUE(esperarAte([&] { return aba->editor() && aba->editor()->isVisible(); }));
             return aba->editor();
         }},
        {"gerenciar-item-centro-custo",
         [](Contexto& c) -> QWidget* {
             AbaItens* aba = itensDaPrimeira(c);
             if (!aba)
                 return nullptr;
             aba->btnEditarDadosItensClick();
             EXPECT_TRUE(esperarAte([&] { return aba->editor() && aba->editor()->isVisible(); }));
             // `EXPECT_TRUE` does not stop the case, so the editor may still be missing after the
             // wait.
             if (!aba->editor())
                 return nullptr;
             aba->editor()->btnAddProdCentroCustoClick();
             concluir(aba->editor());
             return aba->editor()->popupCentroCusto().data();
         }},
        {"gerenciar-tipo-item",
         [](Contexto& c) -> QWidget* {
             AbaItens* aba = itensDaPrimeira(c);
             if (!aba)
                 return nullptr;
             aba->modelo()->setData(aba->modelo()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
             aba->btnInformaTipoItemClick();
             concluir(aba);
             return aba->popupTipoItem().data();
         }},
        {"gerenciar-cfop",
         [](Contexto& c) -> QWidget* {
             AbaItens* aba = itensDaPrimeira(c);
             if (!aba)
                 return nullptr;
             aba->btnCFOPNaoPermiteAlteracaoClick();
             return aba->popupCfop().data();
         }},
        {"dfe-emitidos", [](Contexto& c) { return peloBloco(c, Bloco::DFeEmitidos); }},
        {"relacao-itens", [](Contexto& c) { return peloBloco(c, Bloco::RelacaoItens); }},
        // A user outside the firm is sent to the portal by the tile: the window itself, as staff see it.
        {"edocumentos",
         [](Contexto& c) {
             AmbienteEDocumentos e;
             e.dialogos = &c.dialogos;
             e.servidor = c.servidor;
             e.principal = &c.principal;
             auto janela = std::make_unique<TfrmEDocumentos>(std::move(e));
             janela->ChamaForm(*c.principal.DadosBasicosPrincipal(), c.principal.PerfilUsuarioAtivo());
             return guardar(c, std::move(janela));
         }},
        {"empresas", [](Contexto& c) { return peloBloco(c, Bloco::GerenciarEmpresa); }},
        {"controle-estoque", [](Contexto& c) -> QWidget* { return estoque(c); }},
        {"controle-estoque-produtos",
         [](Contexto& c) -> QWidget* {
             TfrmControleEstoque* janela = estoque(c);
             concluir(janela);
             janela->ListViewItemClickEx(0, true);
             // The result of the wait is not checked here; a pop-up that was never created gives
             // null below and is reported as not opened.
             esperarAte([&] { return janela->popup() && janela->popup()->isVisible(); });
             return janela->popup() ? static_cast<QWidget*>(janela->popup()) : nullptr;
         }},
        {"centro-custo", [](Contexto& c) { return peloBloco(c, Bloco::CentroCusto); }},
        {"usuarios", [](Contexto& c) { return peloBloco(c, Bloco::GerenciarUsuario); }},
        {"perfis",
         [&](Contexto& c) {
             auto janela = std::make_unique<TfrmPerfil>(cadastro);
             janela->preparar(dados, perfil);
             return guardar(c, std::move(janela));
         }},
        {"configuracao",
         [&](Contexto& c) {
             auto janela = std::make_unique<TfrmConfigSistema>(cadastro);
             // `dados` is const and shared between cases, so this window gets its own copy to work
             // with.
             TDadosBasico d = dados;
             janela->preparar(d, perfil);
             return guardar(c, std::move(janela));
         }},
        {"certificados",
         [&](Contexto& c) {
             // The certificate list is empty, so the window is measured without entries.
             return guardar(c, std::make_unique<TfrmSeletorCertificado>(TListaCertificados{}, pasta.path()));
         }},
    };

    // Unset gives an empty string and no captures. When set to a folder, each measured case leaves
    // an image there, such as `tela-login.png`.
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Printed before the window opens, so the last name on stderr shows which case a crash or
        // hang belongs to.
        std::fprintf(stderr, "janela: %s\n", caso.nome);
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        // A `QPointer` turns null if the widget is destroyed, so the check below also catches a
        // window that is already gone.
        QPointer<QWidget> janela = caso.abrir(c);
        if (!janela) {
            // Records the failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << caso.nome << " não abriu";
            continue;
        }
        // Lets pending show, resize and layout events run, so that the sizes measured are the
        // settled ones.
        QCoreApplication::processEvents();
        concluir(janela);
        const QStringList achados = problemas(janela);
        EXPECT_TRUE(achados.isEmpty())
            << caso.nome << ":\n  " << achados.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QDir().mkpath(capturas);
            // Grabs the whole top-level window, so a widget embedded in another is pictured in its
            // surroundings.
            janela->window()->grab().save(
                QDir(capturas).filePath(QStringLiteral("tela-%1.png").arg(QLatin1String(caso.nome))));
        }
        // Every window but the main one closes, top first, before the next case.
        for (int volta = 0; volta < 5; ++volta) {
            // The active modal window is asked for again at each widget, since closing one can
            // make another active. Five passes deal with such stacks, and the fixed count keeps a
            // window that refuses to close from hanging the test.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible() && QApplication::activeModalWidget() != nullptr &&
                    w == QApplication::activeModalWidget())
                    w->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible())
                    w->close();
            QCoreApplication::processEvents();
        }
        // Destroys the windows the test owns, so pointers obtained from the openers are dead from
        // here on.
        proprias.clear();
        // `processEvents` does not carry out deletions requested with `deleteLater`, so they are
        // sent explicitly. Otherwise closed windows would linger among the top-level widgets into
        // the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The next case may click a tile on the main window, so it is made visible again; if it
        // already is, this changes nothing.
        principal.show();
    }
}
