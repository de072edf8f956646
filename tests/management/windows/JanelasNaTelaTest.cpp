#include "AbaItens.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "AvisoListaVazia.h"
#include "CabeNaTela.h"
#include "CertificateFactory.h"
#include "ColunasInteiras.h"
#include "DadosDaDemo.h"
#include "DialogosQt.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "ItensModel.h"
#include "Lancador.h"
#include "LoadingToast.h"
#include "PopDownload.h"
#include "PopupCentroCusto.h"
#include "PopupCfop.h"
#include "PopupItem.h"
#include "PopupProdutos.h"
#include "PopupTipoItem.h"
#include "ServidorQueSegura.h"
#include "TDadosCertificado.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uAtualizacao.h"
#include "uCadUsuario.h"
#include "uConfigSistema.h"
#include "uConsultaDFe.h"
#include "uControleEstoque.h"
#include "uDfeEmitidos.h"
#include "uEdocumentos.h"
#include "uFrameNotasPendentes.h"
#include "uGerenciarDFe.h"
#include "uLogin.h"
#include "uPerfil.h"
#include "uPrincipal.h"
#include "uSeletorCertificado.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

// Every window and pop-up of the program on the smallest screen it is used on (this program's
// screen is 1366×768): whole, with every control inside it, and grids that show their headers and
// dates whole.

namespace {

const QString usuario = QStringLiteral("usuario@alfa.demo");

// The demo's data and session, once for every window.
class JanelasNaTela : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString demo = QStringLiteral(TARVELIN_DEMO_DIR);
        // The dashboard's pending downloads as the demo's set-up makes them, and a key the user
        // queued by hand after them.
        dadosDemo = new TempDir;
        const QString erro = demo::prepararDemo(dadosDemo->path());
        ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
        const QString mao = dadosDemo->write(
            QStringLiteral("mao.sql"),
            QByteArrayLiteral(
                "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_FK_USUARIO, "
                "NFPROC_CHAVE, NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, "
                "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, NFPROC_CNPJ_EMIT) VALUES "
                "(9203, 1, 2, '35261145997418000153550010000123461000123460', 'N', 1, "
                "'2026-12-01 09:15:00', 'F', 'S', '45997418000153');\n"));
        servidor = new AppServerProcess(
            {QStringLiteral("--demo"), QStringLiteral("--seed"), demo + QStringLiteral("/demo-painel.sql"),
             QStringLiteral("--seed"), demo + QStringLiteral("/demo-gerenciar.sql"), QStringLiteral("--seed"),
             demo + QStringLiteral("/demo-emitidos.sql"), QStringLiteral("--seed"),
             demo + QStringLiteral("/demo-cadastros.sql"), QStringLiteral("--seed"),
             dadosDemo->file(QStringLiteral("pendentes.sql")), QStringLiteral("--seed"), mao});
    }
    static void TearDownTestSuite() {
        delete servidor;
        delete dadosDemo;
    }
    void TearDown() override { aguardarTarefas(); }

    QString chave() const {
        return InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    }
    TfrmLogin::Ambiente ambienteLogin() {
        return {&dialogos, pasta.path(), QStringLiteral("estacao1"), chave(), servidor->config()};
    }
    TfrmPrincipal::Ambiente ambienteJanela() {
        TfrmPrincipal::Ambiente a =
            ambientePrincipal(dialogos, lancador, pasta.path(), chave(), servidor->config());
        a.agora = [] { return QDateTime::currentDateTime(); };
        return a;
    }

    // Shows the main window and logs the demo's client user in through the login window, as a user
    // would, until the user's one company is active.
    void entrar(TfrmPrincipal& principal) {
        principal.show();
        std::unique_ptr<TDadosBasico> sessao;
        {
            TfrmLogin login(ambienteLogin());
            ASSERT_TRUE(entrarNaDemo(login, usuario));
            sessao = login.tomarDadosLogados();
        }
        principal.aposLogin(std::move(sessao));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && principal.DadosEmpresaAtivo(); }));
    }

    void cadaJanela(const std::function<void(const char*, QWidget*)>& olhar);

    static inline AppServerProcess* servidor = nullptr;
    static inline TempDir* dadosDemo = nullptr;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
};

// The windows shown now besides the main one and those already open.
QWidget* novaJanela(const QWidget* principal, const QList<QWidget*>& antes) {
    QWidget* achada = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != principal && w->isVisible() && !antes.contains(w))
            achada = w;
    return achada;
}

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
    c.proprias.push_back(std::move(dono));
    janela->btnPesquisaNFeClick();
    concluir(janela);
    return janela;
}

AbaItens* itensDaPrimeira(Contexto& c) {
    TfrmGerenciarDFe* janela = gerenciarComNotas(c);
    if (!janela || janela->gradeNFe()->model()->rowCount() == 0)
        return nullptr;
    janela->gradeNFe()->setCurrentIndex(janela->gradeNFe()->model()->index(0, 3));
    janela->btnItensNFClick();
    concluir(janela->abaItens());
    if (janela->abaItens()->modelo()->rowCount() > 0)
        janela->abaItens()->grade()->setCurrentIndex(janela->abaItens()->modelo()->index(0, 3));
    concluir(janela->abaItens());
    return janela->abaItens();
}

// The item editor over the first note's first item.
PopupItem* editorDaPrimeira(Contexto& c) {
    AbaItens* aba = itensDaPrimeira(c);
    if (!aba)
        return nullptr;
    aba->btnEditarDadosItensClick();
    EXPECT_TRUE(esperarAte([&] { return aba->editor() && aba->editor()->isVisible(); }));
    return aba->editor();
}

