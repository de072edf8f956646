#include "FabricaJanelas.h"

#include "AmbienteCadastro.h"
#include "uCadCentroCusto.h"
#include "uCadEmpresa.h"
#include "uCadUsuario.h"
#include "uConfigSistema.h"
#include "uConsultaDFe.h"
#include "uControleEstoque.h"
#include "uDfeEmitidos.h"
#include "uEdocumentos.h"
#include "uGerenciarDFe.h"
#include "uPerfil.h"
#include "uRelacaoItens.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// How long a tile's window lives, and whether its failure to open is told to the user.
struct Definicao {
    bool mantida; // from its first opening until the user leaves; else one opening, modal
    bool falhaMostrada;
};

Definicao definicao(Bloco bloco) {
    switch (bloco) {
    case Bloco::ConsultaDFe:
        return {true, true};
    case Bloco::GerenciaDFe:
    case Bloco::ControleEstoque:
        return {false, true};
    case Bloco::Perfil:
    case Bloco::ConfiguracaoSistema:
        return {false, false};
    case Bloco::DFeEmitidos:
    case Bloco::DigitalizacaoDocumentos:
    case Bloco::GerenciarEmpresa:
    case Bloco::GerenciarUsuario:
    case Bloco::RelacaoItens:
    case Bloco::CentroCusto:
        break;
    }
    return {true, false};
}

// Closing a window ends its native window (its QWindow keeps no platform window); showing it again
// makes a new one. Qt's framebuffer platforms, the VNC screen among them, give a window's backing store
// only to the native window that existed when the store was made: the new native window has none, so
// the window shown again is never drawn, yet it lies on top of the screen's window stack and takes
// every click. A kept window therefore gives up its native window and backing store together once it
// is closed, and its next showing, wherever it comes from, makes both anew.
class NativaRenovada : public QWidget {
public:
    static void renovarSeFechada(QWidget& janela) {
        const QWindow* nativa = janela.windowHandle();
        if (!janela.isVisible() && nativa && !nativa->handle())
            (janela.*(&NativaRenovada::destroy))(true, true); // protected: reached as a QWidget of ours
    }
};

// Renews the native window of the window it watches once a hiding has closed it (the close ends the
// native window after the hiding, hence the queued look).
class RenovarAoFechar : public QObject {
public:
    explicit RenovarAoFechar(QWidget* janela)
        : QObject(janela)
        , m_janela(janela) {
        janela->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto == m_janela && evento->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [this] { NativaRenovada::renovarSeFechada(*m_janela); });
        return QObject::eventFilter(objeto, evento);
    }

private:
    QWidget* m_janela;
};

// Puts `janela` over the middle of `referencia` (the screen's, when there is none or it is hidden),
// wholly on that screen.
void centrarSobre(QWidget& janela, const QWidget* referencia) {
    const bool sobreJanela = referencia && referencia->isVisible();
    QScreen* tela = sobreJanela ? referencia->screen() : QGuiApplication::primaryScreen();
    if (!tela)
        return;
    const QRect area = tela->availableGeometry();
    QRect alvo(QPoint(), janela.size());
    alvo.moveCenter(sobreJanela ? referencia->frameGeometry().center() : area.center());
    alvo.moveLeft(qBound(area.left(), alvo.left(), qMax(area.left(), area.right() - alvo.width() + 1)));
    alvo.moveTop(qBound(area.top(), alvo.top(), qMax(area.top(), area.bottom() - alvo.height() + 1)));
    janela.move(alvo.topLeft());
}

} // namespace

FabricaJanelas::FabricaJanelas(Principal principal, Ambiente ambiente)
    : m_principal(std::move(principal))
    , m_ambiente(std::move(ambiente)) {}

FabricaJanelas::~FabricaJanelas() {
    // The consultation first: its run writes the main window's flag until its worker is joined.
    fecharConsulta();
    for (auto& janela : m_janelas)
        janela.reset();
}

std::unique_ptr<QWidget>& FabricaJanelas::lugar(Bloco bloco) {
    return m_janelas[static_cast<size_t>(bloco)];
}

