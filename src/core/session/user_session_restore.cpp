/*
 * Runs a restore callback for the active user, once at setup if an id is already set and again
 * whenever the id changes to one that is set, each time as a detached task that waits a tick and
 * checks again that it still applies.
 */
#include "core/session/user_session.h"

#include "core/common/errors.h"
#include "core/database/app_database_provider.h"

namespace kestrune {

void scheduleUserScopedRestore(Ref &ref, std::function<QCoro::Task<>()> restore)
{
    Container &container = ref.container();
    const std::shared_ptr<bool> alive = ref.aliveToken();

    auto run = [&container, alive, restore]() {
        // The state goes in as parameters because a coroutine's captures die with this temporary
        // lambda, while its parameters live in the coroutine's frame.
        detach([](Container &c, std::shared_ptr<bool> live,
                  std::function<QCoro::Task<>()> callback) -> QCoro::Task<> {
            co_await nextTick();
            // The entry was rebuilt or the container ended: this run belongs to the past.
            if (!*live || !c.read(activeUserIdProvider))
                co_return;
            try {
                co_await callback();
            } catch (...) {
                // These failures are recognised by their text alone, so rewording either message
                // at its source would let it escape here.
                const QString text = errorText(std::current_exception());
                if (text.contains(QStringLiteral("No active user")) ||
                    text.contains(QStringLiteral("provider that is in error state")))
                    co_return;
                throw;
            }
        }(container, alive, restore));
    };

    ref.listen(activeUserIdProvider, [&container, alive, run](const std::optional<QString> &id) {
        if (id && *alive && container.read(activeUserIdProvider))
            run();
    });
    if (ref.read(activeUserIdProvider))
        run();
}

} // namespace kestrune
