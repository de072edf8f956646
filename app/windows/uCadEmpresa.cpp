/*
 * Runs the window for the logged-in user's companies: a searchable list and a data page filled
 * from a digital certificate or from the chosen row. ChamaForm opens it with the login record that
 * the list query and the save read, so it has to come first. New, edit and save hand copies of
 * what they need to emSegundoPlano, and its callbacks fill the widgets or report the failure.
 * iState decides whether a save inserts or changes, and m_caminhoCertificado decides whether it
 * also sends a certificate file.
 */
#include "uCadEmpresa.h"
#include "ui_uCadEmpresa.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "QDUtils.h"
#include "SqlText.h"
#include "StoreCertificados.h"
#include "TDFeSSL.h"
#include "Tarefas.h"
#include "uCadUsuario.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty CNPJ stays empty instead of going through the mask, so a blank cell or field still
// tests as blank later.
QString mascara(const QString& cnpj) {
    return cnpj.isEmpty() ? QString() : TQDUtils::MascaraCNPJ(cnpj, true);
}

// The CNPJ column shows masked; sorting keeps the stored digits.
class EmpresaModel : public CadastroModel {
public:
    using CadastroModel::CadastroModel;
    // The column is found by its title, so the text compared here must stay equal to the title
    // given to the model in the constructor. Roles other than the display one get the stored
    // digits.
    QVariant data(const QModelIndex& index, int role) const override {
        QVariant v = CadastroModel::data(index, role);
        if (role == Qt::DisplayRole &&
            headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() == u"CNPJ")
            return mascara(v.toString());
        return v;
    }
};

} // namespace

