#pragma once

#include "FiscalNFSeXLerXml_ABRASFv2.h"

namespace nfse {

// fintelISS notes are ABRASF 2 notes.
class TNFSeR_fintelISS200 : public TNFSeR_ABRASFv2 {
public:
    using TNFSeR_ABRASFv2::TNFSeR_ABRASFv2;
};

class TNFSeR_fintelISS202 : public TNFSeR_ABRASFv2 {
public:
    using TNFSeR_ABRASFv2::TNFSeR_ABRASFv2;
};

} // namespace nfse
