/*
 * Carries a signal from its handler to the event loop over a socket pair kept at file level:
 * onSignal writes the signal's number as one byte to end 0, and a notifier on end 1 calls handle,
 * which reads it back. The constructor makes the pair before installing the handlers, and the
 * destructor removes the handlers before closing the pair, so the handlers are installed only
 * while the pair exists.
 */
#include "core/platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

/// Written by the handler, read on the event loop. Only async-signal-safe calls touch it.
int wakeFds[2] = {-1, -1};

void onSignal(int number)
{
    // The write may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

void setHandler(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so a full buffer cannot stall the handler, nor an empty one the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::handle);
    for (const int number : handledSignals)
        setHandler(number, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    for (const int number : handledSignals)
        setHandler(number, SIG_DFL);
    delete m_notifier;
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

void TerminationSignals::handle()
{
    unsigned char byte = 0;
    if (::read(wakeFds[1], &byte, 1) != 1)
        return;
    // Reset before the emit, so a second signal also ends a slot that hangs.
    for (const int number : handledSignals)
        setHandler(number, SIG_DFL);
    emit received(byte);
    QCoreApplication::quit();
}

} // namespace kestrune
