#pragma once

#include "core/common/async.h"
#include "core/runtime/installation_settings.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>

namespace kestrune::test {

/// The test daemon (tests/daemon) with its seeded home, started from `daemonDir` and stopped
/// with the object. It listens on an ephemeral loopback port and takes the development token
/// unless setEnv says otherwise before it starts.
class SeededDaemon
{
public:
    explicit SeededDaemon(QString daemonDir)
        : m_dir(std::move(daemonDir))
    {
        m_env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QStringLiteral("0"));
        m_env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), token());
        m_env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
    }
    SeededDaemon(const SeededDaemon &) = delete;
    SeededDaemon &operator=(const SeededDaemon &) = delete;
    ~SeededDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// The development token, the daemon's own unless setEnv gives it another.
    static QString token() { return installation::developmentToken(); }

    /// One more variable of the daemon's environment (its control interface, no media...);
    /// only before it starts.
    void setEnv(const QString &name, const QString &value) { m_env.insert(name, value); }

    /// Starts it and blocks until it listens (15 seconds at most): its base URL, or empty with
    /// its output as a warning when it did not start.
    QString startAndWait()
    {
        launch();
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(50);
            if (readUntilListening())
                return m_url;
        }
        qWarning("test daemon did not start: %s", qPrintable(m_output));
        return {};
    }

    /// The same while the event loop runs; fails when it did not start.
    QCoro::Task<QString> start()
    {
        launch();
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            const std::chrono::milliseconds step(50);
            co_await delay(step);
            if (readUntilListening()) {
                const QString url = m_url;
                co_return url;
            }
        }
        throw std::runtime_error("test daemon did not start: " + m_output.toStdString());
    }

    /// Its base URL once it listens.
    QString url() const { return m_url; }

private:
    // The test's environment as it is at the start, with the daemon's own settings over it.
    void launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KESTRUNE_CONFIG"));
        env.insert(m_env);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                        {QStringLiteral("runtime/dist/index.js")});
    }

    bool readUntilListening()
    {
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        m_output += QString::fromUtf8(m_process.readAll());
        const QRegularExpressionMatch match = listening.match(m_output);
        if (match.hasMatch())
            m_url = match.captured(1);
        return match.hasMatch();
    }

    QString m_dir;
    QTemporaryDir m_data;
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_output;
    QString m_url;
};

} // namespace kestrune::test
