#include "ConfiguracaoTLS.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace ConfiguracaoTLS {

TSSLType escolhaDoArquivo(const QString& pastaInstalacao) {
    const QString arquivo = QDir(pastaInstalacao).filePath(QStringLiteral("configuração.ini"));
    if (!QFileInfo::exists(arquivo))
        return TSSLType::LT_TLSv1_2;
    try {
        const IniFile ini(arquivo);
        const QString secao = QStringLiteral("CONEXAO");
        const QString verdadeiro = QStringLiteral("TRUE");
        if (ini.ReadString(secao, QStringLiteral("LT_TLSv1_2"), verdadeiro) == verdadeiro)
            return TSSLType::LT_TLSv1_2;
        if (ini.ReadString(secao, QStringLiteral("LT_TLSv1_1"), verdadeiro) == verdadeiro)
            return TSSLType::LT_TLSv1_1;
        if (ini.ReadString(secao, QStringLiteral("LT_TLSv1_0"), verdadeiro) == verdadeiro)
            return TSSLType::LT_TLSv1;
        if (ini.ReadString(secao, QStringLiteral("LT_all"), QString()) == verdadeiro)
            return TSSLType::LT_all;
    } catch (const std::exception&) {
        // An unreadable settings file is one that chose nothing: the floor (TLS 1.2) applies, which
        // is what every choice but "all" maps to anyway, so nothing is lost by not reporting it.
    }
    return TSSLType::LT_TLSv1_2;
}

TSSLType efetivo(TSSLType escolha) {
    return escolha == TSSLType::LT_all ? TSSLType::LT_all : TSSLType::LT_TLSv1_2;
}

} // namespace ConfiguracaoTLS
