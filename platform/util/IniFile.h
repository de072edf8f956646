#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A settings file with the semantics of the Windows profile functions the program was written for:
// section and key names compare without regard to case and surrounding blanks, values are the text
// as stored (surrounding blanks and one pair of enclosing quotes removed), lines starting with ";"
// are comments, the first of repeated sections or keys is the one read, and a missing file reads as
// empty so every read yields its default. Writes go to disk at once, atomically, keeping the other
// lines (comments included) as they were.
class IniFile {
public:
    // A file on disk; it need not exist.
    explicit IniFile(QString path);
    // A read-only table from text already in memory (built-in tables); writes stay in memory.
    static IniFile fromData(const QByteArray& data);

    const QString& fileName() const { return m_path; }
    // The whole table as the file holds it (lines ended by CR LF), for a caller that saves it itself.
    QByteArray toData() const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Throws Exception when the file cannot be written; the file on disk is then unchanged.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const; // the keys, in file order

    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

private:
    IniFile() = default;

    struct Line {
        QString text;
        QString section; // for a section header: its name; else empty
        QString key;     // for a key line: its name; else empty
        bool isSection = false;
        bool isKey = false;
    };

    void parse(const QByteArray& data);
    std::optional<size_t> findSection(const QString& section) const;
    // Lines [begin, end) of the body of the section whose header is at `header`.
    size_t sectionEnd(size_t header) const;
    std::optional<size_t> findKey(const QString& section, const QString& key) const;
    static QByteArray textOf(const std::vector<Line>& lines);
    // Writes the new contents to disk (when the table has a file) and only then adopts them.
    void replaceLines(std::vector<Line> lines);

    QString m_path;
    bool m_persist = false;
    std::vector<Line> m_lines;
};
