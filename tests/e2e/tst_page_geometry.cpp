// Every page of the real console against the test daemon's seeded home, at 800x600 and
// 1280x800 in the light and the dark theme: a picture of each (under "screenshots/pages"
// beside the executable, for a person to look at) and checks of what it draws. Nothing of a
// page (the camera video included) is drawn outside the page's area; no text is cut where
// the layout beside it is free; every icon name has its glyph; pages keep the page gutter on
// the left; badge and pill text reaches 4.5:1 on its fill. Against a daemon whose every name
// carries markup, an image and a link, no page reads a name as markup or fetches the image.
#include "core/services/theme_mode.h"

#include "await.h"
#include "console_driver.h"
#include "render_checks.h"
#include "test_main.h"

#include "shared/themes/kestrune_icons.h"
#include "shared/themes/kestrune_tokens.h"

#include <QColor>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace kestrune;

namespace {

struct Page
{
    const char *name;
    const char *location;
    /// Scrolls the page down this many wheel steps before looking.
    int scrollSteps = 0;
    /// Page gutters between the page's left edge and its content: the events panel keeps its
    /// own inside the page frame's.
    int gutters = 1;
};

const Page kPages[] = {
    {"dashboard", "/"},
    {"resources", "/resources"},
    {"areas", "/resources?tab=areas"},
    {"scan", "/resources/scan"},
    {"switch", "/resources/switch-kettle-plug"},
    {"camera", "/resources/camera-front-door"},
    {"camera_scrolled", "/resources/camera-front-door", 6},
    {"area", "/areas/area-kitchen"},
    {"scenes", "/scenes"},
    {"assistant", "/assistant"},
    {"events", "/events", 0, 2},
    {"search", "/search"},
    {"topology", "/topology"},
    {"alerts", "/alerts"},
    {"workflows", "/workflows"},
    {"settings", "/settings"},
    {"settings_providers", "/settings/providers"},
    {"settings_plugins", "/settings/plugins"},
    {"settings_events", "/settings/events"},
    {"settings_advanced", "/settings/advanced"},
};

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

/// What of the item can be seen: its box cut by every clipping ancestor.
QRectF shownRect(const QQuickItem *item)
{
    QRectF shown = sceneRect(item);
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            shown &= sceneRect(p);
    }
    return shown;
}

qreal effectiveOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        opacity *= p->opacity();
    return opacity;
}

bool inherits(const QQuickItem *item, const char *className)
{
    return item->inherits(className);
}

bool isText(const QQuickItem *item)
{
    return inherits(item, "QQuickText");
}

bool isIcon(const QQuickItem *item)
{
    return isText(item) && item->property("outlined").isValid() &&
           item->property("name").isValid() && item->property("size").isValid();
}

/// Draws something a person sees: text, an image, a filled or bordered rectangle, a video.
bool drawsSomething(const QQuickItem *item)
{
    if (!(item->flags() & QQuickItem::ItemHasContents))
        return false;
    if (isText(item))
        return !item->property("text").toString().trimmed().isEmpty();
    if (inherits(item, "QQuickRectangle")) {
        const QColor colour = item->property("color").value<QColor>();
        const QObject *border = item->property("border").value<QObject *>();
        const bool bordered = border && border->property("width").toReal() > 0 &&
                              border->property("color").value<QColor>().alpha() > 0;
        return colour.alpha() > 0 || bordered;
    }
    return true;
}

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    visit(item);
    for (QQuickItem *child : item->childItems())
        walk(child, visit);
}

QString describe(const QQuickItem *item)
{
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        text += QLatin1Char('#') + item->objectName();
    if (isText(item))
        text += QStringLiteral(" \"") + item->property("text").toString().left(40) +
                QLatin1Char('"');
    const QRectF r = sceneRect(item);
    return text + QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(
                      r.height());
}

double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// Scroll bars sit in the gutter and the floating add button 16 from the edge, as Material
/// places them; shadows and ripples go with the item they belong to.
bool keepsNoGutter(const QQuickItem *item)
{
    if (inherits(item, "QQuickShaderEffect") || inherits(item, "QQuickMaterialRipple"))
        return true;
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (inherits(p, "QQuickScrollBar") || inherits(p, "QQuickScrollIndicator") ||
            p->objectName() == QLatin1String("fabButton"))
            return true;
    }
    return false;
}

