/*
 * Keeps the context the user looks at and maps it to what queries and new records need. The state
 * starts at "all" until a scheduled restore reads the stored choice; set() changes the state first
 * and writes the setting afterwards. Where the two overlap, m_userChosen makes the user's choice
 * win.
 */
#include "core/services/active_context.h"

#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/session/user_session.h"

namespace kestrune {

namespace {
const QString allContexts = QStringLiteral("all");
const QString personalContext = QStringLiteral("personal");
const QString workContext = QStringLiteral("work");
} // namespace

const QString ActiveContextNotifier::settingsKey = QStringLiteral("active_context");

QString createContextId(const QString &activeContext)
{
    return activeContext == allContexts ? personalContext : activeContext;
}

std::optional<QString> filterContextId(const QString &activeContext)
{
    if (activeContext == allContexts)
        return std::nullopt;
    return activeContext;
}

bool matchesContext(const QString &activeContext, const QString &contextId)
{
    return activeContext == allContexts || activeContext == contextId;
}

ActiveContextNotifier::ActiveContextNotifier(Container &container)
    : StateNotifier(allContexts)
    , m_container(container)
{}

bool ActiveContextNotifier::isValid(const QString &context)
{
    return context == allContexts || context == personalContext || context == workContext;
}

QCoro::Task<> ActiveContextNotifier::set(QString context)
{
    if (!isValid(context))
        co_return;
    // Set before the write is awaited, so a restore still waiting for its read finds the flag and
    // leaves this choice alone.
    m_userChosen = true;
    setState(context);
    auto settings = m_container.read(settingsRepositoryProvider);
    co_await settings->set(settingsKey, context);
}

QCoro::Task<> ActiveContextNotifier::restoreSavedContext()
{
    auto settings = m_container.read(settingsRepositoryProvider);
    const std::optional<QString> saved = co_await settings->get(settingsKey);
    // Tested after the await, because the notifier may have been unmounted or the user may have
    // chosen during the read.
    if (!mounted() || m_userChosen || !saved || !isValid(*saved))
        co_return;
    setState(*saved);
}

const NotifierProvider<ActiveContextNotifier> activeContextProvider{
    "activeContextProvider", [](Ref &ref) {
        auto notifier = std::make_shared<ActiveContextNotifier>(ref.container());
        std::weak_ptr<ActiveContextNotifier> weak = notifier;
        scheduleUserScopedRestore(ref, [weak] {
            // The weak pointer is a parameter because the coroutine frame keeps its own copy of
            // it; a capture would vanish with the temporary lambda at the first suspension.
            return [](std::weak_ptr<ActiveContextNotifier> w) -> QCoro::Task<> {
                if (auto n = w.lock())
                    co_await n->restoreSavedContext();
            }(weak);
        });
        return notifier;
    }};

} // namespace kestrune
