#pragma once

#include "FiscalDFeSSLTypes.h"

#include <QString>

// The TLS choice of "configuração.ini" (section "CONEXAO") in the installation folder.
namespace ConfiguracaoTLS {

// The choice as the file states it: the first of "LT_TLSv1_2", "LT_TLSv1_1", "LT_TLSv1_0" (each
// "TRUE" when missing) and "LT_all" whose value is exactly "TRUE"; TLS 1.2 when none is.
TSSLType escolhaDoArquivo(const QString& pastaInstalacao);

// What is used: nothing below TLS 1.2 is ever negotiated, so the older choices become 1.2; "all"
// means 1.2 and above.
TSSLType efetivo(TSSLType escolha);

} // namespace ConfiguracaoTLS
