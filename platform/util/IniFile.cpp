/*
 * Keeps an INI file as an ordered list of lines, each with its raw text and the section or key
 * name parsed from it. Reads find a line by name and extract the value from the raw text at that
 * moment. Edits work on a copy of the list and pass it to replaceLines, which saves first and
 * adopts it afterwards. An index returned by the find methods therefore holds until the next edit.
 */
#include "IniFile.h"

#include "Exception.h"
#include "SaveFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString valueOf(const QString& line) {
    // The first "=" divides the line, so "a=b=c" has the value "b=c".
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    // The size test keeps a lone quote from counting as both ends of a pair. Blanks inside the
    // quotes survive, since trimming came before.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// Files written by older installations may be in the Windows code page rather than UTF-8.
QString decode(const QByteArray& data) {
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data count as an error, instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder latin(QStringDecoder::Latin1);
    return latin.decode(bytes);
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
    , m_persist(true) {
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly))
        parse(f.readAll());
}

// The default constructor leaves m_persist false, which is what keeps later writes away from the
// disk.
IniFile IniFile::fromData(const QByteArray& data) {
    IniFile ini;
    ini.parse(data);
    return ini;
}

void IniFile::parse(const QByteArray& data) {
    const QString text = decode(data);
    const QStringList rawLines = text.split(u'\n');
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        QString raw = rawLines[i];
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        // "a=1\n" splits into "a=1" and an empty piece; keeping that piece would add a blank line
        // at each load and save.
        if (i == rawLines.size() - 1 && raw.isEmpty())
            break; // the newline that ends the last line
        Line line;
        line.text = raw;
        const QString t = raw.trimmed();
        // Text after the "]" does not enter the name: "[ A ] x" is section "A". A line with "["
        // but no "]" can still be a key line below. Lines that are neither keep both flags false
        // and survive as plain text.
        if (t.startsWith(u'[') && t.contains(u']')) {
            line.isSection = true;
            line.section = t.mid(1, t.indexOf(u']') - 1).trimmed();
        } else if (!t.startsWith(u';') && t.contains(u'=')) {
            line.isKey = true;
            line.key = t.left(t.indexOf(u'=')).trimmed();
        }
        m_lines.push_back(std::move(line));
    }
}

std::optional<size_t> IniFile::findSection(const QString& section) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].isSection && sameName(m_lines[i].section, section))
            return i;
    return std::nullopt;
}

// For the last section this is m_lines.size(), so the result serves as a loop bound and must not
// be used as an index unchecked.
size_t IniFile::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < m_lines.size() && !m_lines[i].isSection)
        ++i;
    return i;
}

// Key lines above the first header belong to no section, so no lookup reaches them.
std::optional<size_t> IniFile::findKey(const QString& section, const QString& key) const {
    const auto header = findSection(section);
    if (!header)
        return std::nullopt;
    const size_t end = sectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i)
        if (m_lines[i].isKey && sameName(m_lines[i].key, key))
            return i;
    return std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const auto at = findKey(section, key);
    return at ? valueOf(m_lines[*at].text) : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString s = ReadString(section, key, QString());
    // A missing key and an empty value both end here.
    if (s.isEmpty())
        return defaultValue;
    bool ok = false;
    int v = s.toInt(&ok, 10);
    // Hexadecimal is tried after decimal fails: "$1F" and "0x1F" both give 31, while "010" is
    // already 10. A number too large for int fails in either base and yields the default.
    if (!ok && (s.startsWith(u'$') || s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)))
        v = s.mid(s.startsWith(u'$') ? 1 : 2).toInt(&ok, 16);
    return ok ? v : defaultValue;
}

// Any non-zero number is true; a word such as "true" is not a number and yields the default.
bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Searches below run on m_lines while changes go to the copy; the indexes fit both because the
    // copy is still identical when they are used.
    auto lines = m_lines;
    const QString text = key.trimmed() + u'=' + value;
    if (const auto at = findKey(section, key)) {
        lines[*at].text = lines[*at].key + u'=' + value; // the key keeps the spelling it had
    } else {
        Line line;
        line.text = text;
        line.isKey = true;
        line.key = key.trimmed();
        if (const auto header = findSection(section)) {
            // After the section's last key, so blank lines and comments before the next section stay there.
            size_t pos = *header + 1;
            // With the header at 4, keys at 5 and 6 and a blank line at 7, pos ends as 7 and the
            // new key lands before the blank. A section without keys gets it right under its
            // header.
            for (size_t i = *header + 1; i < sectionEnd(*header); ++i)
                if (m_lines[i].isKey)
                    pos = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
        } else {
            Line head;
            head.text = u'[' + section.trimmed() + u']';
            head.isSection = true;
            head.section = section.trimmed();
            lines.push_back(head);
            lines.push_back(line);
        }
    }
    replaceLines(std::move(lines));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString& section) const {
    return findSection(section).has_value();
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return findKey(section, key).has_value();
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    // A repeated section is listed once, in the spelling and place of its first header.
    for (const Line& l : m_lines)
        if (l.isSection && !names.contains(l.section, Qt::CaseInsensitive))
            names << l.section;
    return names;
}

QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const auto header = findSection(section);
    if (!header)
        return keys;
    const size_t end = sectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i)
        if (m_lines[i].isKey && !keys.contains(m_lines[i].key, Qt::CaseInsensitive))
            keys << m_lines[i].key;
    return keys;
}

// Removes all sections of that name, repeated ones included, with the comments in their bodies.
// Lines above the first header stay, because inside starts false.
void IniFile::EraseSection(const QString& section) {
    std::vector<Line> lines;
    bool inside = false;
    for (const Line& l : m_lines) {
        if (l.isSection)
            inside = sameName(l.section, section);
        if (!inside)
            lines.push_back(l);
    }
    // Lines are dropped but never altered here, so an equal count means nothing matched and the
    // file is not rewritten.
    if (lines.size() != m_lines.size())
        replaceLines(std::move(lines));
}

// Removes the first match alone; a repeated key further down the same section then becomes the one
// read.
void IniFile::DeleteKey(const QString& section, const QString& key) {
    const auto at = findKey(section, key);
    if (!at)
        return;
    auto lines = m_lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    replaceLines(std::move(lines));
}

// The last line gets its CR LF too. Saving rewrites the whole file as UTF-8 without a byte-order
// mark, whatever encoding or line ends it was read with.
QByteArray IniFile::textOf(const std::vector<Line>& lines) {
    QString text;
    for (const Line& l : lines)
        text += l.text + QLatin1String("\r\n");
    return text.toUtf8();
}

QByteArray IniFile::toData() const {
    return textOf(m_lines);
}

void IniFile::replaceLines(std::vector<Line> lines) {
    if (m_persist)
        saveFileAtomically(m_path, textOf(lines)); // throws before anything in memory changes
    m_lines = std::move(lines);
}
