/*
 * Puts response objects back to their starting state, with the query response running the base
 * reset before it replaces its parameter record.
 */
#include "FiscalNFSeXWebservices.h"

namespace nfse {

void TNFSeWebserviceResponse::Clear() {
    Situacao.clear();
    NumeroNota.clear();
    CodigoVerificacao.clear();
    NumeroRps.clear();
    SerieRps.clear();
    Sucesso = false;
    m_erros.Clear();
    m_alertas.Clear();
    m_resumos.Clear();
    ArquivoEnvio.clear();
    ArquivoRetorno.clear();
    EnvelopeEnvio.clear();
    EnvelopeRetorno.clear();
}

void TNFSeConsultaNFSeResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    // Frees the old record, so references to it dangle from here.
    m_inf.reset();
    Metodo = TMetodo::tmConsultarNFSe;
    m_inf = std::make_unique<TInfConsultaNFSe>();
}

} // namespace nfse
