#pragma once

#include "pcnGerador.h"

#include <QString>

// A Signature block written back from stored values (the event requests carry one when their
// signature is already known).
class TSignature {
public:
    QString URI;
    QString DigestValue;
    QString SignatureValue;
    QString X509Certificate;
    TGerador Gerador;

    void Clear();
    void Assign(const TSignature& source);
    // Writes the block into Gerador; true when the writer raised no alert.
    bool GerarXML();
};