// Prepares the three tables, hands the widgets and the list model to montar, then connects the
// buttons that belong to this window alone.
TfrmCadEmpresa::TfrmCadEmpresa(AmbienteCadastro ambiente, ContaEmail email, Chaves chaves, QWidget* parent)
    : JanelaCadastro(std::move(ambiente), parent)
    , m_ui(std::make_unique<Ui::TfrmCadEmpresa>())
    , m_email(std::move(email))
    , m_chaves(std::move(chaves)) {
    m_ui->setupUi(this);
    // The columns are declared before the table goes to the model below.
    CadastroEmpresa::declararLista(tableViewEmpresa);
    CadastroEmpresa::declararUFs(m_ufs);
    CadastroEmpresa::declararCidades(m_cidades);
    // The companies are the user's, not the active company's: no company label, and the list stays
    // when the active company changes.
    const QList<QWidget*> menu = {m_ui->btnNovo, m_ui->btnEditar, m_ui->btnRelacaoUsuarioEmpresa};
    // The six numbers go with the six titled columns. The five fields without a title are named
    // again in the last list; they are there for btnEditarClick, which reads them from the row.
    montar({.paginas = m_ui->tcUsuarios,
            .paginaLista = m_ui->tbListagem,
            .paginaDados = m_ui->tbDados,
            .grade = m_ui->GridListaEmpresa,
            .buscar = m_ui->btnSearch,
            .pesquisa = m_ui->edtPesquisa,
            .editar = m_ui->btnEditar,
            .gravar = m_ui->btnGravar,
            .voltar = m_ui->btnVoltar,
            .sair = m_ui->btnSair,
            .menu = menu,
            .realcados = menu},
           {&tableViewEmpresa,
            new EmpresaModel(
                tableViewEmpresa,
                {{QStringLiteral("EMP_SITUACAO"), QStringLiteral("Situação")},
                 {QStringLiteral("EMP_ID"), QStringLiteral("ID")},
                 {QStringLiteral("EMP_RAZAO"), QStringLiteral("Razão"), TFDMemTableColuna::Descritiva},
                 {QStringLiteral("EMP_CNPJ"), QStringLiteral("CNPJ")},
                 {QStringLiteral("EMP_INSC_MUNICIPAL"), QStringLiteral("IM")},
                 {QStringLiteral("MI_NOME"), QStringLiteral("Município"), TFDMemTableColuna::Descritiva},
                 {QStringLiteral("EMP_DATA_VENC_CERT"), QString()},
                 {QStringLiteral("UF_SIGLA"), QString()},
                 {QStringLiteral("MI_ID"), QString()},
                 {QStringLiteral("EMP_CERTIFICADO"), QString()},
                 {QStringLiteral("EMP_NOME_ARQUIVO"), QString()}},
                QStringLiteral("EMP_SITUACAO"), this),
            CadastroEmpresa::declararLista,
            {80, 100, 450, 200, 110, 200},
            {QStringLiteral("EMP_DATA_VENC_CERT"), QStringLiteral("UF_SIGLA"), QStringLiteral("MI_ID"),
             QStringLiteral("EMP_CERTIFICADO"), QStringLiteral("EMP_NOME_ARQUIVO")}});
    Cadastro::maiusculas(m_ui->edtPesquisa);
    // With the tab bar hidden the user cannot jump to the data page, which would otherwise open
    // without a state or loaded fields.
    m_ui->tcUsuarios->tabBar()->hide();
    // The lowest date stands for "no expiry date": loading a null date sets it and btnGravarClick
    // leaves the expiry unset when it finds it.
    m_ui->DateEdit1->setMinimumDate(QDate(1900, 1, 1));
    // Qt shows this text while the date is at its minimum. It has to be a space, because an empty
    // text turns the feature off and 01/01/1900 would appear.
    m_ui->DateEdit1->setSpecialValueText(QStringLiteral(" "));
    m_ui->DateEdit1->setDate(m_ui->DateEdit1->minimumDate());

    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmCadEmpresa::btnNovoClick);
    connect(m_ui->btnSelCertificado, &QPushButton::clicked, this, &TfrmCadEmpresa::btnSelCertificadoClick);
    connect(m_ui->btnSelArquivo, &QPushButton::clicked, this, &TfrmCadEmpresa::btnSelArquivoClick);
    connect(m_ui->btnRelacaoUsuarioEmpresa, &QPushButton::clicked, this,
            &TfrmCadEmpresa::btnRelacaoUsuarioEmpresaClick);
    // textActivated fires for a choice by the user and not for setCurrentIndex, so loading a
    // company does not start a second reading of the cities. The 0 means no city is preselected.
    connect(m_ui->edtUF, &QComboBox::textActivated, this, [this](const QString& uf) {
        // An exception must not leave a slot and reach Qt's event loop, so a failed reading ends
        // here as a message.
        try {
            carregarCidades(uf, 0);
        } catch (const std::exception& e) {
            erro(mensagemDe(e));
        }
    });
    // Tied to the page change itself, so the exit button follows the page whichever method
    // switches it.
    connect(m_ui->tcUsuarios, &QTabWidget::currentChanged, this,
            [this] { m_ui->btnSair->setEnabled(naLista()); });
    connect(m_ui->btnVerSenha, &QToolButton::toggled, this,
            [this](bool ver) { m_ui->edtSenha->setEchoMode(ver ? QLineEdit::Normal : QLineEdit::Password); });
}

// The task callbacks use m_ui and the tables. They are ended in this body because the members are
// destroyed as soon as it finishes, before the base class destructor runs.
TfrmCadEmpresa::~TfrmCadEmpresa() {
    encerrarTarefasDe(this);
}

// Drops what the previous opening left, the picked file and the copied profile, before the window
// opens again for the new login record.
void TfrmCadEmpresa::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    m_caminhoCertificado.clear();
    m_perfil.reset();
    // Filled only when there is a profile. After the reset above, a null pointer leaves m_perfil
    // empty instead of keeping the profile of the last opening.
    if (perfil)
        m_perfil.emplace(*perfil);
    // When a profile is loaded, its EmpresaEditar alone decides the edit right; funcionario()
    // counts only without one.
    abrir(pDadosBasicos, perfil ? perfil->EmpresaEditar : pDadosBasicos.funcionario());
}

