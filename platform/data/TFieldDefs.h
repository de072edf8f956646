#pragma once

#include "TFieldType.h"

#include <QString>

#include <vector>

// A declared column: name, kind, width (characters for text; decimal places for BCD) and origin
// text (the JSON row writer reads it for Boolean and nested fields).
struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;
    int Precision = 0;
    QString Origin;
};

class TFieldDefs {
public:
    TFieldDef& Add(const QString& name, TFieldType type, int size = 0, int precision = 0);
    void Clear() { m_defs.clear(); }
    int Count() const { return static_cast<int>(m_defs.size()); }
    const TFieldDef& operator[](int i) const { return m_defs.at(static_cast<size_t>(i)); }
    TFieldDef& operator[](int i) { return m_defs.at(static_cast<size_t>(i)); }
    // -1 when no definition has that name (compared without regard to case).
    int IndexOf(const QString& name) const;

private:
    std::vector<TFieldDef> m_defs;
};
