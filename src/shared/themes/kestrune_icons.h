#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// What an icon name is drawn as: the text (the name itself, or the fallback's) and the
/// family of the icon font that holds its glyph.
struct KestruneIconGlyph
{
    QString text;
    QString family;
    /// False when the name is in neither font and the fallback glyph stands in.
    bool found = false;

    bool operator==(const KestruneIconGlyph &) const = default;
};

/// Icon names resolved against the two icon fonts once per name: the asked-for font when it
/// has the name's glyph, else the other one, else the fallback glyph ("help"), never the name
/// spelt out in letters.
class KestruneIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr const char *fallbackName = "help";

    static KestruneIconGlyph resolve(const QString &name, bool outlined);
    /// True when `family` turns `name` into one glyph of its own (its ligature).
    static bool fontHasIcon(const QString &family, const QString &name);

    Q_INVOKABLE static QString text(const QString &name, bool outlined);
    Q_INVOKABLE static QString family(const QString &name, bool outlined);
};

} // namespace kestrune
