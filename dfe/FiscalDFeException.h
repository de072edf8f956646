#pragma once

#include "Exception.h"

// Every failure of the fiscal-document layers; the message is the user's text.
class EFiscalDFeException : public EFiscalException {
public:
    using EFiscalException::EFiscalException;
};

class EFiscalNFeException : public EFiscalDFeException {
public:
    using EFiscalDFeException::EFiscalDFeException;
};

class EFiscalCTeException : public EFiscalDFeException {
public:
    using EFiscalDFeException::EFiscalDFeException;
};

class EFiscalNFSeException : public EFiscalDFeException {
public:
    using EFiscalDFeException::EFiscalDFeException;
};
