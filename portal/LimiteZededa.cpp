/*
 * Reads the time limit from the settings, falling back to the default when the value is unusable,
 * and builds the texts for a run that is cut short. `segundos` reports a bad value through `aviso`
 * instead of failing, so the caller gets a limit either way.
 */
#include "LimiteZededa.h"

#include "InstallationSettings.h"

namespace LimiteZededa {

namespace {

// Only the start of an address goes into a message: a data: address may hold a whole page.
QString trecho(const QString& texto) {
    // 121 characters or more are cut to the first 120 and an ellipsis.
    return texto.size() > 120 ? texto.left(120) + QStringLiteral("…") : texto;
}

} // namespace

int segundos(const InstallationSettings& settings, QString& aviso) {
    aviso.clear();
    const QString valor = settings.value(InstallationSettings::Key::PortalTimeoutSeconds).trimmed();
    const int padrao =
        InstallationSettings::defaultValue(InstallationSettings::Key::PortalTimeoutSeconds).toInt();
    // A missing value is normal and gives no warning, unlike a wrong one.
    if (valor.isEmpty())
        return padrao;
    bool ok = false;
    const int lido = valor.toInt(&ok, 10);
    // "90" gives 90 and "86400" is still accepted; "0", "86401", "1.5" or a number too large for
    // an int give the default and a warning.
    if (ok && lido >= 1 && lido <= maximoSegundos)
        return lido;
    aviso =
        QStringLiteral("A configuração [Portal] TempoLimiteSegundos (\"%1\") não é um número de segundos de "
                       "1 a %2; usa-se %3.")
            .arg(trecho(valor))
            .arg(maximoSegundos)
            .arg(padrao);
    return padrao;
}

QString mensagemTempoEsgotado(int segundos) {
    return QStringLiteral(
               "A consulta dos eventos da NF-e no portal não terminou em %1 segundos (configuração "
               "[Portal] TempoLimiteSegundos). Nenhum evento foi gravado; a consulta pode ser feita "
               "de novo. O Zededa será encerrado.")
        .arg(segundos);
}

QString mensagemNavegacaoRecusada(const QUrl& destino, bool novaJanela) {
    const QString endereco = trecho(destino.toDisplayString());
    return (novaJanela
                ? QStringLiteral("A página do portal tentou abrir uma nova janela (%1), o que o Zededa "
                                 "não permite.")
                : QStringLiteral("A página do portal tentou abrir um endereço fora do portal (%1), o "
                                 "que o Zededa não permite."))
               .arg(endereco.isEmpty() ? QStringLiteral("sem endereço") : endereco) +
           QStringLiteral(" Nenhum evento foi gravado. O Zededa será encerrado.");
}

} // namespace LimiteZededa
