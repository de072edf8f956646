#pragma once

#include "FiscalNFSeXLerXml.h"

#include <QDateTime>

namespace nfse {

// Reads one note of the ABRASF 2 layout (a CompNfse with its cancellation and substitution, or a
// bare Nfse) or a declaration/RPS into the caller's TNFSe. Elements are the first direct child of
// that local name in any namespace; an absent one reads as empty and is never an error.
class TNFSeR_ABRASFv2 : public TNFSeRClass {
public:
    using TNFSeRClass::TNFSeRClass;

    // Raises Exception "Arquivo xml não carregado." for an empty text, the document's exception for
    // one that does not parse (the model is untouched then), and the conversion error of a date
    // that cannot be read.
    bool LerXml() override;

protected:
    virtual QDateTime LerDataHoraConfirmacao(const TFiscalXmlNode& no);
    virtual QDateTime LerDataHoraInfConfirmacao(const TFiscalXmlNode& no);
    virtual QDateTime LerDataEmissao(const TFiscalXmlNode& no);
    virtual QDateTime LerDataEmissaoRps(const TFiscalXmlNode& no);
    virtual QDateTime LerCompetencia(const TFiscalXmlNode& no);
    virtual void LerEnderecoPrestador(const TFiscalXmlNode& no, const QString& nome);
    virtual void LerListaServicos(const TFiscalXmlNode& no);
    virtual void LerItensServico(const TFiscalXmlNode& lista);
    virtual void LerEnderecoTomador(const TFiscalXmlNode& no);
    virtual bool LerXmlNfse(const TFiscalXmlNode& raiz);
    bool LerXmlRps(const TFiscalXmlNode& raiz);

private:
    void LerInfNfse(const TFiscalXmlNode& inf);
    void LerValoresNfse(const TFiscalXmlNode& no);
    void LerDeclaracaoPrestacaoServico(const TFiscalXmlNode& no);
    void LerIdentificacaoRps(const TFiscalXmlNode& pai, TIdentificacaoRps& rps);
    void LerServico(const TFiscalXmlNode& pai);
    void LerValores(const TFiscalXmlNode& no);
    void CalcularValores();
    void LerPrestador(const TFiscalXmlNode& no);
    void LerIdentificacaoPrestador(const TFiscalXmlNode& no);
    void LerTomador(const TFiscalXmlNode& pai);
    void LerIdentificacaoTomador(const TFiscalXmlNode& no);
    void LerContato(const TFiscalXmlNode& pai, TContato& contato);
    void LerIntermediario(const TFiscalXmlNode& no);
    void LerConstrucaoCivil(const TFiscalXmlNode& no);
    void LerCancelamento(const TFiscalXmlNode& raiz);
    void LerSubstituicao(const TFiscalXmlNode& raiz);
};

} // namespace nfse