/// The text items in view that show `marker`, each noted when it would read the text as markup
/// (any format but plain text: Text.AutoText turns "<b>" into bold and loads "<img>").
int countNamesShown(QQuickItem *root, const QString &marker,
                    const std::function<void(const QString &)> &note)
{
    int shown = 0;
    walk(root, [&](QQuickItem *item) {
        if (!(isText(item) || inherits(item, "QQuickTextEdit")) ||
            !item->property("text").toString().contains(marker))
            return;
        ++shown;
        if (item->property("textFormat").toInt() != Qt::PlainText)
            note(QStringLiteral("a name read as markup: ") + describe(item));
    });
    return shown;
}

} // namespace

class PageGeometryTest : public QObject
{
    Q_OBJECT

    test::ConsoleDriver m_driver;
    QStringList m_findings;
    QDir m_folder;

    void wheelDown(QQuickItem *area, int steps)
    {
        // Low in the page, off the video (whose pad takes the wheel for zoom).
        const QPointF at = area->mapToScene(QPointF(area->width() / 2, area->height() - 30));
        for (int i = 0; i < steps; ++i) {
            QWheelEvent event(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_driver.window(), &event);
            QTest::qWait(60);
        }
    }

    /// Looks at the page shown now; each fault found becomes one line of the findings.
    void check(const QString &shot, qreal gutter, int gutters)
    {
        QQuickItem *pageArea = m_driver.visibleItem(QStringLiteral("pageArea"));
        QVERIFY(pageArea);
        const QRectF window(QPointF(0, 0), m_driver.window()->size());
        const QRectF page = sceneRect(pageArea) & window;
        const auto note = [&](const QString &what) { m_findings << shot + QStringLiteral(": ") + what; };

        QList<QQuickItem *> drawn;
        const auto gather = [&](QQuickItem *item) {
            if (drawsSomething(item) && effectiveOpacity(item) > 0.01 &&
                !shownRect(item).isEmpty() && shownRect(item).intersects(window))
                drawn << item;
        };
        walk(pageArea, gather);
        QList<QQuickItem *> video;
        if (QQuickItem *clip = m_driver.visibleItem(QStringLiteral("cameraVideoClip")))
            walk(clip, [&](QQuickItem *item) {
                if (drawsSomething(item) && !shownRect(item).isEmpty() &&
                    shownRect(item).intersects(window))
                    video << item;
            });

        // Nothing drawn outside the page's area.
        for (QQuickItem *item : drawn + video) {
            if (item->inherits("QQuickShaderEffect"))
                continue;
            const QRectF shown = shownRect(item) & window;
            if (!page.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown))
                note(QStringLiteral("drawn outside the page: ") + describe(item));
        }

