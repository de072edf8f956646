/*
 * Starts the program, hands the installation's settings to the parts that need them and runs the
 * main window until it ends. The log comes first, since the server configuration, the update
 * recovery and the launcher all write to it. The certificate picker and cipher are installed next,
 * before a window can need them. Two bundles of settings, one for the main window and one for the
 * windows behind its tiles, are then filled and moved into the main window, whose login decides
 * whether the event loop runs at all.
 */
#include "AtualizacaoSistema.h"
#include "DialogosQt.h"
#include "EstiloAplicacao.h"
#include "FiscalDFeWinCrypt.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "PinturaNaEspera.h"
#include "QDUtils.h"
#include "Registro.h"
#include "Rest.Conexao.Tarvelin.h"
#include "StoreCertificados.h"
#include "Tarefas.h"
#include "uPrincipal.h"
#include "uSeletorCertificado.h"

#include <QApplication>
#include <QDate>
#include <QDir>

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget, and the warning below may already
    // open a dialog.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    EstiloAplicacao::aplicar(app);
    PinturaNaEspera::instalar();
    // The installation file is read here, once; everything below gets what it needs from it.
    const InstallationSettings instalacao;
    const QString pastaDados = instalacao.dataRoot();
    auto registro =
        std::make_shared<RegistroArquivo>(QDir(pastaDados).filePath(QStringLiteral("Tarvelin.log")));
    TRestServerConfig servidor = TRestServerConfig::fromSettings(instalacao);
    // Set before the configuration is copied into the main window's bundle, so that the copy
    // carries the same log.
    servidor.registro = registro;
    // An update cut short (a crash, a kill) is finished or undone before anything else runs; what it
    // could not settle stays for the next start, and the backups with it.
    AtualizacaoSistema::recuperar(InstallationSettings::programFolder(), *registro);
    DialogosQt dialogos;
    LancadorSistema lancador(instalacao.internetCheckAddresses());
    lancador.definirRegistro(registro);
    // An empty text means there is nothing to warn about. The dialog gets no parent because the
    // main window does not exist yet.
    if (const QString aviso = InstallationSettings::avisoDePermissoes(instalacao.path()); !aviso.isEmpty()) {
        registro->registrar(NivelRegistro::Aviso, QStringLiteral("instalação"), aviso);
        dialogos.mensagem(nullptr, TipoMensagem::Aviso, aviso);
    }
    // The certificate layer shows the store's certificates through the window layer's picker.
    QString pastaCertificados = instalacao.value(InstallationSettings::Key::CertificateStore).trimmed();
    // Settled before the picker is defined: the lambda below captures the folder by value, and the
    // tile windows are later given the same one.
    if (pastaCertificados.isEmpty())
        pastaCertificados =
            QDir(InstallationSettings::programFolder()).filePath(QStringLiteral("certificados"));
    const QString moduloPKCS11 = instalacao.value(InstallationSettings::Key::Pkcs11Module).trimmed();
    TDFeWinCrypt::DefinirSeletor([pastaCertificados](const TListaCertificados& lista) {
        return TfrmSeletorCertificado::escolher(lista, pastaCertificados);
    });
    // The store keeps each imported file's password enciphered with the installation's key.
    StoreCertificados::DefinirCifra(
        [chave = instalacao.cipherKey()](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, chave);
        });
    // Stays 0 when the login does not go through, so leaving at that point counts as a normal
    // exit.
    int resultado = 0;
    {
        // The bundle holds plain pointers to dialogos and lancador. Both are declared outside this
        // block, so they outlive the main window that uses them.
        TfrmPrincipal::Ambiente ambiente;
        ambiente.dialogos = &dialogos;
        ambiente.lancador = &lancador;
        ambiente.pastaInstalacao = pastaDados;
        ambiente.chaveCifra = instalacao.cipherKey();
        ambiente.pastaPrograma = InstallationSettings::programFolder();
        ambiente.chavePublicaAtualizacao = instalacao.value(InstallationSettings::Key::UpdatePublicKey);
        ambiente.programaSuporteRemoto = instalacao.value(InstallationSettings::Key::RemoteSupportProgram);
        // Widened to 64 bits before multiplying: 4096 MB is 4294967296 bytes, which a 32-bit int
        // could not hold.
        ambiente.limiteAtualizacaoBytes =
            qint64(instalacao.intValue(InstallationSettings::Key::UpdateMaxMegabytes)) * 1024 * 1024;
        ambiente.servidor = servidor;
        // What only the windows behind the tiles use.
        FabricaJanelas::Ambiente janelas;
        janelas.chaveSenhaCertificado = instalacao.value(InstallationSettings::Key::CertificatePasswordKey);
        // The struct starts with default ids. They are cleared so that the setting alone decides,
        // and an empty setting leaves the list empty; "61, 63" gives "61" and "63".
        janelas.empresasDesde2023.clear();
        for (const QString& id : instalacao.value(InstallationSettings::Key::ManagementCompaniesFrom2023)
                                     .split(u',', Qt::SkipEmptyParts))
            janelas.empresasDesde2023 << id.trimmed();
        const QString corte = instalacao.value(InstallationSettings::Key::StockListCutOff).trimmed();
        // Day and month need two digits, as in 01.10.2021. Text that does not parse, empty
        // included, keeps the date the struct was initialised with and only logs a warning.
        if (const QDate data = QDate::fromString(corte, QStringLiteral("dd.MM.yyyy")); data.isValid())
            janelas.dataCorteEstoque = data;
        else
            registro->registrar(
                NivelRegistro::Aviso, QStringLiteral("instalação"),
                QStringLiteral("Data de corte do controle de estoque inválida (\"%1\"); usada "
                               "01.10.2021.")
                    .arg(corte));
        janelas.email.servidor = instalacao.value(InstallationSettings::Key::SmtpHost);
        janelas.email.porta = instalacao.intValue(InstallationSettings::Key::SmtpPort);
        janelas.email.usuario = instalacao.value(InstallationSettings::Key::SmtpUser);
        janelas.email.senha = instalacao.value(InstallationSettings::Key::SmtpPassword);
        janelas.email.remetente = instalacao.value(InstallationSettings::Key::SmtpSender);
        janelas.email.site = instalacao.value(InstallationSettings::Key::WebSiteAddress);
        janelas.email.arquivoCA = instalacao.caFile();
        janelas.pastaCertificados = pastaCertificados;
        janelas.moduloPKCS11 = moduloPKCS11;
        janelas.baseDocumentos = instalacao.value(InstallationSettings::Key::DocumentsBaseAddress).trimmed();
        if (janelas.baseDocumentos.isEmpty())
            janelas.baseDocumentos = QStringLiteral("https://%1:%2/Documents/Temp/")
                                         .arg(instalacao.appServerHost())
                                         .arg(instalacao.appServerPort());
        janelas.arquivoCA = instalacao.caFile();
        // Both bundles are moved from here, so nothing may read them afterwards.
        TfrmPrincipal principal(std::move(ambiente), std::move(janelas));
        if (principal.FormCreate()) { // else nobody logged in, and the program ends
            principal.show();
            resultado = QApplication::exec();
        }
    }
    // Runs after the block has destroyed the main window and the windows it owns, but while the
    // application, the dialogs, the launcher and the log still exist.
    aguardarTarefas();
    return resultado;
}
