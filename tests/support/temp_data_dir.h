#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace kestrune::test {

/// A throwaway home for one test: HOME and the XDG data, config, cache and runtime
/// directories point inside a temporary directory until this is destroyed, so nothing
/// touches the real home. Previous values are restored on destruction.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    /// The temporary directory's root.
    QString path() const { return m_dir.path(); }
    /// $XDG_DATA_HOME inside it.
    QString dataHome() const;
    /// The application's data directory ("Kestrune" in the data home); not created here.
    QString kestruneDataPath() const;
    /// A path inside the temporary root.
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    void point(const char *name, const QString &path);

    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace kestrune::test
