/*
 * Keeps the columns in the order they were added; a column's place here is also its index in the
 * table's fields and row values.
 */
#include "TFieldDefs.h"

#include "Exception.h"

TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, int precision) {
    if (name.trimmed().isEmpty())
        throw Exception(QStringLiteral("Nome de campo vazio."));
    if (IndexOf(name) >= 0)
        throw Exception(QStringLiteral("Campo '%1' declarado duas vezes.").arg(name));
    m_defs.push_back(TFieldDef{name, type, size, precision, QString()});
    // The reference is good only until the next Add, which may move the vector's contents.
    return m_defs.back();
}

int TFieldDefs::IndexOf(const QString& name) const {
    for (size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
