#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

namespace kestrune {

/// The life of one page's load, the same for every page and panel controller: the first load
/// once the component is complete (or at once for pages without one), a fresh load when its
/// key, context or reload token changes, a late result dropped, and the loading / empty / data /
/// error state with a Retry that reads anew.
///
/// A controller holds one as a member, tells it how to start a load, calls begin() at the top
/// of its load coroutine and checks the ticket after every co_await.
class PageLoad
{
public:
    enum class Status { loading, empty, data, error };

    /// One started load: true while its page exists and no newer load has begun.
    class Ticket
    {
    public:
        Ticket() = default;
        Ticket(const Ticket &other);
        Ticket &operator=(const Ticket &other);
        ~Ticket();
        /// The page still exists (a newer load may have begun meanwhile).
        bool alive() const { return !m_owner.isNull(); }
        /// The page still exists and this is its newest load.
        bool current() const { return alive() && m_load->m_generation == m_generation; }
        explicit operator bool() const { return current(); }

    private:
        friend class PageLoad;
        void hold();
        void release();
        QPointer<QObject> m_owner;
        const PageLoad *m_load = nullptr;
        quint64 m_generation = 0;
    };

    /// `owner` is the controller that holds this; `start` starts one load (detached).
    explicit PageLoad(QObject *owner, std::function<void()> start = {});
    PageLoad(const PageLoad &) = delete;
    PageLoad &operator=(const PageLoad &) = delete;

    void setStart(std::function<void()> start) { m_start = std::move(start); }
    /// What Retry drops first (a cached read, a remembered failure) so that it reads anew.
    void setForget(std::function<void()> forget) { m_forget = std::move(forget); }

    /// The component is complete: the first load.
    void complete();
    /// For pages without a component to complete: nothing loads now, every later key change
    /// does.
    void markComplete() { m_complete = true; }
    bool isComplete() const { return m_complete; }
    /// Loads again, once complete: what a key, context or connection change does.
    void restart();
    /// Loads again at once (pull to refresh, a page that loads on request).
    void reload();
    /// Forgets what the last load cached, then loads again.
    void retry();

    /// Stores a new key; on a change `notify` runs, then the load restarts.
    template<typename T, typename U, typename Notify>
    bool setKey(T &key, U &&value, Notify &&notify)
    {
        if (key == value)
            return false;
        key = std::forward<U>(value);
        notify();
        restart();
        return true;
    }

    int reloadToken() const { return m_reloadToken; }
    /// A new token from the page loads again, like a new key.
    template<typename Notify> bool setReloadToken(int token, Notify &&notify)
    {
        return setKey(m_reloadToken, token, std::forward<Notify>(notify));
    }

    /// Begins a load: every older ticket turns stale and the page is loading.
    Ticket begin();
    /// The same for a load that keeps what is shown meanwhile: loading() stays as it is.
    Ticket beginQuietly();
    /// The newest load's ticket without starting one, for work that belongs to what it shows
    /// (a save from a sheet): drop() or a newer load turns it stale.
    Ticket ticket() const;
    /// Turns the running load stale without starting another.
    void drop();
    /// Ends the load of `ticket` with `status` when it is still the newest; false (and nothing
    /// changes) when it is not. `changed` tells whether the status or its error text moved.
    bool finish(const Ticket &ticket, Status status, const QString &error = {},
                bool *changed = nullptr);

    bool loading() const { return m_loading; }
    Status status() const { return m_status; }
    /// Sets the shown state; true when the status or its error text moved.
    bool setStatus(Status status, const QString &error = {});
    QString errorText() const { return m_errorText; }
    /// "loading", "empty", "data" or "error".
    QString statusName() const { return statusName(m_status); }
    static QString statusName(Status status);

    /// How many tickets are held of loads not yet finished, of pages that still exist: the
    /// work for what the pages show, begun and not ended. None means the pages shown have what
    /// they load.
    static int workInProgress();

private:
    QPointer<QObject> m_owner;
    std::function<void()> m_start;
    std::function<void()> m_forget;
    bool m_complete = false;
    bool m_loading = true;
    Status m_status = Status::loading;
    QString m_errorText;
    int m_reloadToken = 0;
    quint64 m_generation = 0;
};

} // namespace kestrune
