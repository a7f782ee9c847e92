#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestrune {

/// One console per user data folder. The first start holds the kernel's lock on a file in the
/// folder (it ends with the process, so a crashed owner's lock is free at once; the file names
/// the owner's process id) and listens on a local socket; a second start finds the lock held,
/// asks the first to bring its window to the front, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// `dataDir` is the folder the lock lives in (created when missing).
    explicit SingleInstance(QString dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// False when another console owns the folder (it has been asked to raise its window when
    /// it answered); true when this process now owns it, or when the folder cannot hold a lock
    /// at all (read-only: message() then says so).
    bool acquire();
    /// What to tell the user after acquire, when anything.
    QString message() const { return m_message; }
    /// After a failed acquire: the running console answered and shows its window.
    bool ownerRaised() const { return m_ownerRaised; }
    /// The owner's process id after a failed acquire; 0 when unknown.
    qint64 ownerPid() const { return m_ownerPid; }

    /// The local socket's name for a data folder: private to the user and the folder.
    static QString serverName(const QString &dataDir);

Q_SIGNALS:
    /// Another start of the console asked this one to show its window.
    void raiseRequested();

private:
    bool askOwnerToRaise();
    void listen();

    QString m_dataDir;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QString m_message;
    qint64 m_ownerPid = 0;
    bool m_ownerRaised = false;
};

} // namespace kestrune
