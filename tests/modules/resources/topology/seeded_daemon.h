/*
 * Runs the Node test daemon as a child process over a throwaway data directory and hands back the
 * URL it prints. A test awaits start() and keeps the object alive while it talks to the daemon,
 * because destruction ends the process.
 */
#pragma once

#include "await.h"

#include "core/common/async.h"
#include "core/runtime/installation_settings.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace kestrune::test {

/// The test daemon on an ephemeral loopback port, stopped with the test.
class SeededDaemon
{
public:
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

    /// The daemon's base URL once it listens.
    QCoro::Task<QString> start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Port 0 leaves the choice to the system, so the address is known only from what the
        // daemon prints.
        env.insert(u"KESTRUNE_TEST_PORT"_qs, u"0"_qs);
        env.insert(u"KESTRUNE_AUTH_TOKEN"_qs, installation::developmentToken());
        env.insert(u"KESTRUNE_DATA_DIR"_qs, m_data.path());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        // With both channels merged, errors printed at startup also reach the exception text
        // below.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(u"node"_qs), {u"runtime/dist/index.js"_qs});
        static const QRegularExpression listening(u"listening on (http://[0-9.]+:[0-9]+)"_qs);
        QString output;
        QDeadlineTimer deadline(15000);
        // A process that exits early ends the wait at once instead of using up the 15 seconds.
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            co_await delay(std::chrono::milliseconds(50));
            output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch())
                co_return match.captured(1);
        }
        throw std::runtime_error("test daemon did not start: " + output.toStdString());
    }

private:
    // Declared before the process and so destroyed after it: the directory outlives its user.
    QTemporaryDir m_data;
    QProcess m_process;
};

} // namespace kestrune::test
