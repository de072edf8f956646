#pragma once

#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXLerXml_ABRASFv2.h"

namespace nfse {

// Betha's notes are read as the ABRASF layouts of their version give them.
class TNFSeR_Betha : public TNFSeR_ABRASFv1 {
public:
    using TNFSeR_ABRASFv1::TNFSeR_ABRASFv1;
};

class TNFSeR_Betha202 : public TNFSeR_ABRASFv2 {
public:
    using TNFSeR_ABRASFv2::TNFSeR_ABRASFv2;
};

} // namespace nfse