// The management window on its CT-e list, searched.
TfrmGerenciarDFe* gerenciarCTe(Contexto& c) {
    TfrmGerenciarDFe* janela = gerenciarComNotas(c);
    janela->btnCTeClick();
    janela->btnPesquisaCTeClick();
    concluir(janela);
    return janela;
}

// The management window on its manifestation page, for the first note.
TfrmGerenciarDFe* gerenciarManifestacao(Contexto& c) {
    TfrmGerenciarDFe* janela = gerenciarComNotas(c);
    janela->modeloNFe()->setData(janela->modeloNFe()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    janela->btnDesconhecerClick();
    concluir(janela);
    return janela;
}

// The products pop-up of the first note's first item editor, shown.
PopupProdutos* produtosDoEditor(Contexto& c) {
    PopupItem* editor = editorDaPrimeira(c);
    auto* botao = editor ? editor->findChild<QPushButton*>(QStringLiteral("btnSelecioneProduto")) : nullptr;
    if (!botao)
        return nullptr;
    botao->click();
    PopupProdutos* popup = nullptr;
    EXPECT_TRUE(esperarAte([&] {
        popup = editor->findChild<PopupProdutos*>();
        return popup && popup->isVisible();
    }));
    return popup;
}

// The certificate picker over a company certificate made now, with a serial as long as the
// certification authorities give (20 bytes).
QWidget* seletorCertificado(Contexto& c, const QString& pasta) {
    CertificateFactory::Options o;
    o.serialHex = "4907256A1E1B384701BDD9865F92C3A5D7E9F102";
    const CertificateFactory::Issued emitido = CertificateFactory().issue(o, "1234");
    TListaCertificados lista;
    TDadosCertificado& d = lista.New();
    d.RazaoSocial = o.commonName.section(u':', 0, 0);
    d.CNPJ = o.commonName.section(u':', 1);
    d.NumeroSerie = emitido.serialHex;
    d.DataVenc = QDateTime::currentDateTime().addDays(o.daysAfter);
    d.Tipo = TSSLTipoCertificado::tpcA1;
    auto janela = std::make_unique<TfrmSeletorCertificado>(lista, pasta);
    janela->show();
    QWidget* w = janela.get();
    c.proprias.push_back(std::move(janela));
    return w;
}

TfrmControleEstoque* estoque(Contexto& c) {
    auto dono = std::make_unique<TfrmControleEstoque>(AmbienteEstoque{&c.dialogos, c.servidor});
    TfrmControleEstoque* janela = dono.get();
    janela->preparar(*c.principal.DadosBasicosPrincipal(), c.principal.PerfilUsuarioAtivo());
    janela->show();
    c.proprias.push_back(std::move(dono));
    return janela;
}

struct Caso {
    const char* nome;
    std::function<QWidget*(Contexto&)> abrir;
    // The window is measured while the work it started on show still runs (it closes itself when
    // the work ends).
    bool trabalhando = false;
};

template <typename T>
QWidget* guardar(Contexto& c, std::unique_ptr<T> janela) {
    janela->show();
    QWidget* w = janela.get();
    c.proprias.push_back(std::move(janela));
    return w;
}

// The e-documents window as the firm's staff open it (a user outside the firm is sent to the portal
// by the tile).
TfrmEDocumentos* edocumentos(Contexto& c) {
    AmbienteEDocumentos e;
    e.dialogos = &c.dialogos;
    e.servidor = c.servidor;
    e.principal = &c.principal;
    auto janela = std::make_unique<TfrmEDocumentos>(std::move(e));
    TfrmEDocumentos* w = janela.get();
    janela->ChamaForm(*c.principal.DadosBasicosPrincipal(), c.principal.PerfilUsuarioAtivo());
    guardar(c, std::move(janela));
    return w;
}

// The e-documents window on the send page of a new lot, its protocol drawn.
TfrmEDocumentos* edocumentosEnvio(Contexto& c) {
    TfrmEDocumentos* janela = edocumentos(c);
    janela->btnGerarLoteClick();
    concluir(janela);
    EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbEnvioDocumentos"));
    return janela;
}

} // namespace

