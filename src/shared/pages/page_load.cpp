/*
 * Tracks which load of a page is the newest and what state the page shows. begin(), beginQuietly()
 * and drop() raise m_generation, and a ticket is current only while its own number equals it,
 * which is how late results are turned away in finish(). Live tickets also register their
 * addresses in one process-wide set under a mutex, and workInProgress() counts from that set.
 */
#include "shared/pages/page_load.h"

#include <mutex>
#include <unordered_set>

namespace kestrune {

namespace {
// Tickets are copied into the coroutines that do the work: the ones alive tell what runs.
std::mutex heldMutex;
std::unordered_set<const PageLoad::Ticket *> held;
} // namespace

// Written out because the set holds addresses: each copy must register itself.
PageLoad::Ticket::Ticket(const Ticket &other)
    : m_owner(other.m_owner)
    , m_load(other.m_load)
    , m_generation(other.m_generation)
{
    hold();
}

PageLoad::Ticket &PageLoad::Ticket::operator=(const Ticket &other)
{
    if (this == &other)
        return *this;
    // Must come before m_load changes: release() skips tickets without a load, so taking over a
    // null m_load first would leave this address in the set.
    release();
    m_owner = other.m_owner;
    m_load = other.m_load;
    m_generation = other.m_generation;
    hold();
    return *this;
}

PageLoad::Ticket::~Ticket()
{
    release();
}

void PageLoad::Ticket::hold()
{
    if (!m_load)
        return;
    const std::lock_guard lock(heldMutex);
    held.insert(this);
}

void PageLoad::Ticket::release()
{
    if (!m_load)
        return;
    const std::lock_guard lock(heldMutex);
    held.erase(this);
}

int PageLoad::workInProgress()
{
    const std::lock_guard lock(heldMutex);
    int count = 0;
    // alive() is asked first because the load is a member of its owner, and m_load dangles once
    // that is gone.
    for (const Ticket *ticket : held)
        count += ticket->alive() && ticket->m_load->loading() ? 1 : 0;
    return count;
}

PageLoad::PageLoad(QObject *owner, std::function<void()> start)
    : m_owner(owner)
    , m_start(std::move(start))
{}

void PageLoad::complete()
{
    m_complete = true;
    reload();
}

void PageLoad::restart()
{
    // Key changes made before completion start nothing; complete() then does one load with the
    // final values.
    if (m_complete)
        reload();
}

void PageLoad::reload()
{
    if (m_start)
        m_start();
}

void PageLoad::retry()
{
    if (m_forget)
        m_forget();
    reload();
}

PageLoad::Ticket PageLoad::begin()
{
    // If the counter goes from 3 to 4, tickets numbered 3 are stale from here on.
    ++m_generation;
    m_loading = true;
    return ticket();
}

PageLoad::Ticket PageLoad::ticket() const
{
    Ticket ticket;
    ticket.m_owner = m_owner;
    ticket.m_load = this;
    ticket.m_generation = m_generation;
    // The default constructor registered nothing, so this follows once m_load is set.
    ticket.hold();
    return ticket;
}

PageLoad::Ticket PageLoad::beginQuietly()
{
    ++m_generation;
    return ticket();
}

void PageLoad::drop()
{
    ++m_generation;
    m_loading = false;
}

bool PageLoad::finish(const Ticket &ticket, Status status, const QString &error, bool *changed)
{
    // The generation stays as it is on success, so the ticket remains current after finishing. On
    // refusal `changed` is left unwritten.
    if (ticket.m_load != this || !ticket.current())
        return false;
    m_loading = false;
    const bool moved = setStatus(status, error);
    if (changed)
        *changed = moved;
    return true;
}

bool PageLoad::setStatus(Status status, const QString &error)
{
    // Text is kept only for errors, so an old message cannot outlast its error; a second error
    // with different text counts as a change.
    const QString text = status == Status::error ? error : QString();
    if (m_status == status && m_errorText == text)
        return false;
    m_status = status;
    m_errorText = text;
    return true;
}

QString PageLoad::statusName(Status status)
{
    switch (status) {
    case Status::loading:
        return QStringLiteral("loading");
    case Status::empty:
        return QStringLiteral("empty");
    case Status::data:
        return QStringLiteral("data");
    case Status::error:
        return QStringLiteral("error");
    }
    return {};
}

} // namespace kestrune
