/*
 * Runs the shared course of the registration windows: turning between list and data page, enabling
 * the menu, opening for a login, and passing searches and failures to the hooks of the derived
 * window. montar comes first, because paging, rights and searches all work on the parts and the
 * list record it stores. abrir then takes over the login through preparar, drops a list that
 * belongs to another company and shows the window, whose show event applies the rights. A search
 * runs from btnSearchClick through pesquisar into Cadastro::carregarLista, which calls back the
 * derived sqlLista.
 */
#include "JanelaCadastro.h"

#include "AvisoListaVazia.h"
#include "CadastroServidor.h"
#include "Exception.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>

#include <type_traits>

namespace {

// The container has to be a QTabWidget or a QStackedWidget: whatever is not the first is taken as
// the second.
QWidget* paginaAtual(const QWidget* paginas) {
    if (const auto* abas = qobject_cast<const QTabWidget*>(paginas))
        return abas->currentWidget();
    return qobject_cast<const QStackedWidget*>(paginas)->currentWidget();
}

// Two casts are needed because the two container classes share no base that declares
// setCurrentWidget. The page must already belong to the container.
void mostrarPagina(QWidget* paginas, QWidget* pagina) {
    if (auto* abas = qobject_cast<QTabWidget*>(paginas))
        abas->setCurrentWidget(pagina);
    else
        qobject_cast<QStackedWidget*>(paginas)->setCurrentWidget(pagina);
}

} // namespace

template <class Janela>
JanelaCadastro<Janela>::JanelaCadastro(AmbienteCadastro ambiente, QWidget* parent)
    : Janela(parent, Qt::Window)
    , m_ambiente(std::move(ambiente)) {}

template <class Janela>
void JanelaCadastro<Janela>::montar(const Partes& partes, const Grade& grade) {
    m_partes = partes;
    m_modelo = grade.modelo;
    // The window is the proxy's parent and so deletes it.
    m_proxy = new QSortFilterProxyModel(this);
    Cadastro::configurarGrade(partes.grade, m_proxy, m_modelo, grade.larguras, grade.ocultos);
    Cadastro::realcarAoPassar(partes.realcados);
    // The values follow the member order of Cadastro::Lista. metaObject() is virtual, so montar
    // has to be called from the derived constructor's body or later for the log name to be that of
    // the derived class. The last lambda calls erro at the time of the failure and therefore
    // reaches a window's own override.
    m_lista = {this,
               partes.grade,
               grade.tabela,
               m_modelo,
               grade.declarar,
               QString::fromLatin1(this->metaObject()->className()),
               [this](const QString& mensagem) { erro(mensagem); }};
    mostrarPaginaLista();

    // The lambdas call the virtual handlers, so a window changes a button by overriding its
    // method, without connecting again. With `this` as context, Qt drops the connections when the
    // window goes.
    QObject::connect(partes.buscar, &QAbstractButton::clicked, this, [this] { btnSearchClick(); });
    QObject::connect(partes.pesquisa, &QLineEdit::returnPressed, this, [this] { btnSearchClick(); });
    QObject::connect(partes.editar, &QAbstractButton::clicked, this, [this] { btnEditarClick(); });
    QObject::connect(partes.gravar, &QAbstractButton::clicked, this, [this] { btnGravarClick(); });
    QObject::connect(partes.voltar, &QAbstractButton::clicked, this, [this] { btnVoltarClick(); });
    QObject::connect(partes.sair, &QAbstractButton::clicked, this, [this] { btnSairClick(); });
    // In a dialog no button is pressed by Enter: in the search text it searches, in any other field
    // it does nothing (else the dialog's first button would leave the list or close the window).
    if constexpr (std::is_same_v<Janela, QDialog>)
        for (QPushButton* b : this->template findChildren<QPushButton*>())
            b->setAutoDefault(false);
}

template <class Janela>
void JanelaCadastro<Janela>::preparar(const TDadosBasico& dados, bool podeEditar) {
    m_dados = dados;
    m_podeEditar = podeEditar;
    if (m_partes.rotuloEmpresa)
        m_partes.rotuloEmpresa->setText(Cadastro::rotuloEmpresa(dados));
}