// The base class handles the closing first, so whoever listens to fechada acts after it.
void TfrmCadEmpresa::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    Q_EMIT fechada();
}

void TfrmCadEmpresa::limparCampos() {
    for (QLineEdit* c : {m_ui->edtID, m_ui->edtRazao, m_ui->edtCNPJ, m_ui->edtSerieCertificado,
                         m_ui->edtArquivoCertificado, m_ui->edtSenha})
        c->clear();
    // The path goes together with the file name shown on the page. Otherwise a file picked for one
    // company could be saved with the next one.
    m_caminhoCertificado.clear();
}

// Filters by the logged-in user, not by the active company. The search field and the order are
// passed as combo positions, so the items in the form must keep the order that
// CadastroEmpresa::sqlLista expects.
QString TfrmCadEmpresa::sqlLista() const {
    return CadastroEmpresa::sqlLista(SqlText::IdDeTexto(m_dados.UsuarioLogadoID),
                                     m_ui->edtCampoPesquisa->currentIndex(), m_ui->edtPesquisa->text(),
                                     m_ui->edtOrdenar->currentIndex());
}

bool TfrmCadEmpresa::getDados() {
    return pesquisar();
}

// Each item shows the abbreviation and carries UF_ID as its data, which is the value
// btnGravarClick saves.
void TfrmCadEmpresa::preencherUFs(TFDMemTable ufs) {
    m_ufs = std::move(ufs);
    m_ui->edtUF->clear();
    for (m_ufs.First(); !m_ufs.Eof(); m_ufs.Next())
        m_ui->edtUF->addItem(m_ufs.FieldByName(QStringLiteral("UF_SIGLA"))->AsString(),
                             m_ufs.FieldByName(QStringLiteral("UF_ID"))->AsLargeInt());
    // Adding the first item to an empty combo selects it. Going back to -1 forces a real choice,
    // since the save refuses an index below zero.
    m_ui->edtUF->setCurrentIndex(-1);
}

// Clears the cities before reading, so a failed reading leaves none from the previous state on
// offer. The reading is done directly, not through emSegundoPlano.
void TfrmCadEmpresa::carregarCidades(const QString& uf, qint64 cidade) {
    m_ui->edtCidade->clear();
    if (uf.trimmed().isEmpty())
        return;
    preencherCidades(CadastroEmpresa::lerCidades(m_ambiente.servidor, uf.trimmed()), cidade);
}

// Takes over the table and selects the city with the given id; zero or less selects none.
void TfrmCadEmpresa::preencherCidades(TFDMemTable cidades, qint64 cidade) {
    m_cidades = std::move(cidades);
    m_ui->edtCidade->clear();
    for (m_cidades.First(); !m_cidades.Eof(); m_cidades.Next())
        m_ui->edtCidade->addItem(m_cidades.FieldByName(QStringLiteral("MI_NOME"))->AsString(),
                                 m_cidades.FieldByName(QStringLiteral("MI_ID"))->AsLargeInt());
    // findData gives -1 for an id that is not in the list, so a stored city missing from this
    // state also ends as "none selected" and the save asks for one.
    m_ui->edtCidade->setCurrentIndex(cidade > 0 ? m_ui->edtCidade->findData(cidade) : -1);
}

// Reads the states first and shows the data page only in the success callback, so the page never
// appears with an unfilled state combo.
void TfrmCadEmpresa::btnNovoClick() {
    limparCampos();
    iState = TState::TInsert;
    emSegundoPlano(
        QStringLiteral("aguarde..."),
        [servidor = m_ambiente.servidor] { return CadastroEmpresa::lerUFs(servidor); },
        [this](TFDMemTable ufs) {
            preencherUFs(std::move(ufs));
            // The cities depend on a state, and preencherUFs has just left none selected.
            m_ui->edtCidade->clear();
            m_ui->DateEdit1->setDate(m_ui->DateEdit1->minimumDate());
            mostrarDados();
        },
        [this](const QString& motivo) { erro(motivo); });
}

