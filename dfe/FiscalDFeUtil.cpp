#include "FiscalDFeUtil.h"

#include "FiscalDFeException.h"
#include "IbgeMunicipios.h"
#include "InstallationSettings.h"
#include "pcnAuxiliar.h"

bool XMLContemAssinatura(const QString& xml) {
    return xml.contains(QLatin1String("<signature"), Qt::CaseInsensitive);
}

void DadosDoMunicipio(int codigo, QString& uf, const QString& pasta, QString& municipio, bool levantarErro) {
    uf.clear();
    municipio.clear();
    if (!CodigoUFValido(codigo / 100000))
        return;
    const QString folder = pasta.trimmed().isEmpty() ? InstallationSettings().dataRoot() : pasta;
    try {
        if (const auto found = ibge::municipioPorCodigo(codigo, folder)) {
            uf = found->uf;
            municipio = found->nome;
        }
    } catch (const std::exception& e) {
        if (levantarErro)
            throw EFiscalDFeException(QString::fromUtf8(e.what()));
    }
}