bool FabricaJanelas::falhaMostrada(Bloco bloco) {
    return definicao(bloco).falhaMostrada;
}

TfrmConsultaDFe* FabricaJanelas::consultaDFe() const {
    return static_cast<TfrmConsultaDFe*>(m_janelas[static_cast<size_t>(Bloco::ConsultaDFe)].get());
}

void FabricaJanelas::fecharConsulta() {
    lugar(Bloco::ConsultaDFe).reset();
}

void FabricaJanelas::fecharDaSessao() {
    // They show the company of the user who leaves.
    for (size_t i = 0; i < m_janelas.size(); ++i)
        if (static_cast<Bloco>(i) != Bloco::ConsultaDFe)
            m_janelas[i].reset();
}

void FabricaJanelas::abrir(Bloco bloco, TDadosBasico& dados, const TPerfilUsuario* perfil) {
    std::unique_ptr<QWidget>& onde = lugar(bloco);
    const bool mantida = definicao(bloco).mantida;
    // A modal window is made anew at each opening: an earlier one still open gives way.
    if (!mantida)
        onde.reset();
    QWidget* janela = nullptr;
    try {
        if (!onde) {
            onde = criar(bloco);
            if (mantida)
                new RenovarAoFechar(onde.get());
            // Left to the platform, a window of its own opens where the window manager puts it (a
            // corner of the screen, for some), and a dialog over its parent only when the parent is
            // shown at that moment: every window opens over the main window's middle instead.
            centrarSobre(*onde, m_principal.janela);
        } else {
            // Closed just now: its native window is renewed before it shows again.
            NativaRenovada::renovarSeFechada(*onde);
        }
        janela = onde.get();
        chamar(bloco, *janela, dados, perfil);
    } catch (...) {
        const bool consultaEmAndamento =
            bloco == Bloco::ConsultaDFe && m_principal.consultaNotas && *m_principal.consultaNotas;
        if (onde.get() == janela && !consultaEmAndamento)
            onde.reset();
        throw;
    }
    if (mantida || onde.get() != janela)
        return;
    if (!janela->isVisible()) {
        onde.reset(); // closed already: its opening waited for it
        return;
    }
    // Shown without waiting: it leaves its place when it closes.
    QObject::connect(static_cast<QDialog*>(janela), &QDialog::finished, janela, [this, bloco, janela] {
        std::unique_ptr<QWidget>& atual = lugar(bloco);
        if (atual.get() == janela)
            atual.release();
        janela->deleteLater();
    });
}

