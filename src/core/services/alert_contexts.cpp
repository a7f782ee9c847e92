/*
 * Holds two separate sets of "personal" and "work", one for showing alerts and one for notifying
 * about them, on a shared base that is given its settings key. Each set starts with both contexts;
 * the provider entry schedules a restore that parses the stored list, while toggle() changes the
 * state before writing it back. Both sets use the same text format, and m_userChanged makes a
 * toggle win over a restore that overlaps it.
 */
#include "core/services/alert_contexts.h"

#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/session/user_session.h"

namespace kestrune {

namespace {

const QString personalAlertContext = QStringLiteral("personal");
const QString workAlertContext = QStringLiteral("work");

bool isAlertContext(const QString &context)
{
    return context == personalAlertContext || context == workAlertContext;
}

QStringList bothContexts()
{
    return {personalAlertContext, workAlertContext};
}

template<typename N> NotifierProvider<N> alertContextsEntry(const char *name)
{
    return NotifierProvider<N>(name, [](Ref &ref) {
        auto notifier = std::make_shared<N>(ref.container());
        std::weak_ptr<N> weak = notifier;
        scheduleUserScopedRestore(ref, [weak] {
            return [](std::weak_ptr<N> w) -> QCoro::Task<> {
                // The locked pointer stays in the coroutine frame until the restore ends, so the
                // notifier still exists when restoreSaved() looks at its members after the read.
                if (auto n = w.lock())
                    co_await n->restoreSaved();
            }(weak);
        });
        return notifier;
    });
}

} // namespace

const QString AlertVisibilityContextsNotifier::settingsKey =
    QStringLiteral("alert_visibility_contexts");
const QString AlertNotificationContextsNotifier::settingsKey =
    QStringLiteral("alert_notification_contexts");

AlertContextsNotifier::AlertContextsNotifier(Container &container, QString settingsKey)
    : StateNotifier(bothContexts())
    , m_container(container)
    , m_key(std::move(settingsKey))
{}

QCoro::Task<> AlertContextsNotifier::toggle(QString context)
{
    if (!isAlertContext(context))
        co_return;
    // Works on a copy, and a context added again goes to the end: from "personal,work", toggling
    // "personal" twice gives "work" and then "work,personal", which is also the order stored.
    QStringList next = state();
    if (next.contains(context)) {
        if (next.size() == 1)
            co_return;
        next.removeAll(context);
    } else {
        next.append(context);
    }
    m_userChanged = true;
    setState(next);
    auto settings = m_container.read(settingsRepositoryProvider);
    // Key and value are locals of the coroutine frame, so they last through the awaited write
    // without relying on the notifier's members.
    const QString key = m_key;
    const QString value = AlertVisibilityContextsNotifier::serialize(next);
    co_await settings->set(key, value);
}

QCoro::Task<> AlertContextsNotifier::restoreSaved()
{
    auto settings = m_container.read(settingsRepositoryProvider);
    const QString key = m_key;
    const std::optional<QString> saved = co_await settings->get(key);
    if (!mounted() || m_userChanged)
        co_return;
    setState(AlertVisibilityContextsNotifier::parse(saved));
}

// Here settingsKey is this class's static text, which hides the base's method of the same name;
// the base keeps a copy in m_key.
AlertVisibilityContextsNotifier::AlertVisibilityContextsNotifier(Container &container)
    : AlertContextsNotifier(container, settingsKey)
{}

QStringList AlertVisibilityContextsNotifier::parse(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return bothContexts();
    QStringList contexts;
    for (const QString &piece : text->split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (isAlertContext(name) && !contexts.contains(name))
            contexts.append(name);
    }
    // Keeps the set from becoming empty: " work, home,work" gives just "work", while "home" alone
    // gives both contexts.
    return contexts.isEmpty() ? bothContexts() : contexts;
}

QString AlertVisibilityContextsNotifier::serialize(const QStringList &contexts)
{
    QStringList valid;
    for (const QString &context : contexts) {
        if (isAlertContext(context))
            valid.append(context);
    }
    return valid.join(QLatin1Char(','));
}

AlertNotificationContextsNotifier::AlertNotificationContextsNotifier(Container &container)
    : AlertContextsNotifier(container, settingsKey)
{}

const NotifierProvider<AlertVisibilityContextsNotifier> alertVisibilityContextsProvider =
    alertContextsEntry<AlertVisibilityContextsNotifier>("alertVisibilityContextsProvider");
const NotifierProvider<AlertNotificationContextsNotifier> alertNotificationContextsProvider =
    alertContextsEntry<AlertNotificationContextsNotifier>("alertNotificationContextsProvider");

} // namespace kestrune
