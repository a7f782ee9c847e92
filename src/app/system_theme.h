#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace kestrune {

/// Follows the desktop's light or dark preference (the portal's "color-scheme" over D-Bus)
/// and installs the matching theme; light when the desktop does not say.
class SystemTheme : public QObject
{
    Q_OBJECT

public:
    explicit SystemTheme(QObject *parent = nullptr);

    /// Asks the portal without waiting; the theme switches when it answers.
    void start();
    bool dark() const { return m_dark; }
    /// The user's own choice: dark, light, or none to follow the desktop.
    void setUserChoice(std::optional<bool> dark);
    /// The portal's value: 1 prefers dark, anything else light.
    static bool prefersDark(uint colorScheme) { return colorScheme == 1; }

Q_SIGNALS:
    void darkChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void readPortal();
    void apply();

    bool m_dark = false;
    bool m_systemDark = false;
    std::optional<bool> m_userChoice;
};

} // namespace kestrune
