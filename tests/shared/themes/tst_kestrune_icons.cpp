// Every icon name the sources draw exists as a glyph of the icon fonts, and a name that does
// not shows the fallback glyph rather than the name in letters.
#include "shared/themes/kestrune_icons.h"
#include "shared/themes/kestrune_theme.h"
#include "test_main.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace kestrune;

namespace {

const QString kLiteral =
    QStringLiteral("(?:QStringLiteral\\(|QLatin1String\\(|u)?\"([a-z][a-z0-9_]*)\"\\)?(?:_qs)?");

/// Icon names in QML: values of properties and keys named like `icon`, `iconName`,
/// `fallbackIcon`, `trailingIconName` (ternaries included), and `name:` inside KestruneIcon.
void collectQml(const QString &text, const QString &file, QHash<QString, QString> &names)
{
    static const QRegularExpression iconProperty(
        QStringLiteral("\\b(\\w*(?:icon|Icon|iconName|IconName))\\s*:\\s*([^\\n]*)"));
    static const QRegularExpression nameProperty(QStringLiteral("^\\s*name\\s*:\\s*([^\\n]*)"));
    static const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9_]*)\""));
    const auto addLiterals = [&](const QString &expression, int line) {
        for (const auto &m : literal.globalMatch(expression))
            names.insert(m.captured(1), file + QLatin1Char(':') + QString::number(line));
    };
    int depth = 0;
    int iconBlockDepth = -1;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (iconBlockDepth < 0 &&
            line.contains(QRegularExpression(QStringLiteral("\\bKestruneIcon\\s*\\{"))))
            iconBlockDepth = depth + 1;
        for (const auto &m : iconProperty.globalMatch(line))
            addLiterals(m.captured(2), i + 1);
        if (iconBlockDepth == depth + 1 || (iconBlockDepth >= 0 && depth == iconBlockDepth)) {
            if (const auto m = nameProperty.match(line); m.hasMatch())
                addLiterals(m.captured(1), i + 1);
        }
        depth += int(line.count(QLatin1Char('{'))) - int(line.count(QLatin1Char('}')));
        if (iconBlockDepth >= 0 && depth < iconBlockDepth)
            iconBlockDepth = -1;
    }
}

/// Icon names in C++: icon references ({name, outlined}), the `icon("name")` helper, the
/// label-icon-route tables, and in functions named after icons their returns, the values of
/// their {key, icon} tables and the defaults of their look-ups.
void collectCpp(const QString &text, const QString &file, QHash<QString, QString> &names)
{
    // Not {{name, false}}: that is an ordering ({column, descending}) in a list of them.
    static const QRegularExpression iconRef(QStringLiteral("(?<!\\{)\\{\\s*") + kLiteral +
                                            QStringLiteral("\\s*,\\s*(?:true|false)\\s*\\}"));
    static const QRegularExpression helper(QStringLiteral("\\bicon\\(\\s*\"([a-z][a-z0-9_]*)\""));
    static const QRegularExpression labelIconRoute(QStringLiteral(
        "\\{QStringLiteral\\(\"[A-Z][^\"]*\"\\),\\s*QStringLiteral\\(\"([a-z][a-z0-9_]*)\"\\),"
        "\\s*QStringLiteral\\(\"/"));
    static const QRegularExpression definition(
        QStringLiteral("^[A-Za-z].*?\\b(\\w+)\\s*\\([^;]*$"));
    // Typed literals only: a bare {"light", "bulb"} is a list of words to look for.
    static const QRegularExpression pairValue(
        QStringLiteral("\\{\\s*[^{},]+,\\s*(?=QStringLiteral|u\")") + kLiteral +
        QStringLiteral("\\s*\\}"));
    static const QRegularExpression returned(QStringLiteral("\\breturn\\s+") + kLiteral +
                                             QStringLiteral("\\s*;"));
    static const QRegularExpression lookupDefault(QStringLiteral("\\.value\\([^,]+,\\s*") +
                                                  kLiteral);
    QString function;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString where = file + QLatin1Char(':') + QString::number(i + 1);
        if (const auto m = definition.match(line); m.hasMatch())
            function = m.captured(1);
        QList<QRegularExpression> rules = {iconRef, helper, labelIconRoute};
        if (function.contains(QLatin1String("icon"), Qt::CaseInsensitive))
            rules << pairValue << returned << lookupDefault;
        for (const QRegularExpression &rule : rules) {
            for (const auto &m : rule.globalMatch(line))
                names.insert(m.captured(1), where);
        }
    }
}

} // namespace

