#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

/// The two lines of the sign-in page's version footer: the client's version and the version
/// the hosted daemon reports in its health reply. Each reads "—" while it loads, after a
/// failure and when no version is reported; a failure is never shown.
class AuthVersionFooterModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString clientLine READ clientLine NOTIFY changed)
    Q_PROPERTY(QString runtimeLine READ runtimeLine NOTIFY changed)

public:
    explicit AuthVersionFooterModel(QObject *parent = nullptr);

    /// prefix + value, or prefix + "—" for no value or a blank one.
    static QString line(const QString &prefix, const std::optional<QString> &value);

    QString clientLine() const;
    QString runtimeLine() const;

    /// Asks the daemon for its version (once; later calls ask again).
    Q_INVOKABLE void load();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadRuntimeVersion();

    std::optional<QString> m_runtimeVersion;
};

} // namespace kestrune
