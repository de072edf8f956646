/*
 * Checks an e-mail and password against the server's user table, and separately keeps the last
 * e-mail in a local INI file. The check reads the user's row, compares account state and password,
 * and answers with a code, plus a new login record and photo on success. The remembered e-mail
 * takes no part in that decision: it is read and written through the same cipher routine, and its
 * failures are swallowed so they cannot disturb a login.
 */
#include "LoginUsuario.h"

#include "Exception.h"
#include "IniFile.h"
#include "JsonRows.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

#include <QDir>
#include <QFileInfo>

LoginUsuario::Resultado LoginUsuario::verificar(const TRestServerConfig& servidor, const QString& email,
                                                const QString& senha, const QString& chaveCifra) {
    Resultado r;
    TFDMemTable tbUsuario;
    // The outer join keeps a user who has no company link yet. A user with several links comes
    // back once per link, with the same user columns each time, so reading the first row is
    // enough.
    const QString sql =
        QStringLiteral(
            "SELECT C.*, E.USUEMP_PERMISSAO_ACESSO,E.USUEMP_DOC_DIGITAIS_ACESSO FROM TARVELIN.dbo.KV_USUARIO "
            "C LEFT OUTER JOIN dbo.USUARIO_EMPRESA E ON(E.USUEMP_FK_USUARIO = C.KVUSU_ID) WHERE "
            "C.KVUSU_EMAIL = ") +
        SqlText::QuotedStr(email.trimmed().toLower());
    try {
        TRestEntityTarvelin(servidor, QStringLiteral("KV_USUARIO"), QStringLiteral("KVUSU_ID"))
            .ler(tbUsuario, sql);
    } catch (const EErroLeitura& e) {
        // The user reads only that the server is out of reach; the cause goes to the log.
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("LoginUsuario.verificar"), e.message());
        // Only a refused read becomes this code; other exceptions pass on to the caller.
        r.codigo = FalhaServidor;
        return r;
    }
    TField* id = tbUsuario.FindField(QStringLiteral("KVUSU_ID"));
    tbUsuario.First();
    // An unknown e-mail leaves with the default code, Invalido, the same answer as a wrong
    // password.
    if (!id || tbUsuario.IsEmpty() || id->AsLargeInt() <= 0)
        return r;
    // A column missing from the reply reads as empty text, which then fails the comparisons with
    // "S" and "A" below.
    auto campo = [&](const char* nome) {
        TField* f = tbUsuario.FindField(QLatin1String(nome));
        return f ? f->AsString() : QString();
    };
    if (campo("KVUSU_LIBERADO") != QLatin1String("S") || campo("KVUSU_SITUACAO") != QLatin1String("A")) {
        r.codigo = NaoLiberado;
        return r;
    }
    if (TQDUtils::Criptografia(QStringLiteral("D"), campo("KVUSU_SENHA"), chaveCifra) != senha.trimmed())
        return r;

    auto dados = std::make_unique<TDadosBasico>();
    dados->UsuarioLogadoID = QString::number(id->AsLargeInt());
    dados->UsuarioLogadoNome = campo("KVUSU_NOME");
    dados->UsuarioLogadoEmail = campo("KVUSU_EMAIL");
    dados->UsuarioLogadoAdmin = false;
    // Starts off because the right belongs to a company link; EmpresasUsuario::ativar sets it from
    // there.
    dados->UsuarioLogadoVisuArquivos = false;
    dados->UsuarioFuncionarioVesk = campo("KVUSU_FUNCIONARIO_VESK");
    if (TField* foto = tbUsuario.FindField(QStringLiteral("KVUSU_FOTO")); foto && !foto->IsNull()) {
        // Content that cannot be decoded throws before the record and the success code are stored,
        // so a login never succeeds with its photo silently dropped.
        const auto png = bytesDoBlob(*foto);
        if (!png)
            throw Exception(
                QStringLiteral("Não foi possível carregar a imagem. \rConteúdo Base64 inválido."));
        r.foto = *png;
    }
    r.dados = std::move(dados);
    // Every earlier return carries another code and a null record, so callers can rely on the
    // record exactly when they see Sucesso.
    r.codigo = Sucesso;
    return r;
}

QString LoginUsuario::mensagem(Codigo codigo) {
    switch (codigo) {
    case FalhaServidor:
        return QStringLiteral(
            "Ops. Algo deu errado!\rNão estamos conseguindo comunicação com o servidor.\rPor favor "
            "tente novamente mais tarde.");
    case NaoLiberado:
        return QStringLiteral(
            "Sua conta ainda não foi ativada!\rVerifique sua caixa de mensagem e clique no link ativar.");
    case Sucesso:
        return QString();
    // Leaves the switch for the text at the end, which also serves a value outside the enum.
    case Invalido:
        break;
    }
    return QStringLiteral("E-mail ou senha inválido!");
}

// The computer name becomes the INI section, without its spaces: "SALA 2" is stored under "SALA2".
// Changing this would orphan the sections already written.
UsuarioLembrado::UsuarioLembrado(QString pastaInstalacao, QString computador, QString chaveCifra)
    : m_pasta(std::move(pastaInstalacao))
    , m_computador(computador.remove(u' ').trimmed())
    , m_chave(std::move(chaveCifra)) {}

// An installation folder "C:/App" gives "C:/App/CONFVSK/Sistema.ini".
QString UsuarioLembrado::arquivo() const {
    return QDir(QDir(m_pasta).filePath(QStringLiteral("CONFVSK"))).filePath(QStringLiteral("Sistema.ini"));
}

QString UsuarioLembrado::ler() const {
    try {
        QDir().mkpath(QFileInfo(arquivo()).path());
        if (!QFileInfo::exists(arquivo()))
            return QString();
        IniFile ini(arquivo());
        const QString lembrar = ini.ReadString(m_computador, QStringLiteral("LEMBRAR"), QString());
        const QString usuario = ini.ReadString(m_computador, QStringLiteral("USUARIO"), QString());
        // The flag decides, not the presence of an address, because gravar stores the address with
        // "NAO" too.
        if (TQDUtils::Criptografia(QStringLiteral("D"), lembrar, m_chave) != QLatin1String("SIM"))
            return QString();
        return TQDUtils::Criptografia(QStringLiteral("D"), usuario, m_chave).trimmed();
    } catch (const std::exception&) {
        return QString(); // an unreadable value counts as not remembered
    }
}

void UsuarioLembrado::gravar(bool lembrar, const QString& email) const {
    try {
        QDir().mkpath(QFileInfo(arquivo()).path());
        IniFile ini(arquivo());
        // Section, key names and cipher key must match those in ler, or the choice reads back as
        // not remembered.
        ini.WriteString(m_computador, QStringLiteral("LEMBRAR"),
                        TQDUtils::Criptografia(QStringLiteral("E"),
                                               lembrar ? QStringLiteral("SIM") : QStringLiteral("NAO"),
                                               m_chave));
        ini.WriteString(m_computador, QStringLiteral("USUARIO"),
                        TQDUtils::Criptografia(QStringLiteral("E"), email.trimmed(), m_chave));
    } catch (const std::exception&) {
        // Remembering the address is a convenience of the next login: a file that cannot be written
        // costs the user a retyped e-mail, never this login, which has already been accepted.
    }
}
