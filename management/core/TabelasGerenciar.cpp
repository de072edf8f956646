#include "TabelasGerenciar.h"

#include "CadastroServidor.h"

namespace TabelasGerenciar {

using F = TFieldType;

void declararManifestou(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFEUSU_ID"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_USUARIO"), F::ftInteger},
                           {QStringLiteral("NFEUSU_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFEUSU_OPERACAO"), F::ftString}});
}

void declararEventos(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFE_EVENTOS_ID"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFE_EVENTOS_JUSTIFICATIVA"), F::ftString},
                           {QStringLiteral("NFE_EVENTOS_INTEGRADO"), F::ftString},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("NFE_FK_USUARIO"), F::ftInteger}});
}

void declararViewEvento(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFE_EVENTOS_ID"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"), F::ftInteger},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("TPE_CODIGO"), F::ftString},
                           {QStringLiteral("TPE_DESCRICAO"), F::ftString},
                           {QStringLiteral("NFE_EVENTOS_INTEGRADO"), F::ftString},
                           {QStringLiteral("DATAEVENTO"), F::ftDateTime}});
}

void declararDuplicidade(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFEDUP_ID"), F::ftInteger},
                           {QStringLiteral("NFEDUP_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFEDUP_CHAVE"), F::ftString},
                           {QStringLiteral("NFEDUP_DATA_CONSULTA"), F::ftDateTime},
                           {QStringLiteral("NFEDUP_FK_EMPRESA"), F::ftInteger}});
}

} // namespace TabelasGerenciar
