/*
 * Keeps two SQLite databases on one connection, the main one and an archive attached as TRAMOS,
 * and serves reads as JSON text and writes from JSON rows. A client's query is translated,
 * compiled, checked to be a lone read-only statement and run under a time limit; the functions and
 * collation registered at opening supply what SQLite lacks. Writes look their tables and columns
 * up in a catalogue rebuilt after each script, so execScript has to run before them. Scripts,
 * reads and writes hold m_mutex throughout, and errors leave as DbError with a status and a
 * message.
 */
#include "Database.h"

#include "Collation.h"
#include "SqlTranslator.h"

#include <QDateTime>
#include <QRegularExpression>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace {

// The length is passed on because text from SQLite may hold a NUL byte inside; reading up to the
// first NUL would cut it.
QString fromUtf8(const unsigned char* text, int bytes) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
}

// SQLite hands over both texts as pointer and length, without a terminating NUL, so the views must
// carry the sizes. The answer has to stay consistent for the same pair: an index built with this
// collation depends on its order.
int collatePtbr(void*, int n1, const void* s1, int n2, const void* s2) {
    return collation::compare(std::string_view(static_cast<const char*>(s1), static_cast<std::size_t>(n1)),
                              std::string_view(static_cast<const char*>(s2), static_cast<std::size_t>(n2)));
}

// LIKE as the firm's server reads it: % and _ wildcards, [abc], [a-z] and [^...] sets, an
// optional escape character; compared through the collation's folding.
struct LikeToken {
    enum class Kind { Many, One, Set, Char } kind;
    QChar c;
    QString set;
    bool negate = false;

    bool matches(QChar v) const {
        switch (kind) {
        case Kind::One:
            return true;
        case Kind::Char:
            return v == c;
        case Kind::Set: {
            bool in = false;
            for (qsizetype k = 0; k < set.size(); ++k) {
                // A hyphen makes a range only with a character on both sides. In "a-c5" the first
                // turn tests a to c and skips to "5"; in "a-" the hyphen is an ordinary member.
                // Range ends compare by UTF-16 code, after folding.
                if (k + 2 < set.size() && set[k + 1] == u'-') {
                    in = in || (v >= set[k] && v <= set[k + 2]);
                    k += 2;
                } else {
                    in = in || v == set[k];
                }
            }
            // A negated set turns the result round: [^0-9] has negate true, so "5" gives in = true
            // and no match, and "x" gives a match.
            return in != negate;
        }
        // A % never consumes a character here; likeMatch handles it before it calls matches.
        case Kind::Many:
            break;
        }
        return false;
    }
};

// Splits a folded pattern into tokens for likeMatch. "10[%]_%" becomes Char 1, Char 0, Set "%",
// One, Many. The set makes its % a plain character, as an escape would.
std::vector<LikeToken> likeTokens(const QString& p, QChar escape) {
    std::vector<LikeToken> out;
    for (qsizetype pi = 0; pi < p.size();) {
        const QChar c = p[pi];
        // Tested before the wildcards, so with escape "!" the text "!%" yields a literal %. An
        // escape that ends the pattern has nothing to protect and falls through to be read as any
        // other character.
        if (c == escape && pi + 1 < p.size()) {
            out.push_back({LikeToken::Kind::Char, p[pi + 1], {}});
            pi += 2;
        } else if (c == u'%') {
            // A run of % means the same as one, so "a%%%b" gives a single Many token.
            if (out.empty() || out.back().kind != LikeToken::Kind::Many)
                out.push_back({LikeToken::Kind::Many, {}, {}});
            ++pi;
        } else if (c == u'_') {
            out.push_back({LikeToken::Kind::One, {}, {}});
            ++pi;
        } else if (c == u'[' && p.indexOf(u']', pi + 1) > pi + 1) {
            // The condition above asks for at least one character between the brackets. "[]" and a
            // "[" that is never closed therefore fall through to the last branch and match
            // themselves.
            const qsizetype close = p.indexOf(u']', pi + 2);
            LikeToken t{LikeToken::Kind::Set, {}, p.mid(pi + 1, close - pi - 1)};
            t.negate = t.set.startsWith(u'^');
            if (t.negate)
                t.set.remove(0, 1);
            out.push_back(std::move(t));
            pi = close + 1;
        } else {
            out.push_back({LikeToken::Kind::Char, c, {}});
            ++pi;
        }
    }
    return out;
}

// Every token but % takes exactly one character, so on a mismatch only the last % needs to take
// one more: at most pattern × value steps, never the exponential search a recursive matcher falls
// into with many %. Still, a pattern and a value both huge would hold the database for minutes:
// past this many steps the match is refused.
constexpr qint64 likeStepBudget = 50'000'000;

