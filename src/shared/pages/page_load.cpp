#include "shared/pages/page_load.h"

namespace kestrune {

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