template <class Janela>
void JanelaCadastro<Janela>::abrir(const TDadosBasico& dados, bool podeEditar) {
    try {
        preparar(dados, podeEditar);
        // The shown company starts empty, so a first opening for company "3" enters here, a second
        // one for "3" keeps the list and the open page, and one for "4" enters again. Windows
        // without a company label skip this.
        if (m_partes.rotuloEmpresa && dados.EmpresaAtivaID != m_empresaMostrada) {
            m_empresaMostrada = dados.EmpresaAtivaID;
            // The table is emptied before the model reloads, so that the grid takes up the empty
            // state.
            m_lista.tabela->EmptyDataSet();
            m_modelo->recarregar();
            listaAguardaBusca(m_partes.grade);
            aoTrocarEmpresa();
            // The page is turned before the rights are applied below, since aplicarDireitos leaves
            // the menu alone while the data page shows.
            mostrarPaginaLista();
        }
        // Already on screen, the window gets no show event: the rights of this login apply now.
        if (this->isVisible())
            aplicarDireitos();
        this->show();
        // show() changes nothing for a window already visible behind others; these two calls bring
        // it forward.
        this->raise();
        this->activateWindow();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
}

// There is no first-time guard, so FormShow runs again at later show events and has to bear
// repetition.
template <class Janela>
void JanelaCadastro<Janela>::showEvent(QShowEvent* event) {
    Janela::showEvent(event);
    FormShow();
}

template <class Janela>
void JanelaCadastro<Janela>::FormShow() {
    aplicarDireitos();
}

// While the data page shows, the menu stays disabled; a changed right then takes effect in
// voltarParaLista, where habilitarMenu reads m_podeEditar anew.
template <class Janela>
void JanelaCadastro<Janela>::aplicarDireitos() {
    if (naLista())
        habilitarMenu(true);
}

template <class Janela>
void JanelaCadastro<Janela>::erro(const QString& texto, TipoMensagem tipo) {
    m_ambiente.dialogos->mensagem(this, tipo, texto);
}

template <class Janela>
bool JanelaCadastro<Janela>::naLista() const {
    return paginaAtual(m_partes.paginas) == m_partes.paginaLista;
}

// The edit right outranks the request: habilitarMenu(true) without the right still disables the
// buttons.
template <class Janela>
void JanelaCadastro<Janela>::habilitarMenu(bool habilitar) {
    for (QWidget* botao : m_partes.menu)
        botao->setEnabled(habilitar && m_podeEditar);
}

template <class Janela>
void JanelaCadastro<Janela>::mostrarPaginaLista() {
    mostrarPagina(m_partes.paginas, m_partes.paginaLista);
}

template <class Janela>
void JanelaCadastro<Janela>::mostrarPaginaDados() {
    mostrarPagina(m_partes.paginas, m_partes.paginaDados);
}

template <class Janela>
void JanelaCadastro<Janela>::mostrarDados() {
    habilitarMenu(false);
    mostrarPaginaDados();
}

template <class Janela>
void JanelaCadastro<Janela>::voltarParaLista() {
    limparCampos();
    habilitarMenu(true);
    mostrarPaginaLista();
}

// The proxy is needed because sorting moves rows: the grid's top row may be row 5 of the table.
template <class Janela>
int JanelaCadastro<Janela>::linhaEscolhida() const {
    return Cadastro::linhaAtual(m_partes.grade, m_proxy);
}

// The statement is built before carregarLista returns, so sqlLista reads the search bar as it
// stands at the click. True means that the read has started, not that rows have arrived.
template <class Janela>
bool JanelaCadastro<Janela>::pesquisar() {
    return Cadastro::carregarLista(m_ambiente.servidor, m_lista, [this] { return sqlLista(); });
}

template <class Janela>
void JanelaCadastro<Janela>::btnSearchClick() {
    pesquisar();
}

template <class Janela>
void JanelaCadastro<Janela>::btnVoltarClick() {
    voltarParaLista();
}

template <class Janela>
void JanelaCadastro<Janela>::btnSairClick() {
    this->close();
}

template <class Janela>
void JanelaCadastro<Janela>::registrar(const QString& rotina, const QString& motivo) const {
    m_ambiente.servidor.log().registrar(NivelRegistro::Erro, m_lista.origem + u'.' + rotina, motivo);
}

// The texts are moved into the returned function, which outlives this call. The technical reason
// goes to the log alone; the user sees `mensagem`.
template <class Janela>
std::function<void(const QString&)> JanelaCadastro<Janela>::falhaRegistrada(QString rotina, QString mensagem,
                                                                            TipoMensagem tipo) {
    return [this, rotina = std::move(rotina), mensagem = std::move(mensagem), tipo](const QString& motivo) {
        registrar(rotina, motivo);
        erro(mensagem, tipo);
    };
}

// The template's bodies are visible only in this source, so other sources link against these two
// instantiations. A further base class needs a line here and its extern counterpart in the header.
template class JanelaCadastro<QWidget>;
template class JanelaCadastro<QDialog>;
