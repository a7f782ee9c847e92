#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace kestrune::test {

/// A tmpfs of a few kilobytes on a temporary folder, for a real "No space left on device" or
/// a real read-only folder (root ignores file modes, not a read-only mount). Needs root; where
/// the mount is refused, isMounted() is false and the test skips.
class SmallFilesystem
{
public:
    /// Mounted on `at` when given (an existing folder, whose content is hidden meanwhile),
    /// else on a new temporary folder.
    explicit SmallFilesystem(qint64 bytes, const QString &at = QString())
        : m_path(at.isEmpty() ? m_dir.path() : at)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted = !m_path.isEmpty() && ::mount("tmpfs", QFile::encodeName(m_path).constData(),
                                                 "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return QDir(m_path).filePath(name); }
    /// Makes the mount read-only (what is on it stays readable).
    bool makeReadOnly()
    {
        return m_mounted && ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs",
                                    MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    /// Makes it writable again.
    bool makeWritable()
    {
        return m_mounted && ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs",
                                    MS_REMOUNT, nullptr) == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

} // namespace kestrune::test
