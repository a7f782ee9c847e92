#pragma once

#include "core/common/async.h"
#include "core/runtime/installation_settings.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace kestrune::test {

/// The test daemon (tests/daemon) with its seeded home on an ephemeral loopback port, started
/// from `daemonDir` and stopped with the object. Its token is the development token.
class SeededDaemon
{
public:
    explicit SeededDaemon(QString daemonDir)
        : m_dir(std::move(daemonDir))
    {}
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

    static QString token() { return installation::developmentToken(); }

    /// The daemon's base URL once it listens.
    QCoro::Task<QString> start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), token());
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
        env.remove(QStringLiteral("KESTRUNE_CONFIG"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                        {QStringLiteral("runtime/dist/index.js")});
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        QString output;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            const std::chrono::milliseconds step(50);
            co_await delay(step);
            output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch())
                co_return match.captured(1);
        }
        throw std::runtime_error("test daemon did not start: " + output.toStdString());
    }

private:
    QString m_dir;
    QTemporaryDir m_data;
    QProcess m_process;
};

} // namespace kestrune::test