// Opens every window and pop-up of the program in turn, shown with the demo's data, and hands each
// to `olhar` before closing it again.
void JanelasNaTela::cadaJanela(const std::function<void(const char*, QWidget*)>& olhar) {
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));
    ASSERT_TRUE(esperarAte([&] { return principal.listaPendentesVisivel(); }));
    const TDadosBasico dados = *principal.DadosBasicosPrincipal();
    const TPerfilUsuario* perfil = principal.PerfilUsuarioAtivo();
    ServidorQueSegura segurador;
    const AmbienteCadastro cadastro{&dialogos, servidor->config(),
                                    [] { return QDateTime::currentDateTime(); }};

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
        {"gerenciar-cte", [](Contexto& c) { return static_cast<QWidget*>(gerenciarCTe(c)); }},
        {"gerenciar-manifestacao",
         [](Contexto& c) {
             TfrmGerenciarDFe* janela = gerenciarManifestacao(c);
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
             return aba ? aba->window() : nullptr;
         }},
        {"gerenciar-item", [](Contexto& c) -> QWidget* { return editorDaPrimeira(c); }},
        {"gerenciar-item-centro-custo",
         [](Contexto& c) -> QWidget* {
             PopupItem* editor = editorDaPrimeira(c);
             if (!editor)
                 return nullptr;
             editor->btnAddProdCentroCustoClick();
             concluir(editor);
             return editor->popupCentroCusto().data();
         }},
        {"gerenciar-item-produtos", [](Contexto& c) -> QWidget* { return produtosDoEditor(c); }},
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
        {"edocumentos", [](Contexto& c) -> QWidget* { return edocumentos(c); }},
        {"edocumentos-envio", [](Contexto& c) -> QWidget* { return edocumentosEnvio(c); }},
        {"empresas", [](Contexto& c) { return peloBloco(c, Bloco::GerenciarEmpresa); }},
        {"controle-estoque", [](Contexto& c) -> QWidget* { return estoque(c); }},
        // Lower than its rows: the list scrolls up and down, and only so.
        {"controle-estoque-rolando",
         [](Contexto& c) -> QWidget* {
             TfrmControleEstoque* janela = estoque(c);
             janela->resize(janela->width(), janela->minimumSizeHint().height());
             return janela;
         }},
        {"controle-estoque-produtos",
         [](Contexto& c) -> QWidget* {
             TfrmControleEstoque* janela = estoque(c);
             concluir(janela);
             janela->ListViewItemClickEx(0, true);
             esperarAte([&] { return janela->popup() && janela->popup()->isVisible(); });
             return janela->popup() ? static_cast<QWidget*>(janela->popup()) : nullptr;
         }},
        {"centro-custo", [](Contexto& c) { return peloBloco(c, Bloco::CentroCusto); }},
        {"usuarios", [](Contexto& c) { return peloBloco(c, Bloco::GerenciarUsuario); }},
        // The e-mail prompt of "Novo", as the real dialogs build it (the test's dialogs only record
        // what the window asks).
        {"usuarios-novo-email",
         [&](Contexto& c) -> QWidget* {
             auto* janela = qobject_cast<TfrmCadUsuario*>(peloBloco(c, Bloco::GerenciarUsuario));
             if (!janela)
                 return nullptr;
             dialogos.responderEntrada(std::nullopt);
             janela->btnNovoClick();
             const QList<DialogosRoteirizados::Chamada> chamadas = dialogos.chamadas();
             const auto pedido = std::find_if(chamadas.rbegin(), chamadas.rend(),
                                              [](const DialogosRoteirizados::Chamada& ch) {
                                                  return ch.tipo == DialogosRoteirizados::Tipo::Entrada;
                                              });
             if (pedido == chamadas.rend())
                 return nullptr;
             return guardar(c,
                            DialogosQt::dialogoEntrada(janela, pedido->titulo, pedido->texto, pedido->extra));
         }},
        {"perfis",
         [&](Contexto& c) {
             auto janela = std::make_unique<TfrmPerfil>(cadastro);
             janela->preparar(dados, perfil);
             return guardar(c, std::move(janela));
         }},
        {"configuracao",
         [&](Contexto& c) {
             auto janela = std::make_unique<TfrmConfigSistema>(cadastro);
             TDadosBasico d = dados;
             janela->preparar(d, perfil);
             return guardar(c, std::move(janela));
         }},
        // The update window while the package is still on its way: its server holds the request.
        {"atualizacao",
         [&](Contexto& c) -> QWidget* {
             auto janela = std::make_unique<TfrmAtualizacao>(
                 TfrmAtualizacao::Ambiente{
                     &c.dialogos, segurador.configuracao(*servidor), {pasta.path(), QString(), {}}},
                 &c.principal);
             QWidget* w = guardar(c, std::move(janela));
             EXPECT_TRUE(esperarAte([&] { return segurador.conexoes() > 0; }));
             return w;
         },
         true},
        {"certificados", [&](Contexto& c) { return seletorCertificado(c, pasta.path()); }},
    };

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::fprintf(stderr, "janela: %s\n", caso.nome);
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        QPointer<QWidget> janela = caso.abrir(c);
        if (!janela) {
            ADD_FAILURE() << caso.nome << " não abriu";
            continue;
        }
        QCoreApplication::processEvents();
        if (!caso.trabalhando)
            concluir(janela);
        EXPECT_TRUE(janela->isVisible()) << caso.nome << " measured while not shown";
        olhar(caso.nome, janela);
        // Every window but the main one closes, top first, before the next case.
        for (int volta = 0; volta < 5; ++volta) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible() && QApplication::activeModalWidget() != nullptr &&
                    w == QApplication::activeModalWidget())
                    w->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible())
                    w->close();
            QCoreApplication::processEvents();
        }
        segurador.soltar(); // a held worker ends at once, so its window's end need not wait
        proprias.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        principal.show();
    }
}

TEST_F(JanelasNaTela, EveryWindowAndPopupFitsALaptopScreen) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 768));
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    cadaJanela([&](const char* nome, QWidget* janela) {
        const QStringList achados = problemasNaTela(janela);
        EXPECT_TRUE(achados.isEmpty())
            << nome << ":\n  " << achados.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QDir().mkpath(capturas);
            janela->window()->grab().save(
                QDir(capturas).filePath(QStringLiteral("tela-%1.png").arg(QLatin1String(nome))));
        }
    });
}

// The dashboard's pending list shows each of its rows whole, without scrolling: the demo's two
// downloads and a key queued by hand, in the window as it opens and maximised, with the company list
// beside it or not.
TEST_F(JanelasNaTela, TheDashboardShowsItsPendingDownloadsWhole) {
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));
    ASSERT_TRUE(esperarAte([&] { return principal.framesPendentes().size() == 3; }));
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    const struct {
        const char* nome;
        bool maximizada;
        bool empresas;
    } casos[] = {{"como-abre", false, false},
                 {"com-empresas", false, true},
                 {"maximizada", true, false},
                 {"maximizada-com-empresas", true, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.maximizada)
            principal.showMaximized();
        principal.findChild<QToolButton*>(QStringLiteral("btnEmpresas"))->setChecked(c.empresas);
        QCoreApplication::processEvents();
        const auto* lista = principal.findChild<QListWidget*>(QStringLiteral("ListBoxNotasPendentes"));
        ASSERT_TRUE(lista);
        const QRect visivel = lista->viewport()->rect();
        for (int i = 0; i < lista->count(); ++i) {
            const QRect linha = lista->visualItemRect(lista->item(i));
            EXPECT_TRUE(visivel.contains(linha))
                << i << ": " << linha.y() << "+" << linha.height() << " in " << visivel.height();
        }
        EXPECT_EQ(lista->verticalScrollBar()->maximum(), 0);
        const QStringList achados = problemasNaTela(&principal);
        EXPECT_TRUE(achados.isEmpty()) << achados.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QDir().mkpath(capturas);
            principal.grab().save(QDir(capturas).filePath(
                QStringLiteral("painel-pendentes-%1.png").arg(QLatin1String(c.nome))));
        }
    }
}