// Walks value and pattern together and goes back only to the latest %. For "%ab" on "aab": the
// first "a" fits, "b" fails on the second "a", so the % takes one character and the match resumes
// at index 1, where "ab" fits. No value means the step budget ran out, which is different from
// false.
std::optional<bool> likeMatch(const std::vector<LikeToken>& p, const QString& v) {
    const std::size_t m = p.size();
    std::size_t pi = 0;
    qsizetype vi = 0;
    std::optional<std::size_t> lastMany;
    qsizetype resumeAt = 0;
    qint64 steps = 0;
    while (vi < v.size()) {
        if (++steps > likeStepBudget)
            return std::nullopt;
        if (pi < m && p[pi].kind == LikeToken::Kind::Many) {
            // Remembers this % and the place in the value where it began. At first it takes
            // nothing; each later mismatch gives it one more character.
            lastMany = pi++;
            resumeAt = vi;
        } else if (pi < m && p[pi].matches(v[vi])) {
            ++pi;
            ++vi;
        } else if (lastMany) {
            pi = *lastMany + 1;
            vi = ++resumeAt;
        } else {
            // Without an earlier % there is nothing that could take up the difference, so the
            // first mismatch settles it.
            return false;
        }
    }
    // The value is used up. Only a % can match nothing, so a trailing one is skipped, and a token
    // still left after it means no match: "ab%" fits "ab", "ab_" does not.
    while (pi < m && p[pi].kind == LikeToken::Kind::Many)
        ++pi;
    return pi == m;
}

// SQL NULL arrives as a null pointer with zero bytes and becomes an empty QString. The date
// functions count on this: parseWhen finds no date in it, and they answer NULL.
QString argText(sqlite3_value* v) {
    return fromUtf8(sqlite3_value_text(v), sqlite3_value_bytes(v));
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the UTF-8 buffer dies
// when this function returns.
void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

// Implements the LIKE operator. Pattern and value are folded alike, so 'SAO%' finds "São Paulo",
// and trailing blanks on either side do not count. NULL on either side gives NULL, which a WHERE
// clause treats as no match.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // SQLite passes like(pattern, value[, escape]).
    const QString pattern = collation::fold(argText(argv[0]));
    const QString value = collation::fold(argText(argv[1]));
    const QString escapeText = argc == 3 ? argText(argv[2]) : QString();
    // Without an ESCAPE clause the escape is U+FFFF, a Unicode noncharacter that ordinary text
    // does not contain, so likeTokens needs no separate case for it. Only the first character of a
    // longer escape text is used.
    const QChar escape = escapeText.isEmpty() ? QChar(0xFFFF) : escapeText.front();
    const std::optional<bool> match = likeMatch(likeTokens(pattern, escape), value);
    // The error ends the whole statement rather than just this row; select then reports it through
    // fail.
    if (!match)
        return sqlite3_result_error(ctx, "padrão LIKE complexo demais para o valor comparado", -1);
    sqlite3_result_int(ctx, *match ? 1 : 0);
}

// Tries each format against the whole trimmed text, the ones with a time first. A date alone
// becomes the start of that day. Text that fits none, such as "10/05/2024", an empty text or one
// with a zone suffix, gives an invalid QDateTime, which the callers must test.
QDateTime parseWhen(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
                          "yyyy-MM-ddThh:mm:ss.zzz", "yyyy/MM/dd hh:mm:ss", "yyyy-MM-dd hh:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    for (const char* f : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d.startOfDay();
    }
    return QDateTime();
}

// Fixed width with the largest unit first, so stored dates sort and compare as text in time order.
// Milliseconds are dropped.
QString whenText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Brings a date part to one spelling: "DD", "d" and "'day'" all become "day". A name without an
// alias comes back in lower case, without apostrophes.
QString datePart(QString part) {
    part = part.toLower().remove(u'\'');
    static const QHash<QString, QString> alias = {
        {QStringLiteral("yy"), QStringLiteral("year")},  {QStringLiteral("yyyy"), QStringLiteral("year")},
        {QStringLiteral("mm"), QStringLiteral("month")}, {QStringLiteral("m"), QStringLiteral("month")},
        {QStringLiteral("dd"), QStringLiteral("day")},   {QStringLiteral("d"), QStringLiteral("day")},
        {QStringLiteral("hh"), QStringLiteral("hour")},  {QStringLiteral("mi"), QStringLiteral("minute")},
        {QStringLiteral("n"), QStringLiteral("minute")}, {QStringLiteral("ss"), QStringLiteral("second")},
        {QStringLiteral("s"), QStringLiteral("second")},
    };
    return alias.value(part, part);
}

