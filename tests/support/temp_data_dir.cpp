/*
 * Each variable is redirected through point(), which records the old value in m_saved before
 * overwriting it; the destructor body replays that record before the m_dir member removes the
 * directory.
 */
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>

namespace kestrune::test {

TempDataDir::TempDataDir()
{
    point("HOME", m_dir.filePath(QStringLiteral("home")));
    point("XDG_DATA_HOME", dataHome());
    point("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")));
    point("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")));
    point("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")));
    // Qt rejects a runtime directory that others can read.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TempDataDir::~TempDataDir()
{
    // Newest first, so if a name were pointed twice, its oldest value would be written last and
    // win.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

QString TempDataDir::dataHome() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QString TempDataDir::kestruneDataPath() const
{
    return QDir(dataHome()).filePath(QStringLiteral("Kestrune"));
}

void TempDataDir::point(const char *name, const QString &path)
{
    // Stays empty for an unset variable, which the destructor then unsets; one set to "" comes
    // back as "".
    std::optional<QByteArray> previous;
    if (qEnvironmentVariableIsSet(name))
        previous = qgetenv(name);
    m_saved.emplace_back(QByteArray(name), std::move(previous));
    // The directory must exist before the constructor restricts the runtime one's permissions.
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}

} // namespace kestrune::test