// The one look: every window's header band (a pop-up's title line) in the sheet's navy, every
// grid's and tree's rows as high as the sheet says (the issued documents' grids at their 40, the
// stock list at its 55), and no window's own style sheet reaching a dialog it parents.
TEST_F(JanelasNaTela, EveryWindowWearsTheOneLook) {
    const QColor faixa(0x1f, 0x2a, 0x44);
    // Windows with a look of their own: the dashboard, the login, three small dialogs and the item
    // editor, which is a part of the items page.
    const QSet<QString> semFaixa{QStringLiteral("principal"),           QStringLiteral("login"),
                                 QStringLiteral("atualizacao"),         QStringLiteral("certificados"),
                                 QStringLiteral("usuarios-novo-email"), QStringLiteral("gerenciar-item")};
    // The same pop-up alone and parented to the window must be drawn alike.
    const auto sonda = [](QWidget* pai) {
        auto dialogo = std::make_unique<QDialog>(pai);
        auto* layout = new QVBoxLayout(dialogo.get());
        for (const char* nome : {"lblTitulo", "lblEmpresaAtiva", "lblAviso", "lblFornecedor", ""}) {
            auto* rotulo = new QLabel(QStringLiteral("Título do aviso"), dialogo.get());
            rotulo->setObjectName(QLatin1String(nome));
            layout->addWidget(rotulo);
        }
        layout->addWidget(new QLineEdit(QStringLiteral("texto"), dialogo.get()));
        layout->addWidget(new QCheckBox(QStringLiteral("Lembrar"), dialogo.get()));
        layout->addWidget(new QPushButton(QStringLiteral("Gravar"), dialogo.get()));
        dialogo->setFixedSize(320, 260);
        return dialogo->grab().toImage();
    };
    const QImage sozinha = sonda(nullptr);

    cadaJanela([&](const char* nome, QWidget* janela) {
        if (!semFaixa.contains(QLatin1String(nome))) {
            QWidget* topo = nullptr;
            for (QWidget* w : janela->findChildren<QWidget*>())
                if (w->isVisible() && w->property("faixa").toString() == QLatin1String("titulo")) {
                    topo = w;
                    break;
                }
            EXPECT_NE(topo, nullptr) << nome << ": no header band";
            if (topo) {
                EXPECT_EQ(topo->grab().toImage().pixelColor(1, 1), faixa) << nome;
            }
        }
        for (QTableView* grade : janela->findChildren<QTableView*>()) {
            const bool emitidos = grade->window()->objectName() == QLatin1String("TfrmDFeEmitidos");
            EXPECT_EQ(grade->verticalHeader()->defaultSectionSize(), emitidos ? 40 : 30)
                << nome << ": " << grade->objectName().toStdString();
        }
        for (QTreeView* arvore : janela->findChildren<QTreeView*>()) {
            QStyleOptionViewItem opcao;
            opcao.initFrom(arvore);
            EXPECT_EQ(
                arvore->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opcao, QSize(), arvore).height(),
                30)
                << nome << ": " << arvore->objectName().toStdString();
        }
        if (auto* lista = janela->findChild<QListView*>(QStringLiteral("ListView"));
            lista && lista->model() && lista->model()->rowCount() > 0) {
            EXPECT_EQ(lista->visualRect(lista->model()->index(0, 0)).height(), 55) << nome;
        }
        EXPECT_TRUE(sonda(janela->window()) == sozinha) << nome << ": its style sheet reaches its dialogs";
    });
}

// The NF-e legend read pair by pair, each text beside its own picture, for a company that uses cost
// centres (the legend's two rows whole) and for one that does not (their pictures hidden), at the
// window's default size.
TEST_F(JanelasNaTela, TheLegendPairsEachTextWithItsOwnPicture) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 768));
    AppServerProcess gerenciar({QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_GERENCIAR)});
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    for (const bool centroCusto : {true, false}) {
        SCOPED_TRACE(centroCusto ? "com centro de custo" : "sem centro de custo");
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = gerenciar.config();
        a.agora = [] { return QDateTime(QDate(2024, 3, 15), QTime(14, 0)); };
        TfrmGerenciarDFe janela(a);
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = centroCusto ? QStringLiteral("1") : QStringLiteral("2");
        janela.preparar(d);
        janela.show();
        janela.btnPesquisaNFeClick();
        concluir(&janela);
        for (const char* nome : {"txtImgCentroCustoNaoInformado", "txtImgCentroCustoOK"})
            EXPECT_EQ(janela.findChild<QLabel*>(QLatin1String(nome))->isVisible(), centroCusto) << nome;
        const QStringList achados = problemasNaTela(&janela);
        EXPECT_TRUE(achados.isEmpty()) << achados.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QDir().mkpath(capturas);
            janela.grab().save(QDir(capturas).filePath(
                QStringLiteral("legenda-gerenciar-%1.png")
                    .arg(centroCusto ? QStringLiteral("cc") : QStringLiteral("sem-cc"))));
        }
        janela.close();
    }
}

