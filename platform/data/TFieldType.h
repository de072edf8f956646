#pragma once

// The field kinds an in-memory table can declare. The list is the one the JSON row writer and the
// server's column types speak of; kinds the writer cannot express are kept so that it can refuse them.
enum class TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftFixedChar,
    ftFixedWideChar,
    ftMemo,
    ftWideMemo,
    ftGuid,
    ftSmallint,
    ftShortint,
    ftInteger,
    ftWord,
    ftByte,
    ftLongWord,
    ftLargeint,
    ftAutoInc,
    ftBoolean,
    ftFloat,
    ftSingle,
    ftExtended,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftBlob,
    ftGraphic,
    ftStream,
    ftBytes,
    ftVarBytes,
    ftDataSet,
};

// How a kind is held in a row.
enum class TFieldStorage { Text, Integer, Boolean, Float, Currency, Date, Time, DateTime, Bytes, Nested };

TFieldStorage storageOf(TFieldType type);
// Text kinds whose declared width limits what they hold (memos have none).
bool hasWidth(TFieldType type);
