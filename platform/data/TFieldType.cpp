/*
 * Sorts the field kinds by how their values are held and by whether a declared width applies to
 * them.
 */
#include "TFieldType.h"

// There is no default label, so compilers that check enum switches can warn about a kind left out;
// the return after the switch covers values outside the enum.
TFieldStorage storageOf(TFieldType type) {
    switch (type) {
    case TFieldType::ftUnknown:
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGuid:
        return TFieldStorage::Text;
    case TFieldType::ftSmallint:
    case TFieldType::ftShortint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftByte:
    case TFieldType::ftLongWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
        return TFieldStorage::Integer;
    case TFieldType::ftBoolean:
        return TFieldStorage::Boolean;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftExtended:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
        return TFieldStorage::Float;
    case TFieldType::ftCurrency:
        // Kept apart from Float because the value is held as a whole number of ten-thousandths:
        // 12.5 is 125000.
        return TFieldStorage::Currency;
    case TFieldType::ftDate:
        return TFieldStorage::Date;
    case TFieldType::ftTime:
        return TFieldStorage::Time;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        return TFieldStorage::DateTime;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftStream:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        return TFieldStorage::Bytes;
    case TFieldType::ftDataSet:
        return TFieldStorage::Nested;
    }
    return TFieldStorage::Text;
}

// Narrower than Text storage: the memo kinds and ftUnknown are held as text too but have no width.
bool hasWidth(TFieldType type) {
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid:
        return true;
    default:
        return false;
    }
}
