#pragma once

#include <QByteArray>
#include <QString>

// Checks a detached RSA signature with SHA-256 over `dados` against a PEM public key. The key may
// come with its line breaks removed (as one line of a settings file). True only when the key reads,
// is an RSA key, and the signature verifies; any other outcome is false, with the reason in
// `motivo` when given.
bool verificarAssinaturaRsaSha256(const QByteArray& dados, const QByteArray& assinatura,
                                  const QString& chavePublicaPem, QString* motivo = nullptr);
