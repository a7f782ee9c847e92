/*
 * Reads and writes `KEY=value` env files and carries provider secrets from the env files around
 * the daemon into the support `.env` beside its configuration file. Text goes through parse into
 * an EnvFileMap; render turns a map into a whole file, while withValues edits existing text.
 * syncEnvFile ties these together: it reads the support file, merges the other candidates, filters
 * the keys with shouldInjectEnvKey, then edits the file or writes a fresh one.
 */
#include "core/hosting/embedded_runtime_env_files.h"

#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace kestrune {

void EnvFileMap::set(const QString &key, const QString &value)
{
    // m_keys and m_values must hold the same keys, because entries walks the list and looks each
    // key up. Setting A, B and then A again gives A, B with A's second value.
    if (!m_values.contains(key))
        m_keys.append(key);
    m_values.insert(key, value);
}

QList<QPair<QString, QString>> EnvFileMap::entries() const
{
    QList<QPair<QString, QString>> result;
    result.reserve(m_keys.size());
    for (const QString &key : m_keys)
        result.append({key, m_values.value(key)});
    return result;
}

EnvFileMap EmbeddedRuntimeEnvFiles::parse(const QString &text)
{
    // The pair "\r\n" comes first in the pattern so that it counts as one break, not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Anchored, so the whole line has to fit: "A=1" matches, while "export A=1" and "A =1" do not,
    // since a key takes no blanks.
    static const QRegularExpression assignment(
        QRegularExpression::anchoredPattern(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)=(.*)")));
    EnvFileMap entries;
    for (const QString &rawLine : text.split(lineBreak)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = assignment.match(line);
        if (!match.hasMatch())
            continue;
        QString value = match.captured(2).trimmed();
        // The length test keeps a lone quote character, which would otherwise count as both the
        // opening and the closing one. `" x "` gives the inner text with its blanks, and
        // mismatched quotes stay part of the value.
        if (value.size() >= 2 &&
            ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
             (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
            value = value.mid(1, value.size() - 2);
        }
        entries.set(match.captured(1), value);
    }
    return entries;
}

QString EmbeddedRuntimeEnvFiles::withValues(const QString &text, const EnvFileMap &values)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // The last element after a final line break is empty: it is no line of its own.
    const bool endsWithBreak = !text.isEmpty() && lines.last().isEmpty();
    // "A=1\n" splits into "A=1" and "". Dropping the empty tail keeps an appended key from landing
    // after a blank line, and empty text starts with no lines at all.
    if (endsWithBreak || text.isEmpty())
        lines.removeLast();
    QSet<QString> placed;
    for (QString &line : lines) {
        // One line yields at most one entry, and using parse here means both methods agree on what
        // counts as an assignment.
        const EnvFileMap one = parse(line);
        if (one.isEmpty())
            continue;
        const QString key = one.entries().first().first;
        if (values.contains(key)) {
            line = key + QLatin1Char('=') + values.value(key);
            placed.insert(key);
        }
    }
    for (const auto &[key, value] : values.entries()) {
        if (!placed.contains(key))
            lines.append(key + QLatin1Char('=') + value);
    }
    // Breaks are written as line feeds whatever they were before: "A=1\r\nB=2" with B set to 3
    // becomes "A=1\nB=3\n".
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString EmbeddedRuntimeEnvFiles::render(const EnvFileMap &entries)
{
    QStringList lines;
    for (const auto &[key, value] : entries.entries())
        lines.append(key + QLatin1Char('=') + value);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QCoro::Task<EnvFileMap> EmbeddedRuntimeEnvFiles::loadEnvFile(QString path)
{
    // Env files beside the program or named by the environment are not the console's own:
    // a damaged one is skipped, never moved.
    const std::optional<QString> text =
        (co_await appfiles::readStoredText(path, nullptr, appfiles::DamagedFile::leave)).text;
    if (!text)
        co_return EnvFileMap();
    co_return parse(*text);
}

QCoro::Task<> EmbeddedRuntimeEnvFiles::writeEnvFile(QString path, EnvFileMap entries)
{
    co_await appfiles::writeOwnerOnlyString(path, render(entries));
}

QString EmbeddedRuntimeEnvFiles::supportEnvPath(const EmbeddedRuntimePaths &paths)
{
    return QDir(QFileInfo(paths.configPath).path()).filePath(QStringLiteral(".env"));
}

bool EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(const QString &key)
{
    return key.startsWith(QLatin1String("TUYA_")) || key == QLatin1String("KESTRUNE_APPLE_TEAM_ID");
}

// Both parameters are taken by value because the coroutine uses them after it has been suspended,
// when a caller's temporaries may be gone.
QCoro::Task<> EmbeddedRuntimeEnvFiles::syncEnvFile(EmbeddedRuntimePaths paths,
                                                   EmbeddedRuntimeHost host)
{
    const QString target = supportEnvPath(paths);
    const QString normalizedTarget = QDir::cleanPath(target);
    // Read first, whatever else is found: a damaged support file is moved aside now, before the
    // launcher hands its path to the daemon.
    const std::optional<QString> existing = (co_await appfiles::readStoredText(target)).text;

    // Later candidates win here; the daemon's own environment is built the other way round
    // by the launcher.
    EnvFileMap merged;
    const QStringList candidates = co_await EmbeddedRuntimePaths::envFileCandidates(host);
    for (const QString &candidate : candidates) {
        // The candidate list includes the support file itself; it is the target here, not a
        // source.
        if (QDir::cleanPath(candidate) == normalizedTarget)
            continue;
        const EnvFileMap entries = co_await loadEnvFile(candidate);
        for (const auto &[key, value] : entries.entries())
            merged.set(key, value);
    }
    if (merged.isEmpty())
        co_return;

    if (existing) {
        const EnvFileMap current = parse(*existing);
        EnvFileMap missing;
        for (const auto &[key, value] : merged.entries()) {
            if (!shouldInjectEnvKey(key))
                continue;
            // A key set to nothing but blanks counts as missing. With a candidate value of 7,
            // "TUYA_X=" becomes "TUYA_X=7", but "TUYA_X=5" stays.
            if (current.contains(key) && !current.value(key).trimmed().isEmpty())
                continue;
            missing.set(key, value);
        }
        // Edited in place: comments and lines of other forms are the user's and stay.
        if (!missing.isEmpty())
            co_await appfiles::writeOwnerOnlyString(target, withValues(*existing, missing));
        co_return;
    }

    // With no text to preserve, the file is built from the accepted keys alone. If none is
    // accepted it still gets written, holding a single line feed.
    EnvFileMap fresh;
    for (const auto &[key, value] : merged.entries()) {
        if (shouldInjectEnvKey(key))
            fresh.set(key, value);
    }
    co_await writeEnvFile(target, fresh);
}

} // namespace kestrune