// The other legends read pair by pair at their windows' default sizes: the issued NF-e's states,
// the e-documents' send states and the manifestation's event states, each text strictly nearer to its
// own picture than to any other picture of its legend.
TEST_F(JanelasNaTela, EveryLegendPairsEachTextWithItsOwnPicture) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 768));
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));
    const struct Caso {
        const char* nome;
        QStringList textos;
        std::function<QWidget*(Contexto&)> abrir;
    } casos[] = {
        {"dfe-emitidos",
         {QStringLiteral("txtLegPendente"), QStringLiteral("txtLegEscriturada")},
         [](Contexto& c) { return peloBloco(c, Bloco::DFeEmitidos); }},
        {"edocumentos-envio",
         {QStringLiteral("txtLegPendente"), QStringLiteral("txtLegEnviado"), QStringLiteral("txtLegFalha")},
         [](Contexto& c) -> QWidget* { return edocumentosEnvio(c); }},
        {"gerenciar-manifestacao",
         {QStringLiteral("txtLegAguardando"), QStringLiteral("txtLegRejeitado"),
          QStringLiteral("txtLegRegistrado")},
         [](Contexto& c) -> QWidget* { return gerenciarManifestacao(c); }},
    };
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        QPointer<QWidget> janela = caso.abrir(c);
        ASSERT_TRUE(janela);
        concluir(janela);
        // Every pair of the legend is shown, so the check below reads all of them.
        for (const QString& nome : caso.textos) {
            const auto* texto = janela->findChild<QLabel*>(nome);
            const auto* figura = janela->findChild<QLabel*>(QStringLiteral("img") + nome.mid(3));
            ASSERT_TRUE(texto && figura) << nome.toStdString();
            EXPECT_TRUE(texto->isVisible() && figura->isVisible()) << nome.toStdString();
            EXPECT_FALSE(figura->pixmap().isNull()) << nome.toStdString();
        }
        const QStringList achados = legendasForaDoPar(janela);
        EXPECT_TRUE(achados.isEmpty()) << achados.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QDir().mkpath(capturas);
            janela->grab().save(
                QDir(capturas).filePath(QStringLiteral("legenda-%1.png").arg(QLatin1String(caso.nome))));
        }
        for (int volta = 0; volta < 3; ++volta) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible())
                    w->close();
            QCoreApplication::processEvents();
        }
        proprias.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        principal.show();
    }
}