        qreal left = page.right();
        qreal right = page.left();
        for (QQuickItem *item : std::as_const(drawn)) {
            const QRectF shown = shownRect(item);
            // Icon glyphs.
            if (isIcon(item)) {
                const QString name = item->property("name").toString();
                if (!name.isEmpty() &&
                    !KestruneIcons::resolve(name, item->property("outlined").toBool()).found)
                    note(QStringLiteral("no glyph for the icon \"%1\"").arg(name));
            }
            // Cut text where the row beside it is free.
            if (isText(item) && !isIcon(item) && item->property("truncated").toBool()) {
                const qreal missing = item->implicitWidth() - item->width();
                const QRectF wanted(shown.right(), shown.top(), missing, shown.height());
                bool free = missing > 0 && page.adjusted(0, 0, -gutter, 0).contains(wanted);
                for (QQuickItem *other : std::as_const(drawn)) {
                    if (!free)
                        break;
                    const QRectF rect = shownRect(other);
                    if (other != item && !rect.contains(shown) && rect.intersects(wanted))
                        free = false;
                }
                if (free)
                    note(QStringLiteral("text cut with room beside it: ") + describe(item));
            }
            // Badge and pill text on its fill.
            if (isText(item) && item->objectName() == QLatin1String("label")) {
                for (QQuickItem *holder = item->parentItem(); holder;
                     holder = holder == item->parentItem() ? holder->parentItem() : nullptr) {
                    QList<QQuickItem *> fills;
                    for (QQuickItem *child : holder->childItems())
                        if (child->objectName() == QLatin1String("fill"))
                            fills << child;
                    if (fills.isEmpty())
                        continue;
                    const QColor fg = item->property("color").value<QColor>();
                    const QColor bg = fills.first()->property("color").value<QColor>();
                    if (contrast(fg, bg) < 4.5)
                        note(QStringLiteral("badge contrast %1:1 for %2")
                                 .arg(contrast(fg, bg), 0, 'f', 2)
                                 .arg(describe(item)));
                    break;
                }
            }
            // Gutters: the leftmost thing a page draws that is not full-bleed.
            if (shown.width() < page.width() - 2 && !keepsNoGutter(item)) {
                left = std::min(left, shown.left());
                right = std::max(right, shown.right());
            }
            if (shown.width() < page.width() - 2 && !keepsNoGutter(item) &&
                shown.right() > page.right() - gutter + 1 && shown.width() > 1)
                note(QStringLiteral("in the right gutter: ") + describe(item));
        }
        // A page whose content is centred (an empty state) has no edge to keep.
        const bool centred = std::abs((left - page.left()) - (page.right() - right)) <= 2;
        if (left < page.right() && !centred &&
            std::abs(left - (page.left() + gutters * gutter)) > 1)
            note(QStringLiteral("content starts %1 px into the page, not at the gutter (%2)")
                     .arg(left - page.left())
                     .arg(gutters * gutter));
    }

    /// The search page opens the search overlay over the shell: closed again. Under load the
    /// field may not hold the focus yet when Escape comes: focus it and try again until the
    /// overlay is gone.
    void closeSearchOverlay()
    {
        const QString field = QStringLiteral("searchOverlayField");
        for (int i = 0; i < 20 && m_driver.visibleItem(field); ++i) {
            m_driver.click(field);
            QTest::keyClick(m_driver.window(), Qt::Key_Escape);
            QTest::qWait(250);
        }
        QVERIFY(!m_driver.visibleItem(field));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = test::screenshotFolder();
        m_folder.mkpath(QStringLiteral("pages"));
        m_folder.cd(QStringLiteral("pages"));
    }

    void everyPageInBothSizesAndThemes()
    {
        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        auto theme = process->container().notifier(themeModeProvider);
        // The first pull lands before anything is looked at.
        QTest::qWait(3000);

        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            m_driver.window()->resize(size);
            QTRY_COMPARE(m_driver.window()->size(), size);
            const qreal gutter = KestruneTokens::pageGutter(size.width());
            for (const bool dark : {false, true}) {
                test::await(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                for (const Page &p : kPages) {
                    router->go(QString::fromLatin1(p.location));
                    QTest::qWait(1500);
                    if (p.scrollSteps > 0) {
                        wheelDown(m_driver.visibleItem(QStringLiteral("pageArea")), p.scrollSteps);
                        QTest::qWait(800);
                    }
                    const QString shot = QStringLiteral("%1_%2x%3_%4")
                                             .arg(QLatin1String(p.name))
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(dark ? QStringLiteral("dark")
                                                       : QStringLiteral("light"));
                    m_driver.window()->grabWindow().save(m_folder.filePath(shot + ".png"));
                    check(shot, gutter, p.gutters);
                    closeSearchOverlay();
                }
            }
        }
        m_driver.close(process);
        for (const QString &finding : std::as_const(m_findings))
            qInfo().noquote() << finding;
        QVERIFY2(m_findings.isEmpty(), qPrintable(m_findings.join(QLatin1Char('\n'))));
    }

    void namesWithMarkupAreDrawnAsTheyAre()
    {
        // Anything a page would fetch for an image or a link in a name lands here.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QStringList requests;
        connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                    requests << QString::fromLatin1(socket->readLine().trimmed());
                    socket->abort();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
        qputenv("KESTRUNE_TEST_MARKUP_NAMES", address.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("KESTRUNE_TEST_MARKUP_NAMES"); });

        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        QTest::qWait(3000);
        QStringList findings;
        int shown = 0;
        for (const Page &p : kPages) {
            router->go(QString::fromLatin1(p.location));
            QTest::qWait(1500);
            if (m_driver.visibleItem(QStringLiteral("searchOverlayField"))) {
                m_driver.type(QStringLiteral("searchOverlayField"), QStringLiteral("cam"));
                QTest::qWait(1500);
            }
            shown += countNamesShown(
                m_driver.window()->contentItem(), address, [&](const QString &what) {
                    findings << QLatin1String(p.name) + QStringLiteral(": ") + what;
                });
            closeSearchOverlay();
        }
        m_driver.close(process);
        // The names did reach the pages: the check above looked at something.
        QVERIFY2(shown >= 20, qPrintable(QString::number(shown)));
        for (const QString &request : std::as_const(requests))
            findings << QStringLiteral("fetched: ") + request;
        for (const QString &finding : std::as_const(findings))
            qInfo().noquote() << finding;
        QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("%1 findings, %2 requests")
                                                    .arg(findings.size())
                                                    .arg(requests.size())));
    }
};

KESTRUNE_TEST(PageGeometryTest)
#include "tst_page_geometry.moc"
