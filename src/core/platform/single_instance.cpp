#include "core/platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::serverName(const QString &dataDir)
{
    const QByteArray key = QFileInfo(dataDir).absoluteFilePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("kestrune-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(24)));
}

bool SingleInstance::acquire()
{
    QDir().mkpath(m_dataDir);
    const QByteArray path =
        QFile::encodeName(QDir(m_dataDir).filePath(QStringLiteral("console.lock")));
    // The kernel's lock, not QLockFile: that one syncs its file to the disk before the window
    // can start, which on a busy disk held the first frame up to a tenth of a second. This lock
    // needs nothing on the disk, and it ends with its process however that ends. Not inherited
    // by the daemon, which would otherwise keep it after the console.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool held = fd >= 0 && !locked && errno == EWOULDBLOCK;
    if (locked) {
        m_lockFd = fd;
        // The owner's process id, for the message of a second start; without it the lock
        // still guards the folder.
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        const bool written =
            ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), pid.size(), 0) == pid.size();
        Q_UNUSED(written);
        listen();
        return true;
    }
    if (held) {
        char text[32] = {};
        const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (read > 0)
            m_ownerPid = QByteArray(text, read).split('\n').value(0).toLongLong();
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
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    // A folder that cannot be written (a read-only mount) holds no lock, but then nothing can
    // be changed in it either: the console starts and its pages say what fails.
    m_message =
        QStringLiteral("Cannot take the console lock in %1; starting without it.").arg(m_dataDir);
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
