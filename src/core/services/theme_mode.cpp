#include "core/services/theme_mode.h"

#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"

namespace kestrune {

const QString ThemeModeNotifier::settingsKey = QStringLiteral("appearance.theme_mode");

QString name(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode decodeThemeMode(const std::optional<QString> &text)
{
    if (text == QStringLiteral("light"))
        return ThemeMode::light;
    if (text == QStringLiteral("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

ThemeModeNotifier::ThemeModeNotifier(Container &container)
    : m_container(container)
{}

QCoro::Task<> ThemeModeNotifier::setThemeMode(ThemeMode mode)
{
    // The choice holds for this session even when it cannot be stored; the caller hears
    // of the failure.
    m_chosen = true;
    setValue(mode);
    auto settings = m_container.read(settingsRepositoryProvider);
    co_await settings->set(settingsKey, name(mode));
}

QCoro::Task<> ThemeModeNotifier::load()
{
    try {
        auto settings = m_container.read(settingsRepositoryProvider);
        const std::optional<QString> stored = co_await settings->get(settingsKey);
        // A choice made while the read ran is newer than what was stored.
        if (mounted() && !m_chosen)
            setValue(decodeThemeMode(stored));
    } catch (...) {
        if (mounted() && !m_chosen)
            setError(std::current_exception());
    }
}

const NotifierProvider<ThemeModeNotifier> themeModeProvider{
    "themeModeProvider", [](Ref &ref) {
        auto notifier = std::make_shared<ThemeModeNotifier>(ref.container());
        if (!ref.watch(activeUserIdProvider)) {
            notifier->setSystemDefault();
            return notifier;
        }
        // The task keeps the notifier: a change of user may drop it before the read ends.
        detach([](std::shared_ptr<ThemeModeNotifier> n) -> QCoro::Task<> {
            co_await n->load();
        }(notifier));
        return notifier;
    }};

} // namespace kestrune
