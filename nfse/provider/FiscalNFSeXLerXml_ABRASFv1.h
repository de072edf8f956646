#pragma once

#include "FiscalNFSeXLerXml.h"

#include <QDateTime>

namespace nfse {

// Reads one note of the ABRASF 1.00 layout (a CompNfse with its cancellation and substitution, a
// Nfse, an InfNfse) or an RPS into the caller's TNFSe.
class TNFSeR_ABRASFv1 : public TNFSeRClass {
public:
    using TNFSeRClass::TNFSeRClass;

    // Raises Exception "Arquivo xml não carregado." for an empty text, the document's exception for
    // one that does not parse; the model is untouched then.
    bool LerXml() override;

protected:
    virtual QDateTime LerDataHoraCancelamento(const TFiscalXmlNode& no);
    virtual QDateTime LerDataHora(const TFiscalXmlNode& no);
    virtual QDateTime LerDataEmissao(const TFiscalXmlNode& no);
    virtual QDateTime LerDataEmissaoRps(const TFiscalXmlNode& no);
    virtual QDateTime LerCompetencia(const TFiscalXmlNode& no);

    bool LerXmlNfse(const TFiscalXmlNode& raiz);
    bool LerXmlRps(const TFiscalXmlNode& raiz);

private:
    void LerInfNfse(const TFiscalXmlNode& inf);
    void LerIdentificacaoRps(const TFiscalXmlNode& no, TIdentificacaoRps& rps);
    void LerServico(const TFiscalXmlNode& no);
    void LerValores(const TFiscalXmlNode& no);
    void LerPrestador(const TFiscalXmlNode& no);
    void LerIdentificacaoPrestador(const TFiscalXmlNode& no);
    void LerTomador(const TFiscalXmlNode& no);
    void LerIntermediario(const TFiscalXmlNode& no);
    void LerEndereco(const TFiscalXmlNode& no, TEndereco& e, bool comPais);
    void LerConstrucaoCivil(const TFiscalXmlNode& no);
    void LerCancelamento(const TFiscalXmlNode& comp);
    void LerSubstituicao(const TFiscalXmlNode& comp);
};

// A CPF or CNPJ as the readers keep it: a number of more than 11 digits is a CNPJ of 14 (zeros in
// front, or its first 14 digits); a CPF stays as written, without punctuation.
QString NormalizarCpfCnpj(const QString& lido);

} // namespace nfse