std::unique_ptr<QWidget> FabricaJanelas::criar(Bloco bloco) {
    const Principal& p = m_principal;
    const Ambiente& a = m_ambiente;
    const AmbienteCadastro cadastro{p.dialogos, p.servidor, p.agora};
    switch (bloco) {
    case Bloco::CentroCusto:
        return std::make_unique<TfrmCadCentroCusto>(cadastro, p.janela);
    case Bloco::RelacaoItens:
        return std::make_unique<TfrmRelacaoItens>(cadastro, p.janela);
    case Bloco::GerenciarUsuario:
        return std::make_unique<TfrmCadUsuario>(cadastro, a.email, p.chaveCifra, p.janela);
    case Bloco::Perfil:
        return std::make_unique<TfrmPerfil>(cadastro, p.janela);
    case Bloco::ConfiguracaoSistema:
        return std::make_unique<TfrmConfigSistema>(cadastro, p.janela);
    case Bloco::GerenciarEmpresa: {
        auto janela =
            std::make_unique<TfrmCadEmpresa>(cadastro, a.email,
                                             TfrmCadEmpresa::Chaves{p.chaveCifra, a.chaveSenhaCertificado,
                                                                    a.pastaCertificados, a.moduloPKCS11});
        // The main window stays hidden while the company window is on screen.
        if (p.janela)
            QObject::connect(janela.get(), &TfrmCadEmpresa::fechada, p.janela, &QWidget::show);
        return janela;
    }
    case Bloco::GerenciaDFe: {
        AmbienteGerenciar g;
        g.dialogos = p.dialogos;
        g.servidor = p.servidor;
        g.agora = p.agora;
        g.empresasDesde2023 = a.empresasDesde2023;
        g.principal = p.janela;
        g.componentes = {p.servidor,
                         p.pastaInstalacao,
                         p.pastaPrograma,
                         a.chaveSenhaCertificado,
                         p.servidor.caFile,
                         a.pastaCertificados,
                         {},
                         a.moduloPKCS11};
        g.lancador = p.lancador;
        g.baseDocumentos = a.baseDocumentos;
        g.pastaDados = p.pastaInstalacao;
        return std::make_unique<TfrmGerenciarDFe>(std::move(g));
    }
    case Bloco::DFeEmitidos: {
        AmbienteEmitidos e;
        e.dialogos = p.dialogos;
        e.lancador = p.lancador;
        e.servidor = p.servidor;
        e.baseDocumentos = a.baseDocumentos;
        e.agora = p.agora;
        e.principal = p.janela;
        return std::make_unique<TfrmDFeEmitidos>(std::move(e));
    }
    case Bloco::DigitalizacaoDocumentos: {
        AmbienteEDocumentos e;
        e.dialogos = p.dialogos;
        e.lancador = p.lancador;
        e.servidor = p.servidor;
        e.baseDocumentos = a.baseDocumentos;
        e.agora = p.agora;
        e.pausa = a.pausaEDocumentos;
        e.escolherArquivos = a.escolherArquivos;
        e.principal = p.janela;
        return std::make_unique<TfrmEDocumentos>(std::move(e));
    }
    case Bloco::ControleEstoque:
        return std::make_unique<TfrmControleEstoque>(
            AmbienteEstoque{p.dialogos, p.servidor, p.agora, a.dataCorteEstoque}, p.janela);
    case Bloco::ConsultaDFe: {
        TfrmConsultaDFe::Ambiente c;
        c.dialogos = p.dialogos;
        c.consulta.servidor = p.servidor;
        c.consulta.pastaDados = p.pastaInstalacao;
        c.consulta.pastaPrograma = p.pastaPrograma;
        c.consulta.chaveSenhaCertificado = a.chaveSenhaCertificado;
        c.consulta.arquivoCA = a.arquivoCA;
        c.consulta.pastaCertificados = a.pastaCertificados;
        c.consulta.moduloPKCS11 = a.moduloPKCS11;
        c.consulta.consultaNotas = p.consultaNotas;
        c.agora = p.agora;
        c.aoFechar = p.aoFecharConsulta;
        return std::make_unique<TfrmConsultaDFe>(std::move(c), p.janela);
    }
    }
    return nullptr;
}

void FabricaJanelas::chamar(Bloco bloco, QWidget& janela, TDadosBasico& dados, const TPerfilUsuario* perfil) {
    switch (bloco) {
    case Bloco::CentroCusto:
        static_cast<TfrmCadCentroCusto&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::RelacaoItens:
        static_cast<TfrmRelacaoItens&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::GerenciarUsuario:
        static_cast<TfrmCadUsuario&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::Perfil:
        static_cast<TfrmPerfil&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::ConfiguracaoSistema:
        static_cast<TfrmConfigSistema&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::GerenciarEmpresa:
        static_cast<TfrmCadEmpresa&>(janela).ChamaForm(dados, perfil);
        if (m_principal.janela)
            m_principal.janela->hide();
        break;
    case Bloco::GerenciaDFe:
        static_cast<TfrmGerenciarDFe&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::DFeEmitidos:
        static_cast<TfrmDFeEmitidos&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::DigitalizacaoDocumentos:
        static_cast<TfrmEDocumentos&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::ControleEstoque:
        static_cast<TfrmControleEstoque&>(janela).ChamaForm(dados, perfil);
        break;
    case Bloco::ConsultaDFe: {
        auto& consulta = static_cast<TfrmConsultaDFe&>(janela);
        consulta.setCopyright(m_principal.copyright);
        consulta.ChamaForm(dados, perfil);
        break;
    }
    }
}
