/*
 * Finds out which icon font can draw an icon name, by laying the name out as text and checking
 * that it collapses into a single glyph. resolve tries the requested style, then the other, then
 * the fallback icon, and caches the outcome for the life of the process. text and family are views
 * of that one result, so call both with the same arguments to get a matching pair.
 */
#include "kestrune_icons.h"

#include "shared/themes/kestrune_theme.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextLayout>

namespace kestrune {

bool KestruneIcons::fontHasIcon(const QString &family, const QString &name)
{
    if (name.isEmpty())
        return false;
    QFont font(family);
    font.setPixelSize(24);
    // No other font may stand in for a missing glyph: a ligature of this font or nothing.
    font.setStyleStrategy(QFont::NoFontMerging);
    QTextLayout layout(name, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that a name is never wrapped, which could split its ligature.
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return false;
    const QList<quint32> glyphs = runs.first().glyphIndexes();
    // Glyph 0 means the font lacks the character. The family is compared because Qt substitutes
    // another font when the requested one is not installed.
    return glyphs.size() == 1 && glyphs.first() != 0 &&
           runs.first().rawFont().familyName().compare(family, Qt::CaseInsensitive) == 0;
}

KestruneIconGlyph KestruneIcons::resolve(const QString &name, bool outlined)
{
    static QMutex mutex;
    static QHash<QString, KestruneIconGlyph> resolved;
    // The leading letter keeps the two styles of a name apart: "home" is stored as "ohome" or
    // "fhome".
    const QString key = (outlined ? QLatin1Char('o') : QLatin1Char('f')) + name;
    // Held through the font lookup too, so concurrent callers resolve a key once and the warning
    // appears once per key.
    const QMutexLocker lock(&mutex);
    if (auto it = resolved.constFind(key); it != resolved.cend())
        return *it;

    // This call registers the icon fonts, so it has to precede the first fontHasIcon check.
    const QString outlinedFamily = KestruneTheme::outlinedIconFamily();
    const QString filledFamily = KestruneTheme::filledIconFamily();
    const QString first = outlined ? outlinedFamily : filledFamily;
    const QString second = outlined ? filledFamily : outlinedFamily;
    KestruneIconGlyph glyph;
    for (const QString &family : {first, second}) {
        if (fontHasIcon(family, name)) {
            glyph = {name, family, true};
            break;
        }
    }
    if (!glyph.found) {
        const QString fallback = QString::fromLatin1(fallbackName);
        // An empty text draws nothing, which is still better than the name in letters.
        glyph = {QString(), first, false};
        for (const QString &family : {first, second}) {
            if (fontHasIcon(family, fallback)) {
                glyph = {fallback, family, false};
                break;
            }
        }
        if (!name.isEmpty())
            qWarning("Kestrune: no icon font has the icon \"%s\"", qPrintable(name));
    }
    // Misses are cached as well, so a font registered later does not change a name already
    // resolved.
    resolved.insert(key, glyph);
    return glyph;
}

QString KestruneIcons::text(const QString &name, bool outlined)
{
    return resolve(name, outlined).text;
}

QString KestruneIcons::family(const QString &name, bool outlined)
{
    return resolve(name, outlined).family;
}

} // namespace kestrune
