#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace kestrune::test {

/// Sends the process's standard error to a temporary file while it lives (the logger writes
/// there), so that a test can read what was logged.
class StderrCapture
{
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    bool isCapturing() const { return m_saved >= 0; }

    /// What was written so far.
    QString text()
    {
        std::fflush(stderr);
        QFile copy(m_file.fileName());
        if (!copy.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(copy.readAll());
    }

    /// Standard error goes back to where it went; text() still reads what was captured.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace kestrune::test
