#include "core/platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace kestrune {

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raisedReply = QByteArrayLiteral("raised\n");
constexpr int socketWaitMs = 2000;

} // namespace

SingleInstance::SingleInstance(QString dataDir, QObject *parent)
    : QObject(parent)
    , m_dataDir(QFileInfo(dataDir).absoluteFilePath())
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataDir)
{
    const QByteArray key = QFileInfo(dataDir).absoluteFilePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("kestrune-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(24)));
}

bool SingleInstance::acquire()
{
    QDir().mkpath(m_dataDir);
    m_lock = std::make_unique<QLockFile>(QDir(m_dataDir).filePath(QStringLiteral("console.lock")));
    // A lock is never stale by age: only a dead owner (Qt checks its pid) gives it up.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_lock->getLockInfo(&pid, &host, &application))
        m_ownerPid = pid;
    if (m_lock->error() == QLockFile::LockFailedError) {
        const QString owner =
            m_ownerPid > 0 ? QStringLiteral(" (process %1)").arg(m_ownerPid) : QString();
        m_ownerRaised = askOwnerToRaise();
        if (m_ownerRaised) {
            m_message = QStringLiteral("Kestrune is already running for this user%1; its window "
                                       "was brought to the front.")
                            .arg(owner);
        } else {
            m_message = QStringLiteral("Kestrune is already running for this user%1. Close it "
                                       "before starting another console on %2.")
                            .arg(owner, m_dataDir);
        }
        m_lock.reset();
        return false;
    }
    // A folder that cannot be written (a read-only mount) holds no lock, but then nothing can
    // be changed in it either: the console starts and its pages say what fails.
    m_message =
        QStringLiteral("Cannot take the console lock in %1; starting without it.").arg(m_dataDir);
    m_lock.reset();
    return true;
}

bool SingleInstance::askOwnerToRaise()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_dataDir));
    if (!socket.waitForConnected(socketWaitMs))
        return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(socketWaitMs))
        return false;
    while (socket.bytesAvailable() < raisedReply.size()) {
        if (!socket.waitForReadyRead(socketWaitMs))
            return false;
    }
    return socket.read(raisedReply.size()) == raisedReply;
}

void SingleInstance::listen()
{
    const QString name = serverName(m_dataDir);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock: a socket left by a crashed owner is ours to remove.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return; // The lock still guards the folder; only the raise is lost.
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() < raiseRequest.size())
                    return;
                const bool asked = socket->read(raiseRequest.size()) == raiseRequest;
                if (asked) {
                    emit raiseRequested();
                    socket->write(raisedReply);
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace kestrune