// Loads the states and the row's cities in one background step, then fills the page from the row.
// The page is shown last, once every field is set.
void TfrmCadEmpresa::btnEditarClick() {
    const int linha = linhaEscolhida();
    if (tableViewEmpresa.IsEmpty() || linha < 0)
        return erro(QStringLiteral("Nenhum registro encontrado para alteração."));
    limparCampos();
    iState = TState::TAlterando;
    // Grid rows count from zero and records from one: row 0 is record 1.
    tableViewEmpresa.SetRecNo(linha + 1);
    // Read before the task starts, so the background work needs only copies of the server and this
    // text and does not touch the table.
    const QString uf = tableViewEmpresa.FieldByName(QStringLiteral("UF_SIGLA"))->AsString();
    emSegundoPlano(
        QStringLiteral("aguarde..."),
        [servidor = m_ambiente.servidor, uf] {
            auto ufs = CadastroEmpresa::lerUFs(servidor);
            TFDMemTable cidades;
            // Declared even when nothing is read, so a row without a state still returns a table
            // with its columns.
            CadastroEmpresa::declararCidades(cidades);
            if (!uf.isEmpty())
                cidades = CadastroEmpresa::lerCidades(servidor, uf);
            return std::make_pair(std::move(ufs), std::move(cidades));
        },
        [this, linha](std::pair<TFDMemTable, TFDMemTable> r) {
            preencherUFs(std::move(r.first));
            // The table has a single current record, which may have moved while the reading ran,
            // so it is set again before the fields are read.
            tableViewEmpresa.SetRecNo(linha + 1);
            const auto campo = [this](const char* nome) {
                return tableViewEmpresa.FieldByName(QLatin1String(nome));
            };
            m_ui->edtID->setText(campo("EMP_ID")->AsString());
            Cadastro::definirTexto(m_ui->edtRazao, campo("EMP_RAZAO")->AsString(),
                                   CadastroEmpresa::tamanhoRazao);
            m_ui->edtCNPJ->setText(mascara(campo("EMP_CNPJ")->AsString()));
            // "A" selects position 0 and any other value position 1. btnGravarClick turns the
            // positions back into "A" and "I", so the two items must keep this order.
            m_ui->edtSituacao->setCurrentIndex(campo("EMP_SITUACAO")->AsString() == u"A" ? 0 : 1);
            m_ui->edtSerieCertificado->setText(campo("EMP_CERTIFICADO")->AsString());
            Cadastro::definirTexto(m_ui->edtArquivoCertificado, campo("EMP_NOME_ARQUIVO")->AsString(),
                                   CadastroEmpresa::tamanhoArquivo);
            // The stored password is never shown: an empty field keeps it.
            m_ui->edtSenha->clear();
            m_ui->edtInscricaoMunicipal->setText(campo("EMP_INSC_MUNICIPAL")->AsString());
            // A null expiry becomes the lowest date, which the field shows as blank.
            m_ui->DateEdit1->setDate(campo("EMP_DATA_VENC_CERT")->IsNull()
                                         ? m_ui->DateEdit1->minimumDate()
                                         : campo("EMP_DATA_VENC_CERT")->AsDateTime().date());
            // Selecting by code does not fire textActivated, so the cities are filled below from
            // the ones already read. A state not found gives -1 and leaves the city list empty.
            const int iUf = m_ui->edtUF->findText(campo("UF_SIGLA")->AsString());
            m_ui->edtUF->setCurrentIndex(iUf);
            m_ui->edtCidade->clear();
            if (iUf >= 0)
                preencherCidades(std::move(r.second), campo("MI_ID")->AsLargeInt());
            mostrarDados();
        },
        [this](const QString& motivo) { erro(motivo); });
}

