#include "LimiteZededa.h"
#include "InstallationSettings.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <optional>

TEST(LimiteZededa, TakesTheInstallationsTimeLimitOrTheDefaultWithAWarning) {
    struct Caso {
        std::optional<QString> valor; // nullopt: the key is not in the file
        int segundos;
        bool aviso;
    };
    const Caso casos[] = {
        {std::nullopt, 300, false},
        {QStringLiteral("45"), 45, false},
        {QStringLiteral(" 45 "), 45, false},
        {QStringLiteral("1"), 1, false},
        {QStringLiteral("86400"), 86400, false},
        {QStringLiteral("86401"), 300, true},
        {QStringLiteral("0"), 300, true},
        {QStringLiteral("-5"), 300, true},
        {QStringLiteral("$10"), 300, true},
        {QStringLiteral("cinco minutos"), 300, true},
        {QString(), 300, false}, // left empty: as absent
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor.value_or(QStringLiteral("(ausente)")).toStdString());
        const TempDir dir;
        InstallationSettings settings(dir.file(QStringLiteral("instalacao.ini")));
        if (c.valor)
            settings.setValue(InstallationSettings::Key::PortalTimeoutSeconds, *c.valor);
        QString aviso = QStringLiteral("antigo");
        EXPECT_EQ(LimiteZededa::segundos(settings, aviso), c.segundos);
        const QString esperado = c.aviso ? QStringLiteral("A configuração [Portal] TempoLimiteSegundos (\"") +
                                               c.valor->trimmed() + u'"'
                                         : QString();
        EXPECT_EQ(aviso.left(esperado.size()), esperado);
        EXPECT_EQ(aviso.isEmpty(), !c.aviso) << aviso.toStdString();
    }
}

TEST(LimiteZededa, MessagesSayWhyAndThatNothingWasRecorded) {
    const QString tempo = LimiteZededa::mensagemTempoEsgotado(45);
    EXPECT_TRUE(tempo.contains(QStringLiteral("45 segundos"))) << tempo.toStdString();
    EXPECT_TRUE(tempo.contains(QStringLiteral("[Portal] TempoLimiteSegundos"))) << tempo.toStdString();
    EXPECT_TRUE(tempo.contains(QStringLiteral("Nenhum evento foi gravado"))) << tempo.toStdString();

    // A data: address may hold a whole page: only its start is shown.
    const QUrl dados(QStringLiteral("data:text/html,") + QString(5000, u'x'));
    const QString recusa = LimiteZededa::mensagemNavegacaoRecusada(dados, false);
    EXPECT_TRUE(recusa.contains(QStringLiteral("(data:text/html,xxx"))) << recusa.toStdString();
    EXPECT_LT(recusa.size(), 400);
    EXPECT_TRUE(recusa.contains(QStringLiteral("Nenhum evento foi gravado"))) << recusa.toStdString();
    const QString janela =
        LimiteZededa::mensagemNavegacaoRecusada(QUrl(QStringLiteral("https://127.0.0.1/x")), true);
    EXPECT_TRUE(janela.contains(QStringLiteral("nova janela (https://127.0.0.1/x)"))) << janela.toStdString();
}