// The management window's red notices ("Nenhuma NF-e selecionada!") over its list as it opens and
// over a window made low enough for its rows to reach the legend: the notice covers neither the
// legend nor a row of the list, and the window's texts stay where they were once it is gone.
TEST_F(JanelasNaTela, NoticesCoverNeitherTheLegendNorARow) {
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");

    for (const bool baixa : {false, true}) {
        SCOPED_TRACE(baixa ? "baixa" : "padrão");
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        TfrmGerenciarDFe* janela = gerenciarComNotas(c);
        ASSERT_GT(janela->gradeNFe()->model()->rowCount(), 0);
        if (baixa) {
            janela->resize(janela->width(), janela->minimumSizeHint().height());
            QCoreApplication::processEvents();
        }
        auto* legenda = janela->findChild<QLabel*>(QStringLiteral("txtImgLegRelOk"));
        ASSERT_TRUE(legenda && legenda->isVisible());
        const QPoint legendaAntes = legenda->mapTo(janela, QPoint());
        janela->gradeNFe()->setCurrentIndex(QModelIndex());
        janela->btnEventosClick();
        EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Nenhuma NF-e selecionada! "));
        QWidget* aviso = janela->findChild<QWidget*>(QStringLiteral("TLoadingToast"));
        ASSERT_TRUE(aviso);
        QCoreApplication::processEvents();
        const QStringList cobertos = cobertoPeloAviso(aviso);
        EXPECT_TRUE(cobertos.isEmpty()) << cobertos.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            // Pictured once it has faded in.
            auto* barra = qobject_cast<TLoadingToast*>(aviso);
            EXPECT_TRUE(esperarAte([&] { return barra && barra->opacidade() >= 1.0; }));
            QDir().mkpath(capturas);
            janela->grab().save(QDir(capturas).filePath(
                QStringLiteral("aviso-gerenciar%1.png").arg(baixa ? QStringLiteral("-baixa") : QString())));
        }
        // Gone with its time, the notice gives its room back.
        QPointer<QWidget> vivo = aviso;
        delete aviso;
        QCoreApplication::processEvents();
        EXPECT_FALSE(vivo);
        EXPECT_EQ(legenda->mapTo(janela, QPoint()), legendaAntes);
        janela->close();
        proprias.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The demo as a new user meets it: each list finds rows at its first search, the product form
// offers the item types and saves, and a search that finds nothing says so.
TEST_F(JanelasNaTela, TheDemoGivesEveryListRowsAndANewProductSaves) {
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));

    const auto buscar = [](QWidget* janela, const char* botao, const char* lista) -> QAbstractItemView* {
        if (!janela)
            return nullptr;
        // Opened, not searched yet: blank, without the note.
        if (auto* antes = janela->findChild<QAbstractItemView*>(QLatin1String(lista))) {
            EXPECT_TRUE(!avisoListaVazia(antes) || avisoListaVazia(antes)->isHidden());
        }
        if (auto* b = janela->findChild<QPushButton*>(QLatin1String(botao)))
            b->click();
        concluir(janela);
        return janela->findChild<QAbstractItemView*>(QLatin1String(lista));
    };
    const auto produtos = [](Contexto& c) -> PopupProdutos* {
        TfrmControleEstoque* janela = estoque(c);
        concluir(janela);
        janela->ListViewItemClickEx(0, true);
        esperarAte([&] { return janela->popup() && janela->popup()->isVisible(); });
        return janela->popup();
    };
    const struct Caso {
        const char* nome;
        std::function<QAbstractItemView*(Contexto&)> abrir;
    } casos[] = {
        {"centro-custo",
         [&](Contexto& c) {
             return buscar(peloBloco(c, Bloco::CentroCusto), "btnSearch", "GridListaCentroCusto");
         }},
        {"relacao-itens",
         [&](Contexto& c) {
             return buscar(peloBloco(c, Bloco::RelacaoItens), "btnSearch", "GridListaItens");
         }},
        {"estoque", [&](Contexto& c) { return buscar(estoque(c), "", "ListView"); }},
        {"inutilizadas",
         [&](Contexto& c) {
             return buscar(peloBloco(c, Bloco::DFeEmitidos), "btnInutilizacao", "lstViewInut");
         }},
        {"produtos",
         [&](Contexto& c) -> QAbstractItemView* {
             PopupProdutos* p = produtos(c);
             if (!p)
                 return nullptr;
             // Opened, not searched yet: blank, without the note.
             EXPECT_TRUE(avisoListaVazia(p->ListViewListaProduto())->isHidden());
             // An empty search asks before it loads every product; the new user says yes.
             p->findChild<QLineEdit*>(QStringLiteral("edtPesquisaProduto"))->clear();
             dialogos.responder(Resposta::Sim);
             p->btnPesquisaProdutosClick();
             concluir(p);
             return p->ListViewListaProduto();
         }},
    };
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    const auto capturar = [&](QWidget* janela, const QString& nome) {
        if (capturas.isEmpty())
            return;
        QDir().mkpath(capturas);
        janela->window()->grab().save(QDir(capturas).filePath(QStringLiteral("demo-%1.png").arg(nome)));
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        QAbstractItemView* lista = caso.abrir(c);
        ASSERT_TRUE(lista);
        capturar(lista, QLatin1String(caso.nome));
        EXPECT_GT(lista->model()->rowCount(), 1);
        ASSERT_TRUE(avisoListaVazia(lista));
        EXPECT_TRUE(avisoListaVazia(lista)->isHidden());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &principal && w->isVisible())
                w->close();
        proprias.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    {
        // The e-documents window (as the firm's staff open it) waits for its search: it opens
        // blank, without the note.
        AmbienteEDocumentos e;
        e.dialogos = &dialogos;
        e.servidor = servidor->config();
        e.principal = &principal;
        auto janela = std::make_unique<TfrmEDocumentos>(std::move(e));
        janela->ChamaForm(*principal.DadosBasicosPrincipal(), principal.PerfilUsuarioAtivo());
        concluir(janela.get());
        for (const char* nome : {"ListViewDocumentos", "ListViewDocumentoEnviados"}) {
            SCOPED_TRACE(nome);
            auto* lista = janela->findChild<QAbstractItemView*>(QLatin1String(nome));
            ASSERT_TRUE(lista && avisoListaVazia(lista));
            EXPECT_TRUE(avisoListaVazia(lista)->isHidden());
        }
        janela->close();
    }

    std::vector<std::unique_ptr<QWidget>> proprias;
    Contexto c{principal, dialogos, servidor->config(), proprias};
    QPointer<PopupProdutos> p = produtos(c);
    ASSERT_TRUE(p);
    const auto pesquisar = [&](const QString& texto) {
        p->findChild<QLineEdit*>(QStringLiteral("edtPesquisaProduto"))->setText(texto);
        p->btnPesquisaProdutosClick();
        concluir(p);
    };
    pesquisar(QStringLiteral("nada parecido"));
    EXPECT_EQ(p->ListViewListaProduto()->topLevelItemCount(), 0);
    ASSERT_TRUE(avisoListaVazia(p->ListViewListaProduto()));
    EXPECT_FALSE(avisoListaVazia(p->ListViewListaProduto())->isHidden());
    EXPECT_EQ(avisoListaVazia(p->ListViewListaProduto())->text(),
              QStringLiteral("Nenhum registro encontrado."));
    capturar(p, QStringLiteral("produtos-vazia"));

    p->btnNovoProdutoClick();
    ASSERT_GT(p->tipoNovo()->count(), 0) << "the product form offers the item types";
    p->findChild<QLineEdit*>(QStringLiteral("edtCodigoProduto"))->setText(QStringLiteral("DEMO-1"));
    p->findChild<QLineEdit*>(QStringLiteral("edtDescricaoProduto"))
        ->setText(QStringLiteral("Produto da demonstração"));
    p->findChild<QLineEdit*>(QStringLiteral("edtNCMProduto"))->setText(QStringLiteral("48025610"));
    p->findChild<QLineEdit*>(QStringLiteral("edtUnidade"))->setText(QStringLiteral("UN"));
    p->tipoNovo()->setCurrentIndex(p->tipoNovo()->findText(QStringLiteral("Uso e consumo")));
    p->btnSalvarProdutoNovoClick();
    // The popup says so and closes once the product is saved.
    ASSERT_TRUE(esperarAte([&] { return !p || !p->isVisible(); }));
    EXPECT_TRUE(
        dialogos.mensagens(TipoMensagem::Informacao).contains(QStringLiteral("Dados gravado com sucesso!")));
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    // Saved with its type, beside the seeded products (its id drawn above theirs).
    p = produtos(c);
    ASSERT_TRUE(p);
    pesquisar(QStringLiteral("-"));
    EXPECT_EQ(p->ListViewListaProduto()->topLevelItemCount(), 5);
    EXPECT_TRUE(avisoListaVazia(p->ListViewListaProduto())->isHidden());
    pesquisar(QStringLiteral("DEMO-1"));
    ASSERT_EQ(p->ListViewListaProduto()->topLevelItemCount(), 1);
    EXPECT_EQ(p->ListViewListaProduto()->topLevelItem(0)->text(3), QStringLiteral("Uso e consumo"));
}