// Gets the serial number of the chosen certificate, reads its data from the store list or by
// loading it, checks expiry and owner, and only then fills the page.
void TfrmCadEmpresa::btnSelCertificadoClick() {
    TDFeSSL ssl;
    ssl.SSLType = TSSLType::LT_TLSv1_2;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.PastaCertificados = m_chaves.pastaCertificados;
    ssl.ModuloPKCS11 = m_chaves.moduloPKCS11;
    try {
        const QString serie = ssl.SelecionarCertificado();
        if (serie.isEmpty())
            return;
        // A certificate on a token or card is read as the store lists it: its PIN (the certificate
        // password of the registration) is needed to sign with it, not to read its data.
        TDadosCertificado dados;
        bool noToken = false;
        ssl.LerCertificadosStore();
        // Only an entry of type tpcA3 with the chosen serial number ends the search. A certificate
        // of another type leaves noToken false and is loaded below.
        for (int i = 0; i < ssl.ListaCertificados().Count() && !noToken; ++i) {
            const TDadosCertificado& c = ssl.ListaCertificados()[i];
            if (c.NumeroSerie == serie && c.Tipo == TSSLTipoCertificado::tpcA3) {
                dados = c;
                noToken = true;
            }
        }
        if (!noToken) {
            ssl.CarregarCertificado();
            dados = ssl.DadosCertificado();
        }
        bool usar = true;
        // Only the dates are compared, so a certificate is accepted without a question through its
        // last day: one expiring on the 10th raises the question from the 11th on.
        if (dados.DataVenc.date() < m_ambiente.agora().date())
            usar = m_ambiente.dialogos->mensagem(
                       this, TipoMensagem::Confirmacao,
                       QStringLiteral(
                           "Certificado digital selecionado está vencido!\rDeseja usá-lo para obter os "
                           "dados da empresa?")) == Resposta::Sim;
        if (iState == TState::TAlterando) {
            // The first eight digits of a CNPJ identify the company and the next four its branch.
            // A registered 12345678000195 therefore accepts a certificate of 12345678000276, as
            // both give 12345678. The field is masked, so somenteCnpj has to strip it first.
            if (CadastroEmpresa::somenteCnpj(m_ui->edtCNPJ->text()).left(8) != dados.CNPJ.left(8))
                return erro(QStringLiteral("Erro.\rO certificado não pertence a empresa selecionada!"));
        } else {
            // This also drops a file and a password entered earlier. For a new company the
            // certificate therefore has to be selected before the file.
            limparCampos();
        }
        if (!usar)
            return;
        Cadastro::definirTexto(m_ui->edtRazao, dados.RazaoSocial, CadastroEmpresa::tamanhoRazao);
        m_ui->edtSerieCertificado->setText(dados.NumeroSerie);
        // In an edit the registered CNPJ stays, even when the certificate belongs to another
        // branch. For a new company the field was cleared above and takes the certificate's
        // number.
        if (m_ui->edtCNPJ->text().trimmed().isEmpty())
            m_ui->edtCNPJ->setText(mascara(dados.CNPJ));
        m_ui->DateEdit1->setDate(dados.DataVenc.date());
    } catch (const std::exception& e) {
        erro(mensagemDe(e));
    }
}

void TfrmCadEmpresa::btnSelArquivoClick() {
    const QString arquivo = m_ambiente.dialogos->abrirArquivo(
        this, QStringLiteral("Selecionar Arquivo"), QStringLiteral("Certificado digital (*.pfx *.p12)"));
    // Cancelling keeps the file picked before.
    if (arquivo.isEmpty())
        return;
    // The page and the record carry only the file name. The full path is kept apart, for
    // btnGravarClick to read the contents.
    Cadastro::definirTexto(m_ui->edtArquivoCertificado, QFileInfo(arquivo).fileName(),
                           CadastroEmpresa::tamanhoArquivo);
    m_caminhoCertificado = arquivo;
}