class TestKestruneIcons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { KestruneTheme::registerFonts(); }

    void everyNameTheSourcesUseHasAGlyph()
    {
        QHash<QString, QString> names;
        QDirIterator it(QStringLiteral(KESTRUNE_SOURCE_DIR),
                        {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            const QString relative = path.mid(qstrlen(KESTRUNE_SOURCE_DIR) + 1);
            if (path.endsWith(QLatin1String(".qml")))
                collectQml(text, relative, names);
            else
                collectCpp(text, relative, names);
        }
        // The scan must see the tables it is meant to: the shell's destinations, the device
        // types, the resource actions and the topology's node kinds.
        for (const char *known : {"theater_comedy", "view_in_ar", "restart_alt",
                                  "miscellaneous_services", "remove_circle_outline"})
            QVERIFY2(names.contains(QLatin1String(known)), known);
        QVERIFY(names.size() > 100);

        QStringList missing;
        for (auto n = names.cbegin(); n != names.cend(); ++n) {
            if (!KestruneIcons::resolve(n.key(), false).found)
                missing << n.key() + QStringLiteral(" (") + n.value() + QLatin1Char(')');
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void aNameIsDrawnFromTheFontThatHasIt()
    {
        // "search" is in both fonts: the asked-for one draws it.
        const KestruneIconGlyph filled = KestruneIcons::resolve(QStringLiteral("search"), false);
        const KestruneIconGlyph outlined = KestruneIcons::resolve(QStringLiteral("search"), true);
        QVERIFY(filled.found && outlined.found);
        QCOMPARE(filled.family, KestruneTheme::filledIconFamily());
        QCOMPARE(outlined.family, KestruneTheme::outlinedIconFamily());
        QCOMPARE(filled.text, QStringLiteral("search"));
        // Whatever font has a name, the glyph drawn is its own, never letters.
        const KestruneIconGlyph services =
            KestruneIcons::resolve(QStringLiteral("miscellaneous_services"), true);
        QVERIFY(services.found);
        QVERIFY(KestruneIcons::fontHasIcon(services.family, services.text));
    }

    void anUnknownNameShowsTheFallbackGlyph()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no_such_icon")));
        const KestruneIconGlyph glyph =
            KestruneIcons::resolve(QStringLiteral("no_such_icon"), true);
        QVERIFY(!glyph.found);
        QCOMPARE(glyph.text, QString::fromLatin1(KestruneIcons::fallbackName));
        QVERIFY(KestruneIcons::fontHasIcon(glyph.family, glyph.text));
        QVERIFY(!KestruneIcons::fontHasIcon(glyph.family, QStringLiteral("no_such_icon")));

        // The QML icon draws what the resolver says.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Kestrune.Shared
KestruneIcon { name: "no_such_icon"; outlined: true }
)",
                          QUrl());
        std::unique_ptr<QObject> icon(component.create());
        QVERIFY2(icon, qPrintable(component.errorString()));
        QCOMPARE(icon->property("text").toString(), glyph.text);
        QCOMPARE(icon->property("font").value<QFont>().family(), glyph.family);
    }
};

KESTRUNE_TEST(TestKestruneIcons)
#include "tst_kestrune_icons.moc"