// Must run on the connection before any statement that names PTBR or these functions is compiled,
// since SQLite resolves both at that moment. The registrations belong to this connection only.
void registerFunctions(sqlite3* db) {
    sqlite3_create_collation(db, "PTBR", SQLITE_UTF8, nullptr, collatePtbr);
    // SQLite turns the LIKE operator into a call of like(), so registering that name replaces the
    // built-in one. The forms with and without ESCAPE are separate functions to SQLite and both
    // need replacing.
    sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                            nullptr);

    using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);
    auto add = [db](const char* name, int args, Fn fn) {
        // Registered without SQLITE_DETERMINISTIC, because this helper also serves GETDATE, whose
        // answer changes between calls.
        sqlite3_create_function(db, name, args, SQLITE_UTF8, nullptr, fn, nullptr, nullptr);
    };
    add("GETDATE", 0, [](sqlite3_context* ctx, int, sqlite3_value**) {
        resultText(ctx, whenText(QDateTime::currentDateTime()));
    });
    add("ISNULL", 2, [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        // sqlite3_result_value passes the chosen argument on with its SQLite type, so a number
        // stays a number.
        sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
    });
    add("LEN", 1, [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        // Trailing blanks do not count: "ab  " gives 2. The length is in UTF-16 units, not bytes,
        // so "ã" as a single code point counts as 1.
        QString s = argText(argv[0]);
        while (s.endsWith(u' '))
            s.chop(1);
        sqlite3_result_int64(ctx, s.size());
    });
    // Static so that the lambdas below can use it without capturing it: a lambda with a capture
    // does not convert to the plain function pointer that SQLite takes.
    static const auto partOf = [](sqlite3_context* ctx, sqlite3_value* v, int which) {
        const QDateTime dt = parseWhen(argText(v));
        if (!dt.isValid())
            return sqlite3_result_null(ctx);
        sqlite3_result_int(ctx, which == 0   ? dt.date().year()
                                : which == 1 ? dt.date().month()
                                             : dt.date().day());
    };
    add("YEAR", 1, [](sqlite3_context* ctx, int, sqlite3_value** argv) { partOf(ctx, argv[0], 0); });
    add("MONTH", 1, [](sqlite3_context* ctx, int, sqlite3_value** argv) { partOf(ctx, argv[0], 1); });
    add("DAY", 1, [](sqlite3_context* ctx, int, sqlite3_value** argv) { partOf(ctx, argv[0], 2); });
    // Adds argument 1, in units of argument 0, to the date in argument 2. Qt clips months and
    // years to the end of the month: one month after 2024-01-31 is 2024-02-29.
    add("DATEADD", 3, [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        QDateTime dt = parseWhen(argText(argv[2]));
        if (!dt.isValid())
            return sqlite3_result_null(ctx);
        const int n = sqlite3_value_int(argv[1]);
        const QString part = datePart(argText(argv[0]));
        if (part == QLatin1String("year"))
            dt = dt.addYears(n);
        else if (part == QLatin1String("month"))
            dt = dt.addMonths(n);
        else if (part == QLatin1String("day"))
            dt = dt.addDays(n);
        else if (part == QLatin1String("hour"))
            dt = dt.addSecs(3600LL * n);
        else if (part == QLatin1String("minute"))
            dt = dt.addSecs(60LL * n);
        else
            dt = dt.addSecs(n);
        resultText(ctx, whenText(dt));
    });
    // Year, month and day compare calendar fields, not elapsed time: from 2023-12-31 23:00 to
    // 2024-01-01 01:00 the answer is 1 for each of the three. The result is negative when the
    // second date is the earlier one.
    add("DATEDIFF", 3, [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        const QDateTime a = parseWhen(argText(argv[1]));
        const QDateTime b = parseWhen(argText(argv[2]));
        if (!a.isValid() || !b.isValid())
            return sqlite3_result_null(ctx);
        const QString part = datePart(argText(argv[0]));
        qint64 r = 0;
        if (part == QLatin1String("year"))
            r = b.date().year() - a.date().year();
        else if (part == QLatin1String("month"))
            r = (b.date().year() - a.date().year()) * 12 + b.date().month() - a.date().month();
        else if (part == QLatin1String("day"))
            r = a.date().daysTo(b.date());
        else if (part == QLatin1String("hour"))
            r = a.secsTo(b) / 3600;
        else if (part == QLatin1String("minute"))
            r = a.secsTo(b) / 60;
        else
            r = a.secsTo(b);
        sqlite3_result_int64(ctx, r);
    });
    // The target type arrives as text in argument 0 and decides the branch; the optional style
    // matters only for a target that is neither integer nor date. NULL stays NULL whatever the
    // type.
    static const auto convert = [](sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        const QString type = argText(argv[0]).toUpper();
        const int style = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
        const QString text = argText(argv[1]);
        // Goes through double so that text with decimals is accepted; the cast cuts towards zero,
        // so "12.7" gives 12.
        if (type.startsWith(QLatin1String("INT")) || type.startsWith(QLatin1String("BIGINT")))
            return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text.trimmed().toDouble()));
        const QDateTime dt = parseWhen(text);
        if (type.startsWith(QLatin1String("DATE")))
            return dt.isValid() ? resultText(ctx, whenText(dt)) : sqlite3_result_null(ctx);
        // For text targets, style 103 turns "2024-05-10 13:45:00" into "10/05/2024" and style 108
        // turns it into "13:45:00". Any other style, or text that is not a date, returns the text
        // unchanged.
        if (dt.isValid() && style == 103)
            return resultText(ctx, dt.toString(QStringLiteral("dd/MM/yyyy")));
        if (dt.isValid() && style == 108)
            return resultText(ctx, dt.toString(QStringLiteral("hh:mm:ss")));
        resultText(ctx, text);
    };
    add("CONVERT", 2, convert);
    add("CONVERT", 3, convert);
    add("DATEPART", 2, [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        const QDateTime dt = parseWhen(argText(argv[1]));
        if (!dt.isValid())
            return sqlite3_result_null(ctx);
        const QString part = datePart(argText(argv[0]));
        const int v = part == QLatin1String("year")     ? dt.date().year()
                      : part == QLatin1String("month")  ? dt.date().month()
                      : part == QLatin1String("day")    ? dt.date().day()
                      : part == QLatin1String("hour")   ? dt.time().hour()
                      : part == QLatin1String("minute") ? dt.time().minute()
                                                        : dt.time().second();
        sqlite3_result_int(ctx, v);
    });
}

// Owns one prepared statement and finalises it on every way out, exceptions included. A null
// pointer is fine for sqlite3_finalize. Do not copy it: both copies would finalise the same
// statement.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

// Reads the connection's latest error, so it has to be called straight after the call that failed,
// before another SQLite call replaces the message.
[[noreturn]] void fail(sqlite3* db, const QString& what) {
    throw DbError{500, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db))};
}