namespace {

// What a cell needs to be read whole: its text in the font it is drawn with (the view's, made bold
// where the model says so), the item's margins, the grid line, and its picture or tick box.
int larguraDaCelula(const QAbstractItemView* lista, const QModelIndex& indice) {
    QFont fonte = lista->font();
    if (const QVariant f = indice.data(Qt::FontRole); f.isValid())
        fonte = f.value<QFont>().resolve(lista->font());
    const QStyle* estilo = lista->style();
    int largura = QFontMetrics(fonte).horizontalAdvance(indice.data().toString()) +
                  2 * (estilo->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lista) + 1);
    if (const auto* grade = qobject_cast<const QTableView*>(lista); grade && grade->showGrid())
        largura += 1;
    if (!indice.data(Qt::DecorationRole).isNull())
        largura += estilo->pixelMetric(QStyle::PM_SmallIconSize, nullptr, lista);
    if (indice.data(Qt::CheckStateRole).isValid())
        largura += estilo->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, lista);
    return largura;
}

QHeaderView* cabecalhoDe(const QAbstractItemView* lista) {
    if (const auto* t = qobject_cast<const QTableView*>(lista))
        return t->horizontalHeader();
    if (const auto* t = qobject_cast<const QTreeView*>(lista))
        return t->header();
    return nullptr;
}

// The columns of `lista` (the descriptive ones named by their headers) that do not show the loaded
// page whole: a descriptive column the model does not mark as such, a point column narrower than its
// widest cell of the first page, a descriptive column wider than it must be while a point column
// reaches past the list's right edge, and a descriptive cell whose tooltip is not its full text.
QStringList colunasCortadas(const QAbstractItemView* lista, const QStringList& titulosDescritivos) {
    QStringList out;
    const QAbstractItemModel* m = lista->model();
    const QHeaderView* cabecalho = cabecalhoDe(lista);
    const int linhas = std::min(m->rowCount(), ColunasInteiras::linhasMedidas);
    QList<int> descritivas;
    QStringList alemDaBorda;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (cabecalho->isSectionHidden(c))
            continue;
        const QString titulo = m->headerData(c, Qt::Horizontal).toString();
        const bool descritiva = titulosDescritivos.contains(titulo);
        if (m->headerData(c, Qt::Horizontal, ColunasInteiras::PapelDescritiva).toBool() != descritiva)
            out << QStringLiteral("\"%1\" %2 como descritiva")
                       .arg(titulo, descritiva ? QStringLiteral("não marcada") : QStringLiteral("marcada"));
        for (int r = 0; r < linhas; ++r) {
            const QModelIndex indice = m->index(r, c);
            const QString texto = indice.data().toString();
            if (descritiva) {
                if (!texto.isEmpty() && indice.data(Qt::ToolTipRole).toString() != texto) {
                    out << QStringLiteral("\"%1\": \"%2\" sem o texto inteiro na dica").arg(titulo, texto);
                    break;
                }
            } else if (cabecalho->sectionSize(c) < larguraDaCelula(lista, indice)) {
                out << QStringLiteral("\"%1\": \"%2\" cortado (%3 < %4)")
                           .arg(titulo, texto)
                           .arg(cabecalho->sectionSize(c))
                           .arg(larguraDaCelula(lista, indice));
                break;
            }
        }
        if (descritiva)
            descritivas << c;
        else if (cabecalho->sectionPosition(c) + cabecalho->sectionSize(c) > lista->viewport()->width())
            alemDaBorda << titulo;
    }
    // Of the point columns only the widest (a long key) may be left for a sideways scroll, and
    // those the list puts after it while it does not fit itself: the others (states, values,
    // manifestation) are in view at the default size.
    int maisLarga = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!cabecalho->isSectionHidden(c) && !descritivas.contains(c) &&
            (maisLarga < 0 || cabecalho->sectionSize(c) > cabecalho->sectionSize(maisLarga)))
            maisLarga = c;
    const auto alem = [&](int c) {
        return cabecalho->sectionPosition(c) + cabecalho->sectionSize(c) > lista->viewport()->width();
    };
    for (int c = 0; c < m->columnCount(); ++c) {
        if (cabecalho->isSectionHidden(c) || descritivas.contains(c) || c == maisLarga || !alem(c))
            continue;
        if (cabecalho->visualIndex(c) > cabecalho->visualIndex(maisLarga) && alem(maisLarga))
            continue;
        const QString titulo = m->headerData(c, Qt::Horizontal).toString();
        out << QStringLiteral("\"%1\" além da borda da lista (até %2 de %3 px)")
                   .arg(titulo.isEmpty() ? QStringLiteral("coluna %1").arg(c) : titulo)
                   .arg(cabecalho->sectionPosition(c) + cabecalho->sectionSize(c))
                   .arg(lista->viewport()->width());
    }
    // Point columns reach past the right edge only once the descriptive ones have given up their
    // width: down to their header, or to a dozen characters.
    const int minimo = lista->fontMetrics().averageCharWidth() * 12;
    for (int c : descritivas)
        if (!alemDaBorda.isEmpty() &&
            cabecalho->sectionSize(c) > std::max(cabecalho->sectionSizeHint(c), minimo))
            out << QStringLiteral("\"%1\" com %2 enquanto %3 passa da borda da lista")
                       .arg(m->headerData(c, Qt::Horizontal).toString())
                       .arg(cabecalho->sectionSize(c))
                       .arg(alemDaBorda.join(QStringLiteral(", ")));
    return out;
}

