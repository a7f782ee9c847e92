#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <memory>

namespace kestrune::test {

/// A daemon's event socket on 127.0.0.1 that sends from a thread of its own: it goes on
/// sending while the test's thread is busy, as a daemon does while the console is.
class FloodingEventServer
{
public:
    FloodingEventServer()
    {
        m_thread.setObjectName(QStringLiteral("flooding daemon"));
        m_thread.start();
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                m_server = new QWebSocketServer(QStringLiteral("flooding daemon"),
                                                QWebSocketServer::NonSecureMode, m_context.get());
                QObject::connect(m_server, &QWebSocketServer::newConnection, m_context.get(),
                                 [this] {
                                     while (QWebSocket *socket = m_server->nextPendingConnection())
                                         m_socket = socket;
                                     m_connected = m_socket != nullptr;
                                 });
                if (m_server->listen(QHostAddress::LocalHost, 0))
                    m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~FloodingEventServer()
    {
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                delete m_socket.data();
                delete m_server;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool isListening() const { return m_port != 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    /// Whether a client's socket has been accepted.
    bool hasClient() const { return m_connected; }

    /// Sends the messages in order to the last client, on the server's thread; returns at once.
    void send(QStringList messages)
    {
        QMetaObject::invokeMethod(m_context.get(), [this, messages = std::move(messages)] {
            if (!m_socket)
                return;
            for (const QString &message : messages)
                m_socket->sendTextMessage(message);
        });
    }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    // Made, used and deleted on the server's thread.
    QWebSocketServer *m_server = nullptr;
    QPointer<QWebSocket> m_socket;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_connected{false};
};

} // namespace kestrune::test