// Appends a quoted JSON string straight to the answer. Bytes from 0x80 up pass unchanged, as JSON
// text may carry UTF-8 directly; only quotes, backslashes and control characters need escaping.
void appendJsonString(QByteArray& out, const QByteArray& utf8) {
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: there a byte such as 0xC3 would be negative,
            // pass as below 0x20 and break the UTF-8 sequence it belongs to.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Digits after the decimal point in a declared type: "DECIMAL(18,2)" gives 2. The answer -1 means
// that no scale is declared, which differs from a declared scale of 0.
int decimalScale(const QString& declType) {
    static const QRegularExpression re(QStringLiteral(R"(^(?:DECIMAL|NUMERIC)\s*\(\s*\d+\s*,\s*(\d+)\s*\))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declType);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Declared length of a character column: "NVARCHAR(60)" gives 60. A type without a length gives
// -1, and bindValue then sets no limit.
int varcharWidth(const QString& declType) {
    static const QRegularExpression re(QStringLiteral(R"(^N?(?:VAR)?CHAR\s*\(\s*(\d+)\s*\))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declType);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Expects the type in upper case, as loadCatalogue stores it.
bool isTextType(const QString& t) {
    return t.contains(QLatin1String("CHAR")) || t.startsWith(QLatin1String("TEXT"));
}

} // namespace

// Column names are matched without regard to case, so a body may spell them differently from the
// schema. The pointer leads into this table's own list and lasts as long as that list is
// unchanged.
const Database::Column* Database::Table::find(const QString& name) const {
    for (const Column& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

Database::Database(const QString& mainPath, const QString& archivePath) {
    // An empty path opens a database in memory, which vanishes when the connection closes. The
    // archive path below is treated the same way.
    const QByteArray main = (mainPath.isEmpty() ? QStringLiteral(":memory:") : mainPath).toUtf8();
    if (sqlite3_open(main.constData(), &m_db) != SQLITE_OK)
        fail(m_db, QStringLiteral("Banco principal"));
    registerFunctions(m_db);
    // While another connection holds a lock, a statement waits up to 5000 ms before it fails as
    // busy.
    sqlite3_busy_timeout(m_db, 5000);
    // Every thousand virtual-machine steps: a stop asked for, or a client query running past its
    // time, ends the statement instead of holding the database.
    sqlite3_progress_handler(
        m_db, 1000,
        [](void* self) -> int {
            // SQLite passes back the `this` given at registration, so the object must stay at its
            // address while the connection is open. A nonzero answer ends the running statement
            // with SQLITE_INTERRUPT, which select turns into its own messages.
            const auto* db = static_cast<const Database*>(self);
            return db->m_stopping || Clock::now().time_since_epoch().count() > db->m_deadline ? 1 : 0;
        },
        this);
    Statement attach;
    // The path is bound as a parameter, so quotes or blanks in it need no escaping.
    sqlite3_prepare_v2(m_db, "ATTACH DATABASE ? AS TRAMOS", -1, &attach.s, nullptr);
    const QByteArray archive = (archivePath.isEmpty() ? QStringLiteral(":memory:") : archivePath).toUtf8();
    sqlite3_bind_text(attach.s, 1, archive.constData(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach.s) != SQLITE_DONE)
        fail(m_db, QStringLiteral("Banco de arquivos"));
}

// Takes no lock on purpose: a running query holds m_mutex until it ends, so waiting for it would
// defeat the call. The flag goes up first because sqlite3_interrupt only reaches statements
// already running; those started later are ended by the progress handler, which sees the flag.
void Database::interrupt() {
    m_stopping = true;
    sqlite3_interrupt(m_db);
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

// Runs a script of one or more statements and then reads the catalogue again, so that new tables
// are known to the following calls.
void Database::execScript(const QString& sql, bool archive) {
    const std::lock_guard lock(m_mutex);
    QString script = sql;
    if (archive) {
        // Archive scripts name their tables bare; they belong to the attached database.
        static const QRegularExpression createTable(QStringLiteral(R"(CREATE TABLE IF NOT EXISTS\s+)"),
                                                    QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression insertInto(QStringLiteral(R"(INSERT\s+(OR\s+IGNORE\s+)?INTO\s+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
        // Without the prefix SQLite would create the tables in the main database. "\\1" puts back
        // an OR IGNORE where there was one, so INSERT OR IGNORE INTO X becomes INSERT OR IGNORE
        // INTO TRAMOS.X and a plain INSERT INTO stays plain.
        script.replace(createTable, QStringLiteral("CREATE TABLE IF NOT EXISTS TRAMOS."));
        script.replace(insertInto, QStringLiteral("INSERT \\1INTO TRAMOS."));
    }
    char* error = nullptr;
    if (sqlite3_exec(m_db, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        // The message is allocated by SQLite and must be released with sqlite3_free, after it has
        // been copied into the QString.
        sqlite3_free(error);
        throw DbError{500, message};
    }
    loadCatalogue();
}

// Reads tables and columns from SQLite itself, so the catalogue follows the schema. It clears the
// hashes first, which invalidates every Table and Column pointer taken before; the caller must
// therefore hold m_mutex.
void Database::loadCatalogue() {
    for (const bool archive : {false, true}) {
        QHash<QString, Table>& into = archive ? m_archive : m_main;
        into.clear();
        const char* list = archive ? "SELECT name FROM TRAMOS.sqlite_master WHERE type = 'table'"
                                   : "SELECT name FROM main.sqlite_master WHERE type = 'table'";
        Statement tables;
        sqlite3_prepare_v2(m_db, list, -1, &tables.s, nullptr);
        while (sqlite3_step(tables.s) == SQLITE_ROW) {
            Table t;
            const QString name =
                fromUtf8(sqlite3_column_text(tables.s, 0), sqlite3_column_bytes(tables.s, 0));
            t.qualified = archive ? QStringLiteral("TRAMOS.") + name : name;
            Statement info;
            const QByteArray pragma =
                QStringLiteral("PRAGMA %1.table_info(\"%2\")")
                    .arg(archive ? QStringLiteral("TRAMOS") : QStringLiteral("main"), name)
                    .toUtf8();
            sqlite3_prepare_v2(m_db, pragma.constData(), -1, &info.s, nullptr);
            // In a table_info row, field 1 is the column's name and field 2 its declared type. The
            // type is kept in upper case because bindValue and isTextType compare it that way.
            while (sqlite3_step(info.s) == SQLITE_ROW)
                t.columns.append(
                    {fromUtf8(sqlite3_column_text(info.s, 1), sqlite3_column_bytes(info.s, 1)),
                     fromUtf8(sqlite3_column_text(info.s, 2), sqlite3_column_bytes(info.s, 2)).toUpper()});
            // Keyed by the bare name in upper case, the form that table() looks up; the spelling
            // of the schema survives in `qualified` for building SQL.
            into.insert(name.toUpper(), t);
        }
    }
    // What the translator needs of the catalogue, made again only when the catalogue is.
    m_textColumns.clear();
    for (const auto* tables : {&m_main, &m_archive})
        for (const Table& t : *tables)
            for (const Column& c : t.columns)
                m_textColumns.insert(c.name.toUpper(), isTextType(c.type));
}

// Finds a table by the name the client uses, with or without its schema prefix: "dbo.Notas" is
// looked up as "NOTAS". The reference points into the catalogue, so it is good only until
// loadCatalogue runs; insert, update and remove hold m_mutex for as long as they use it.
const Database::Table& Database::table(const QString& name, bool archivePath) const {
    QString n = name.toUpper();
    for (const char* prefix : {"TARVELIN.DBO.", "TRAMOS.DBO.", "DBO."})
        if (n.startsWith(QLatin1String(prefix)))
            n.remove(0, static_cast<qsizetype>(qstrlen(prefix)));
    // The test reads the original name, as the prefix is already gone from `n`. A TRAMOS prefix
    // therefore chooses the archive even when archivePath is false.
    const auto& tables =
        archivePath || name.toUpper().startsWith(QLatin1String("TRAMOS.")) ? m_archive : m_main;
    const auto it = tables.constFind(n);
    if (it == tables.constEnd())
        throw DbError{400, QStringLiteral("Tabela desconhecida: %1").arg(name)};
    return *it;
}

QByteArray Database::select(const QString& clientSql, bool archivePath) {
    const std::lock_guard lock(m_mutex);
    // Taking a sequence value is an UPDATE, which the checks below would refuse, so it is answered
    // first, in the shape of a one-row result. nextValue locks m_mutex again while it is held
    // here, so the mutex has to allow the same thread to lock it twice.
    if (const auto sequence = SqlTranslator::nextValueFor(clientSql))
        return QByteArray("[{\"ID\":") + QByteArray::number(nextValue(*sequence, archivePath)) + "}]";

    const QString sql = SqlTranslator(m_textColumns).translate(clientSql, archivePath);
    static const QRegularExpression startsWithSelect(QStringLiteral(R"(^\s*(SELECT|WITH)\b)"),
                                                     QRegularExpression::CaseInsensitiveOption);
    // A first filter on the translated text. It cannot be enough alone, since a WITH clause may
    // also introduce a DELETE; the read-only test after compiling refuses that.
    if (!startsWithSelect.match(sql).hasMatch())
        throw DbError{400, QStringLiteral("Somente uma consulta SELECT é aceita.")};

    const QByteArray utf8 = sql.toUtf8();
    Statement st;
    const char* tail = nullptr;
    // Covers compiling as well as every step, and must stay alive until the last row is read: the
    // progress handler compares m_deadline with the clock.
    const DeadlineScope deadline(m_deadline);
    if (sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &st.s, &tail) != SQLITE_OK)
        throw DbError{400, QStringLiteral("SQL inválido: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))};
    // Three refusals: st.s is null when the text holds no statement, the read-only test catches
    // writes, and the tail is what follows the first statement. "SELECT 1;" leaves nothing,
    // "SELECT 1; SELECT 2" leaves the second query and is refused.
    if (!st.s || !sqlite3_stmt_readonly(st.s) || !QByteArray(tail).replace(';', ' ').trimmed().isEmpty())
        throw DbError{400, QStringLiteral("Somente uma consulta SELECT é aceita.")};

    // What depends only on the column is worked out once here, the name already escaped and
    // quoted, instead of again for each row.
    const int columns = sqlite3_column_count(st.s);
    std::vector<QByteArray> names;
    std::vector<int> scales;
    std::vector<bool> booleans;
    for (int c = 0; c < columns; ++c) {
        QByteArray name;
        appendJsonString(name, QByteArray(sqlite3_column_name(st.s, c)));
        names.push_back(name);
        // SQLite gives no declared type for an expression such as a SUM, only for a plain column.
        // Such a result has scale -1 and is not boolean, so it is written as SQLite returns it.
        const char* decl = sqlite3_column_decltype(st.s, c);
        const QString type = decl ? QString::fromUtf8(decl).toUpper() : QString();
        scales.push_back(decimalScale(type));
        booleans.push_back(type == QLatin1String("BOOLEAN"));
    }

    QByteArray out = "[";
    int rc;
    bool first = true;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        out += first ? "{" : ",{";
        first = false;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out += ',';
            out += names[static_cast<size_t>(c)];
            out += ':';
            switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_NULL:
                out += "null";
                break;
            case SQLITE_INTEGER: {
                // SQLite stores a whole number in a DECIMAL column as an integer, so the scale has
                // to be applied here too: 6 in DECIMAL(10,2) is written as 6.00. BOOLEAN columns
                // hold 0 or 1 and are written as JSON booleans.
                const sqlite3_int64 v = sqlite3_column_int64(st.s, c);
                if (booleans[static_cast<size_t>(c)])
                    out += v ? "true" : "false";
                else if (scales[static_cast<size_t>(c)] > 0)
                    out += QByteArray::number(static_cast<double>(v), 'f', scales[static_cast<size_t>(c)]);
                else
                    out += QByteArray::number(v);
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(st.s, c);
                // JSON has no notation for infinity, so such a value is written as null.
                if (!std::isfinite(v)) {
                    out += "null";
                } else if (scales[static_cast<size_t>(c)] >= 0) {
                    // Decimal columns travel with their scale: 6.50, not 6.5.
                    out += QByteArray::number(v, 'f', scales[static_cast<size_t>(c)]);
                } else {
                    char buf[32];
                    // Without a declared scale, to_chars gives the shortest text that reads back
                    // as the same double: 0.1 stays 0.1. It writes no NUL, hence the length taken
                    // from r.ptr.
                    const auto r = std::to_chars(buf, buf + sizeof buf, v);
                    out += QByteArray(buf, static_cast<qsizetype>(r.ptr - buf));
                }
                break;
            }
            case SQLITE_BLOB: {
                const QByteArray b(static_cast<const char*>(sqlite3_column_blob(st.s, c)),
                                   sqlite3_column_bytes(st.s, c));
                // JSON cannot hold raw bytes, so a blob travels as base64, the form in which
                // bindValue takes it back.
                appendJsonString(out, b.toBase64());
                break;
            }
            default:
                appendJsonString(out, QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st.s, c)),
                                                 sqlite3_column_bytes(st.s, c)));
            }
        }
        out += '}';
    }
    // Both a stop and a passed deadline end the loop with SQLITE_INTERRUPT; the flag tells them
    // apart, so it is tested first. In each of these cases the rows gathered so far are dropped
    // with `out`.
    if (rc == SQLITE_INTERRUPT && m_stopping)
        throw DbError{503, QStringLiteral("Consulta interrompida: o servidor está parando.")};
    if (rc == SQLITE_INTERRUPT)
        throw DbError{500, QStringLiteral("Consulta interrompida: passou de %1 segundos.")
                               .arg(std::chrono::seconds(queryTimeLimit).count())};
    if (rc != SQLITE_DONE)
        fail(m_db, QStringLiteral("Erro na consulta"));
    out += ']';
    return out;
}

// Adds one and returns the value from before in a single statement, so no two callers can get the
// same number. With NEXT_VALUE at 7, the row becomes 8 and the answer is 7.
qint64 Database::nextValue(const QString& sequence, bool archivePath) {
    const std::lock_guard lock(m_mutex);
    const QByteArray sql =
        archivePath
            ? "UPDATE TRAMOS.SEQUENCES SET NEXT_VALUE = NEXT_VALUE + 1 WHERE NAME = ? RETURNING NEXT_VALUE - "
              "1"
            : "UPDATE main.SEQUENCES SET NEXT_VALUE = NEXT_VALUE + 1 WHERE NAME = ? RETURNING NEXT_VALUE - 1";
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
        fail(m_db, QStringLiteral("Sequência"));
    // Names are kept upper case and looked up exactly, so a client that fails to upper-case a
    // sequence name is caught here.
    const QByteArray name = sequence.toUtf8();
    sqlite3_bind_text(st.s, 1, name.constData(), -1, SQLITE_TRANSIENT);
    // SQLite makes the change in the first step and then returns the row. No row means that no
    // sequence has that name, and nothing was changed.
    if (sqlite3_step(st.s) != SQLITE_ROW)
        throw DbError{400, QStringLiteral("Sequência desconhecida: %1").arg(sequence)};
    return sqlite3_column_int64(st.s, 0);
}

namespace {

// Binds one JSON value as the column's type holds it; throws DbError for a value that does not fit.
void bindValue(sqlite3_stmt* st, int index, const QString& table, const QString& column, const QString& type,
               const Json& v) {
    const auto invalid = [&] {
        return DbError{400, QStringLiteral("Valor inválido para %1.%2: %3")
                                .arg(table, column, QString::fromStdString(v.dump()))};
    };
    if (v.is_null())
        return void(sqlite3_bind_null(st, index));
    // A string gives its content, any other value its JSON text, so the number 12 and the string
    // "12" both read as "12" in the branches below.
    const QString text =
        v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());

    if (type.startsWith(QLatin1String("INT"))) {
        if (v.is_boolean())
            return void(sqlite3_bind_int64(st, index, v.get<bool>() ? 1 : 0));
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok) {
            // Text that is not a plain integer is accepted if its value is whole: "12.0" is stored
            // as 12, while "12.5" and an empty text are refused rather than rounded or turned into
            // zero.
            const double d = text.trimmed().toDouble(&ok);
            if (!ok || d != std::floor(d))
                throw invalid();
            return void(sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(d)));
        }
        return void(sqlite3_bind_int64(st, index, n));
    }
    if (type == QLatin1String("BOOLEAN")) {
        if (v.is_boolean())
            return void(sqlite3_bind_int(st, index, v.get<bool>() ? 1 : 0));
        if (v.is_number())
            return void(sqlite3_bind_int(st, index, v.get<double>() != 0 ? 1 : 0));
        // Strings are refused, even "true" or "1"; only JSON booleans and numbers count, and a
        // number is true unless it is zero.
        throw invalid();
    }
    if (type == QLatin1String("REAL") || type.startsWith(QLatin1String("DECIMAL")) ||
        type.startsWith(QLatin1String("NUMERIC")) || type.startsWith(QLatin1String("FLOAT"))) {
        if (v.is_number())
            return void(sqlite3_bind_double(st, index, v.get<double>()));
        if (text.trimmed().isEmpty())
            return void(sqlite3_bind_null(st, index));
        // Currency travels as text with the sender's decimal comma.
        bool ok = false;
        // "6,50" becomes 6.5. A text with a thousands separator, "1.234,56", turns into
        // "1.234.56", which is no number and is refused.
        const double d = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        if (!ok)
            throw invalid();
        return void(sqlite3_bind_double(st, index, d));
    }
    if (type == QLatin1String("DATETIME") || type == QLatin1String("DATE")) {
        if (text.trimmed().isEmpty())
            return void(sqlite3_bind_null(st, index));
        const QDateTime dt = parseWhen(text);
        if (!dt.isValid())
            throw invalid();
        // Whatever accepted format came in, one is stored, so that columns compare as text in date
        // order. A DATE column loses the time: "2024-05-10 13:45:00" is kept as "2024-05-10".
        const QByteArray s =
            (type == QLatin1String("DATE") ? dt.toString(QStringLiteral("yyyy-MM-dd")) : whenText(dt))
                .toUtf8();
        return void(
            sqlite3_bind_text(st, index, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
    }
    if (type == QLatin1String("BLOB")) {
        if (text.isEmpty())
            return void(sqlite3_bind_null(st, index));
        // Strict decoding, so that damaged text is refused instead of stored with the bad
        // characters skipped. Line breaks count as errors too, which is why a second attempt
        // follows without them.
        auto decoded =
            QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            // Lines of 76 characters separated by CR LF.
            decoded = QByteArray::fromBase64Encoding(text.toLatin1().replace("\r\n", ""),
                                                     QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw invalid();
        }
        return void(sqlite3_bind_blob(st, index, decoded.decoded.constData(),
                                      static_cast<int>(decoded.decoded.size()), SQLITE_TRANSIENT));
    }
    // The declared width is checked here because SQLite itself does not enforce it. The count is
    // in UTF-16 units before encoding, so "ã" as a single code point takes one place although it
    // needs two bytes in UTF-8.
    const int width = varcharWidth(type);
    if (width > 0 && text.size() > width)
        throw DbError{
            400,
            QStringLiteral("Texto maior que a coluna %1.%2 (%3 caracteres).").arg(table, column).arg(width)};
    const QByteArray s = text.toUtf8();
    sqlite3_bind_text(st, index, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Runs `work` in one transaction: all rows or none.
int inTransaction(sqlite3* db, const std::function<int()>& work) {
    // IMMEDIATE takes the write lock at once, instead of at the first write halfway through the
    // work.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    try {
        const int n = work();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return n;
    } catch (...) {
        // By now unwinding has finalised the statements opened inside `work`. The exception goes
        // on unchanged, so the caller still sees the DbError with its own status.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Quoting lets a column carry a name that is an SQL keyword. The names passed in come from the
// catalogue, not from the request.
QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

} // namespace

// The columns a body row names, each checked against the table, with its value.
std::vector<std::pair<const Database::Column*, const Json*>> Database::columnsOf(const Table& t,
                                                                                 const Json& row) const {
    // Returns pointers, not copies: into the catalogue and into the caller's JSON. Both must
    // outlive the result, which holds in insert and update because they use it within one turn of
    // their loop.
    if (!row.is_object())
        throw DbError{400, QStringLiteral("O corpo deve ser uma lista de registros.")};
    std::vector<std::pair<const Column*, const Json*>> values;
    for (const auto& [key, value] : row.items()) {
        const Column& c = column(t, QString::fromStdString(key));
        // A column holds one value; an object or a list would be stored as its JSON text.
        if (value.is_structured())
            throw DbError{400, QStringLiteral("Valor inválido para %1.%2: objeto ou lista não é aceito.")
                                   .arg(t.qualified, c.name)};
        values.emplace_back(&c, &value);
    }
    return values;
}

// Turns an unknown name into an error, so that only names from the schema ever reach the SQL text;
// values are always bound.
const Database::Column& Database::column(const Table& t, const QString& name) const {
    const Column* c = t.find(name);
    if (!c)
        throw DbError{400, QStringLiteral("Coluna desconhecida: %1.%2").arg(t.qualified, name)};
    return *c;
}

// Returns the number of rows written. A failure at any row, be it an unknown column, a value that
// does not fit or a constraint, undoes the rows before it.
int Database::insert(const QString& tableName, const Json& rows, bool archivePath) {
    const std::lock_guard lock(m_mutex);
    const Table& t = table(tableName, archivePath);
    if (!rows.is_array() || rows.empty())
        throw DbError{400, QStringLiteral("O corpo deve ser uma lista de registros.")};
    return inTransaction(m_db, [&] {
        int written = 0;
        for (const Json& row : rows) {
            QStringList names, marks;
            // Done anew for each row, SQL included, because rows of the same body may name
            // different columns. Columns left out get the default the schema gives them.
            const auto values = columnsOf(t, row);
            for (const auto& [c, value] : values) {
                names << quoted(c->name);
                marks << QStringLiteral("?");
            }
            const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(t.qualified, names.join(u','), marks.join(u','))
                                       .toUtf8();
            Statement st;
            if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
                fail(m_db, QStringLiteral("Inclusão"));
            // SQLite numbers its parameters from 1, in the order in which the marks were joined
            // above.
            for (size_t i = 0; i < values.size(); ++i)
                bindValue(st.s, static_cast<int>(i) + 1, t.qualified, values[i].first->name,
                          values[i].first->type, *values[i].second);
            if (sqlite3_step(st.s) != SQLITE_DONE)
                fail(m_db, QStringLiteral("Inclusão"));
            ++written;
        }
        return written;
    });
}

// Sets the named columns in the rows where all key columns equal the key values. Every body row
// uses the same keys, so with several rows a later one overwrites what an earlier one set. The
// result is the sum of rows matched, which may be 0.
int Database::update(const QString& tableName, const QStringList& keyColumns, const QStringList& keyValues,
                     const Json& rows, bool archivePath) {
    const std::lock_guard lock(m_mutex);
    const Table& t = table(tableName, archivePath);
    if (!rows.is_array() || rows.empty())
        throw DbError{400, QStringLiteral("O corpo deve ser uma lista de registros.")};
    std::vector<const Column*> keys;
    // Resolved before the transaction begins, so an unknown key column is refused without taking
    // the write lock.
    for (const QString& k : keyColumns)
        keys.push_back(&column(t, k));
    return inTransaction(m_db, [&] {
        int written = 0;
        for (const Json& row : rows) {
            QStringList sets;
            const auto values = columnsOf(t, row);
            for (const auto& [c, value] : values)
                sets << quoted(c->name) + QStringLiteral(" = ?");
            // An empty object names nothing to set, and UPDATE without a SET list is not valid
            // SQL; the row is passed over and adds nothing to the count.
            if (sets.isEmpty())
                continue;
            QStringList where;
            for (const Column* k : keys)
                where << quoted(k->name) + QStringLiteral(" = ?");
            // With no key columns the WHERE is left empty, which SQLite refuses to compile, so a
            // missing key cannot become an update of the whole table.
            const QByteArray sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                       .arg(t.qualified, sets.join(u','), where.join(QLatin1String(" AND ")))
                                       .toUtf8();
            Statement st;
            if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
                fail(m_db, QStringLiteral("Alteração"));
            // One counter runs through both loops: the SET marks come first in the text, then
            // those of the WHERE. With two columns and one key, the key is parameter 3.
            int index = 1;
            for (const auto& [c, value] : values)
                bindValue(st.s, index++, t.qualified, c->name, c->type, *value);
            // Key values arrive as text and go through bindValue as JSON strings, so they are
            // converted like stored ones: "12" matches an integer key 12. A missing value is read
            // as an empty text.
            for (size_t k = 0; k < keys.size(); ++k)
                bindValue(st.s, index++, t.qualified, keys[k]->name, keys[k]->type,
                          Json(keyValues.value(static_cast<qsizetype>(k)).toStdString()));
            if (sqlite3_step(st.s) != SQLITE_DONE)
                fail(m_db, QStringLiteral("Alteração"));
            // sqlite3_changes counts the rows the WHERE matched, including those whose values were
            // already the same.
            written += sqlite3_changes(m_db);
        }
        return written;
    });
}

// Deletes every row whose key column equals the value and returns how many there were; 0 is not an
// error. It needs no explicit transaction, as SQLite runs a single statement completely or not at
// all.
int Database::remove(const QString& tableName, const QString& keyColumn, const QString& keyValue,
                     bool archivePath) {
    const std::lock_guard lock(m_mutex);
    const Table& t = table(tableName, archivePath);
    const Column* key = &column(t, keyColumn);
    const QByteArray sql =
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(t.qualified, quoted(key->name)).toUtf8();
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
        fail(m_db, QStringLiteral("Exclusão"));
    // For number, date and blob columns an empty key text is bound as NULL, and "= NULL" is never
    // true, so nothing is deleted. An integer column refuses it as invalid.
    bindValue(st.s, 1, t.qualified, key->name, key->type, Json(keyValue.toStdString()));
    if (sqlite3_step(st.s) != SQLITE_DONE)
        fail(m_db, QStringLiteral("Exclusão"));
    return sqlite3_changes(m_db);
}