// A named list of a window, after pressing the window's named search button (none: as it opened).
QAbstractItemView* listaDe(QWidget* janela, const char* botao, const char* lista) {
    if (!janela)
        return nullptr;
    if (auto* b = janela->findChild<QPushButton*>(QLatin1String(botao)))
        b->click();
    concluir(janela);
    return janela->findChild<QAbstractItemView*>(QLatin1String(lista));
}

} // namespace

// Every list at its window's default size with the demo's data: the columns that carry the point of
// the list (states, values, numbers, dates, keys, series) whole and in view; names and descriptions
// give up width first and give their full text on hover.
TEST_F(JanelasNaTela, EveryListShowsItsPointColumnsWhole) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 768));
    TfrmPrincipal principal(ambienteJanela());
    ASSERT_NO_FATAL_FAILURE(entrar(principal));

    const struct Caso {
        const char* nome;
        QStringList descritivas; // by header: names and descriptions
        std::function<QAbstractItemView*(Contexto&)> abrir;
    } casos[] = {
        {"gerenciar-nfe",
         {QStringLiteral("Emitente Razão Social")},
         [](Contexto& c) -> QAbstractItemView* { return gerenciarComNotas(c)->gradeNFe(); }},
        {"gerenciar-cte",
         {QStringLiteral("Emitente")},
         [](Contexto& c) -> QAbstractItemView* { return gerenciarCTe(c)->gradeCTe(); }},
        {"gerenciar-manifestacao",
         {QStringLiteral("Emitente")},
         [](Contexto& c) -> QAbstractItemView* { return gerenciarManifestacao(c)->gradeManifesto(); }},
        {"gerenciar-itens",
         {QStringLiteral("Descrição - Produto NF-e"),
          QStringLiteral("Produto Interno a ser escriturado no livro fiscal"), QStringLiteral("Tipo Item")},
         [](Contexto& c) -> QAbstractItemView* {
             AbaItens* aba = itensDaPrimeira(c);
             return aba ? aba->grade() : nullptr;
         }},
        {"gerenciar-item-produtos",
         {QStringLiteral("Descrição"), QStringLiteral("Tipo")},
         [](Contexto& c) -> QAbstractItemView* {
             PopupProdutos* popup = produtosDoEditor(c);
             if (!popup)
                 return nullptr;
             popup->findChild<QLineEdit*>(QStringLiteral("edtPesquisaProduto"))->setText(QStringLiteral("-"));
             popup->btnPesquisaProdutosClick();
             concluir(popup);
             return popup->ListViewListaProduto();
         }},
        {"emitidos-nfe",
         {QStringLiteral("Razão - Destinatário")},
         [](Contexto& c) { return listaDe(peloBloco(c, Bloco::DFeEmitidos), "btnPesquisaNFe", "GridNFe"); }},
        {"emitidos-cte",
         {QStringLiteral("Razão Destinatário")},
         [](Contexto& c) -> QAbstractItemView* {
             auto* janela = qobject_cast<TfrmDFeEmitidos*>(peloBloco(c, Bloco::DFeEmitidos));
             if (!janela)
                 return nullptr;
             janela->btnCTeClick();
             janela->btnPesquisaCTeClick();
             concluir(janela);
             return janela->gradeCTe();
         }},
        {"empresas",
         {QStringLiteral("Razão"), QStringLiteral("Município")},
         [](Contexto& c) {
             return listaDe(peloBloco(c, Bloco::GerenciarEmpresa), "btnSearch", "GridListaEmpresa");
         }},
        {"usuarios",
         {QStringLiteral("E-Mail"), QStringLiteral("Nome")},
         [](Contexto& c) {
             return listaDe(peloBloco(c, Bloco::GerenciarUsuario), "btnSearch", "GridListaUsuarios");
         }},
        {"relacao-itens",
         {QStringLiteral("Descrição"), QStringLiteral("Tipo Item")},
         [](Contexto& c) {
             return listaDe(peloBloco(c, Bloco::RelacaoItens), "btnSearch", "GridListaItens");
         }},
        {"certificados",
         {QStringLiteral("Razão")},
         [&](Contexto& c) {
             QWidget* janela = seletorCertificado(c, pasta.path());
             return janela->findChild<QAbstractItemView*>(QStringLiteral("gridCertificados"));
         }},
        {"centro-custo",
         {QStringLiteral("Descrição Centro Custo")},
         [](Contexto& c) {
             return listaDe(peloBloco(c, Bloco::CentroCusto), "btnSearch", "GridListaCentroCusto");
         }},
    };
    const QString capturas = qEnvironmentVariable("TARVELIN_CAPTURAS");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::vector<std::unique_ptr<QWidget>> proprias;
        Contexto c{principal, dialogos, servidor->config(), proprias};
        QPointer<QAbstractItemView> lista = caso.abrir(c);
        ASSERT_TRUE(lista);
        concluir(lista->window());
        EXPECT_TRUE(lista->isVisible());
        EXPECT_GT(lista->model()->rowCount(), 0) << "a list with rows to measure";
        const QStringList cortadas = colunasCortadas(lista, caso.descritivas);
        EXPECT_TRUE(cortadas.isEmpty())
            << caso.nome << ":\n  " << cortadas.join(QStringLiteral("\n  ")).toStdString();
        if (!capturas.isEmpty()) {
            QCoreApplication::processEvents(); // the scroll bars follow the widths
            QDir().mkpath(capturas);
            lista->window()->grab().save(
                QDir(capturas).filePath(QStringLiteral("colunas-%1.png").arg(QLatin1String(caso.nome))));
        }
        for (int volta = 0; volta < 3; ++volta) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &principal && w->isVisible())
                    w->close();
            QCoreApplication::processEvents();
        }
        proprias.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        principal.show();
    }
}
