/*
 * Turns one typed line into a command kind and an optional reply text, keeping no state between
 * calls.
 */
#include "app/kiosk_command.h"

namespace kestrune {

KioskCommand KioskCommand::parse(const QString &input)
{
    const QString trimmed = input.trimmed();
    QString command = trimmed;
    if (command.startsWith(QLatin1Char(':')))
        command.remove(0, 1);
    // Blanks may follow the colon, hence the second trim: " : Show Disabled " becomes "show
    // disabled" and matches.
    command = command.trimmed().toLower();
    if (command.isEmpty())
        return {Kind::None, std::nullopt};
    if (command == QLatin1String("show disabled"))
        return {Kind::ShowDisabled, QStringLiteral("Configuration preview enabled (read-only).")};
    if (command == QLatin1String("hide disabled"))
        return {Kind::HideDisabled, QStringLiteral("Configuration preview hidden.")};
    return {Kind::Unknown, QStringLiteral("Unknown command: ") + trimmed};
}

} // namespace kestrune
