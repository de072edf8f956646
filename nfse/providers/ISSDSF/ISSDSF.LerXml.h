#pragma once

#include "FiscalNFSeXLerXml.h"

namespace nfse {

// One note of ISSDSF's own flat layout: the issued NFS-e (a text that names "NumeroNota" or
// "NumeroNFe") or the RPS it comes from. Municipalities arrive as TOM codes; the note is not
// cleared first, so what a reading leaves out keeps the value the note had.
class TNFSeR_ISSDSF : public TNFSeRClass {
public:
    using TNFSeRClass::TNFSeRClass;

    bool LerXml() override;
    bool LerXmlNfse(const TFiscalXmlNode& ANode);
    bool LerXmlRps(const TFiscalXmlNode& ANode);

private:
    void LerDeducoes(const TFiscalXmlNode& ANode);
    void LerItens(const TFiscalXmlNode& ANode);
    // The note's service description: its items' texts, else the RPS description.
    void LerDiscriminacao(const TFiscalXmlNode& ANode);
    // The taker's municipality: the IBGE code of the TOM code (when `codigoSempre` or the text is
    // not empty), then its name and, while none is set, its state.
    void LerCidadeTomador(const QString& tom);
};

} // namespace nfse