// Checks the fields and gathers them in d, then writes in the background. An exception in the
// first part becomes a message and the write does not start.
void TfrmCadEmpresa::btnGravarClick() {
    CadastroEmpresa::Dados d;
    try {
        if (m_ui->edtRazao->text().trimmed().isEmpty() || m_ui->edtCNPJ->text().trimmed().isEmpty() ||
            m_ui->edtSerieCertificado->text().trimmed().isEmpty()) {
            m_ui->edtRazao->setFocus();
            throw Exception(
                QStringLiteral("Erro. Selecione um certificado digital para obter os dados da empresa."));
        }
        const QString razao = m_ui->edtRazao->text().trimmed();
        Cadastro::exigirTamanho(razao, CadastroEmpresa::tamanhoRazao, QStringLiteral("Razão"));
        const QString arquivo = m_ui->edtArquivoCertificado->text().trimmed();
        Cadastro::exigirTamanho(arquivo, CadastroEmpresa::tamanhoArquivo,
                                QStringLiteral("Arquivo certificado"));
        const QString senha = m_ui->edtSenha->text();
        Cadastro::exigirTamanho(senha, CadastroEmpresa::tamanhoSenha, QStringLiteral("Senha do Certificado"));
        // A stored file keeps its stored password when the field stays empty; a new file needs its own.
        if (!m_caminhoCertificado.isEmpty() && !arquivo.isEmpty() && senha.trimmed().isEmpty())
            throw Exception(QStringLiteral("Informe a senha do certificado digital!"));
        if (m_ui->edtUF->currentIndex() < 0)
            throw Exception(QStringLiteral("Selecione a UF da empresa."));
        if (m_ui->edtCidade->currentIndex() < 0)
            throw Exception(QStringLiteral("Selecione o municipio da empresa."));
        d.inclusao = iState == TState::TInsert;
        // A new company goes with id 0; a change uses the id that btnEditarClick put in the field.
        d.id = d.inclusao ? 0 : SqlText::IdDeTexto(m_ui->edtID->text());
        d.usuarioLogado = SqlText::IdDeTexto(m_dados.UsuarioLogadoID);
        d.razao = razao;
        // The field shows the masked number, so the mask is removed before saving.
        d.cnpj = CadastroEmpresa::somenteCnpj(m_ui->edtCNPJ->text());
        d.serie = m_ui->edtSerieCertificado->text().trimmed();
        d.situacao = m_ui->edtSituacao->currentIndex() == 0 ? QStringLiteral("A") : QStringLiteral("I");
        d.uf = m_ui->edtUF->currentData().toLongLong();
        d.cidade = m_ui->edtCidade->currentData().toLongLong();
        d.inscricaoMunicipal = m_ui->edtInscricaoMunicipal->text().trimmed();
        // At the lowest date the field is blank, and the expiry stays unset instead of being saved
        // as 1900.
        if (m_ui->DateEdit1->date() != m_ui->DateEdit1->minimumDate())
            d.vencimento = QDateTime(m_ui->DateEdit1->date(), QTime(0, 0));
        // With only blanks in the field senhaCifrada is not set, which is how an edit keeps the
        // stored password.
        if (!senha.trimmed().isEmpty())
            d.senhaCifrada = TQDUtils::Criptografia(QStringLiteral("E"), senha, m_chaves.senhaCertificado);
        // Entered only for a file picked since the last clearing. A name that merely came from the
        // list has no path, so such an edit carries no file contents.
        if (!m_caminhoCertificado.isEmpty() && !arquivo.isEmpty() &&
            QFileInfo::exists(m_caminhoCertificado)) {
            QFile f(m_caminhoCertificado);
            if (!f.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Erro. Não foi possível ler o arquivo do certificado."));
            d.pfx = f.readAll();
            // A file the consultation could not open later is refused now, with the reason.
            CadastroEmpresa::verificarPfx(d.pfx, senha);
            d.nomeArquivo = arquivo;
            // The file goes into the certificate store folder too, with its password, so the
            // certificate also loads by its serial number without the password.
            if (!m_chaves.pastaCertificados.isEmpty())
                StoreCertificados(m_chaves.pastaCertificados).importar(d.pfx, senha, m_caminhoCertificado);
        }
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    // Built before the task starts and captured by copy below, because the failure callback runs
    // after this method has returned.
    const auto falhou =
        falhaRegistrada(QStringLiteral("gravar"),
                        QStringLiteral("Ocorreu um erro ao gravar os dados.\rTente novamente mais tarde."));
    emSegundoPlano(
        QStringLiteral("aguarde. gravando dados..."),
        [servidor = m_ambiente.servidor, d] { return CadastroEmpresa::gravar(servidor, d); },
        [this](CadastroEmpresa::Resultado r) {
            raise();
            // The data page stays open with what was typed; only a successful write goes back to
            // the list.
            if (r == CadastroEmpresa::Resultado::JaCadastrado)
                return erro(QStringLiteral("Empresa já cadastrada no sistema!"), TipoMensagem::Aviso);
            // erro also shows good news: the message type makes it an information box.
            erro(QStringLiteral("Dados gravado com sucesso!"), TipoMensagem::Informacao);
            voltarParaLista();
            // Runs the search again so the list shows the saved company.
            getDados();
        },
        [this, falhou](const QString& motivo) {
            raise();
            falhou(motivo);
        });
}

// Opens the user window as if the selected company were the active one. The login fields are
// copied and the company fields come from the row, so m_dados keeps the real active company.
void TfrmCadEmpresa::btnRelacaoUsuarioEmpresaClick() {
    const int linha = linhaEscolhida();
    if (tableViewEmpresa.IsEmpty() || linha < 0)
        return erro(
            QStringLiteral("Erro. Nenhuma empresa selecionada! \rPor favor selecione uma empresa para "
                           "relacionar com usuário!"));
    try {
        tableViewEmpresa.SetRecNo(linha + 1);
        TDadosBasico temporario;
        temporario.UsuarioLogadoID = m_dados.UsuarioLogadoID;
        temporario.UsuarioLogadoNome = m_dados.UsuarioLogadoNome;
        temporario.UsuarioLogadoAdmin = m_dados.UsuarioLogadoAdmin;
        temporario.UsuarioLogadoEmail = m_dados.UsuarioLogadoEmail;
        temporario.UsuarioFuncionarioVesk = m_dados.UsuarioFuncionarioVesk;
        temporario.EmpresaAtivaID = tableViewEmpresa.FieldByName(QStringLiteral("EMP_ID"))->AsString();
        temporario.EmpresaAtivaRazao = tableViewEmpresa.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString();
        temporario.EmpresaAtivaCNPJ =
            mascara(tableViewEmpresa.FieldByName(QStringLiteral("EMP_CNPJ"))->AsString());
        temporario.EmpresaAtivaMunicipio =
            tableViewEmpresa.FieldByName(QStringLiteral("MI_NOME"))->AsString();
        temporario.EmpresaAtivaUF = tableViewEmpresa.FieldByName(QStringLiteral("UF_SIGLA"))->AsString();
        // Destroys an earlier window first. Assigning the new one directly would build it while
        // the old one still existed.
        m_cadUsuario.reset();
        m_cadUsuario = std::make_unique<TfrmCadUsuario>(m_ambiente, m_email, m_chaves.cifra, this);
        // "Novo" and "Editar" there follow the same profile as the main window's own user window.
        m_cadUsuario->ChamaForm(temporario, true, m_perfil ? &*m_perfil : nullptr);
        // This ChamaForm runs exec(), so the line is reached only after the user window has
        // closed.
        m_cadUsuario.reset();
    } catch (const std::exception& e) {
        m_cadUsuario.reset();
        erro(QStringLiteral("Erro. Não foi possível carregar dados usuário.\r") + mensagemDe(e));
    }
}
