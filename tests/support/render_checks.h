#pragma once

#include "look_checks.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace kestrune::test {

/// Collects the QML warnings (binding loops and views' delegate models' too) printed while it
/// is installed, passing every message on to the previous handler.
class QmlWarningCollector
{
public:
    static void install() { previous() = qInstallMessageHandler(&collect); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // (A making that fails under its gone context is told at the info level.)
        if ((type == QtWarningMsg || type == QtInfoMsg) &&
            (text.contains(QLatin1String(".qml:")) || text.contains(QLatin1String("Binding loop")) ||
             text.startsWith(QLatin1String("DelegateModel::"))))
            warnings() << text;
        if (previous())
            previous()(type, context, text);
    }
};

/// More than a handful of colours on a coarse grid: something was drawn.
inline bool looksDrawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

/// The folder "screenshots" beside the test executable, made when missing.
inline QDir screenshotFolder()
{
    QDir out(QCoreApplication::applicationDirPath());
    out.mkpath(QStringLiteral("screenshots"));
    out.cd(QStringLiteral("screenshots"));
    return out;
}

/// Waits until the window stands still, then saves what it shows as `name`.png; fails on a
/// blank picture and on what the look checks find in it.
inline void saveShot(QQuickWindow *window, const QDir &folder, const QString &name,
                     const QStringList &known = {})
{
    QVERIFY2(look::waitForFrame(window), qPrintable(name + QStringLiteral(" never drawn")));
    // Spinners of other kinds (the controls gallery shows them all) never stand still.
    if (!look::waitUntilStill(window, 1500))
        qWarning().noquote() << name << "still moves: taken as it is";
    const QImage image = window->grabWindow();
    QVERIFY2(looksDrawn(image), qPrintable(name + QStringLiteral(" is blank")));
    QVERIFY(image.save(folder.filePath(name + QStringLiteral(".png"))));
    QStringList faults = look::faults(window);
    // A fault already reported and not mended yet: named where the picture is taken.
    faults.removeIf([&known](const QString &fault) {
        return std::any_of(known.begin(), known.end(),
                           [&fault](const QString &k) { return fault.startsWith(k); });
    });
    QVERIFY2(faults.isEmpty(),
             qPrintable(name + QStringLiteral(": ") + faults.join(QStringLiteral("\n  "))));
}

/// The rows every screenshot test takes: both window sizes, each in light and dark.
inline void addScreenRows()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("dark");
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)})
        for (const bool dark : {false, true})
            QTest::addRow("%dx%d %s", size.width(), size.height(), dark ? "dark" : "light")
                << size.width() << size.height() << dark;
}

/// The name suffix of one screen row's pictures, e.g. "_1280x800_dark".
inline QString screenRowSuffix(int width, int height, bool dark)
{
    return QStringLiteral("_%1x%2_%3")
        .arg(width)
        .arg(height)
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

/// Clicks the middle of the item once the window is laid out.
inline void clickCentre(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    look::waitForLayout(window);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

/// What a screenshot test keeps from its first row to its last: the folder its pictures go to
/// and the QML warnings, of which each row must print none. Its steps go in the test's
/// initTestCase, init, cleanup and cleanupTestCase.
class ScreenshotRun
{
public:
    void begin()
    {
        m_out = screenshotFolder();
        QmlWarningCollector::install();
    }
    void beginRow() { QmlWarningCollector::warnings().clear(); }
    void endRow()
    {
        QVERIFY2(QmlWarningCollector::warnings().isEmpty(),
                 qPrintable(QmlWarningCollector::warnings().join(QLatin1Char('\n'))));
    }
    void end() { QmlWarningCollector::uninstall(); }

    /// Waits until the window stands still, then saves what it shows as `name`.png; fails on
    /// a blank one and on what the look checks find.
    void save(QQuickWindow *window, const QString &name, const QStringList &known = {}) const
    {
        saveShot(window, m_out, name, known);
    }
    const QDir &folder() const { return m_out; }

private:
    QDir m_out;
};

} // namespace kestrune::test
