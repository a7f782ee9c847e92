#pragma once

#include "look_checks.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace kestrune::test {

/// Loads a QML window from text, with the Kestrune.Shared module, shows it and waits until it
/// is exposed; finds items by objectName and clicks them like a user.
class QmlWindow
{
public:
    explicit QmlWindow(const QByteArray &qml)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Window.qml")));
        m_root.reset(component.create());
        m_error = component.errorString();
        if (auto *window = qobject_cast<QQuickWindow *>(m_root.get())) {
            window->show();
            m_exposed = QTest::qWaitForWindowExposed(window);
        }
    }

    bool isReady() const { return m_exposed; }
    QString error() const { return m_error; }
    QQmlEngine *engine() { return &m_engine; }
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_root.get()); }
    QObject *root() const { return m_root.get(); }

    /// The first item of that name, in the visual tree (which holds delegates and reparented
    /// items) or among the root's children.
    QQuickItem *find(const QString &name) const
    {
        if (QQuickItem *item = findItem(window()->contentItem(), name))
            return item;
        return m_root->findChild<QQuickItem *>(name);
    }

    static QQuickItem *findItem(QQuickItem *from, const QString &name)
    {
        if (!from)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    /// Every item below `from` whose text holds `marker`.
    static QList<QQuickItem *> itemsShowing(QQuickItem *from, const QString &marker)
    {
        QList<QQuickItem *> found;
        if (!from)
            return found;
        if (from->property("text").toString().contains(marker))
            found << from;
        for (QQuickItem *child : from->childItems())
            found << itemsShowing(child, marker);
        return found;
    }

    /// How many items show `marker`, and how many of them would read it as markup (any
    /// format but plain text: Text.AutoText turns "<b>" into bold).
    std::pair<int, int> markupReaders(const QString &marker) const
    {
        const QList<QQuickItem *> items = itemsShowing(window()->contentItem(), marker);
        int markup = 0;
        for (QQuickItem *item : items) {
            if (item->property("textFormat").toInt() != 0)
                ++markup;
        }
        return {int(items.size()), markup};
    }

    QVariant get(const char *property) const { return m_root->property(property); }
    void set(const char *property, const QVariant &value) { m_root->setProperty(property, value); }

    /// Clicks the centre of an item, or a point in item coordinates.
    void click(QQuickItem *item, std::optional<QPointF> at = std::nullopt)
    {
        QVERIFY(item);
        // Positioners lay out on the next polish: click where the item really is.
        look::waitForLayout(window());
        const QPointF local = at.value_or(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(local).toPoint());
    }
    /// Waits until size animations have finished, so items are where a user would see them.
    void settle() { QVERIFY(look::waitUntilStill(window())); }

    /// Types text into the window's focused item, one key at a time.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    void clickAt(const QPoint &scenePoint)
    {
        look::waitForLayout(window());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, scenePoint);
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    QString m_error;
    bool m_exposed = false;
};

} // namespace kestrune::test

#define KESTRUNE_LOAD_WINDOW(var, qml)                                                             \
    ::kestrune::test::QmlWindow var(qml);                                                          \
    QVERIFY2(var.isReady(), qPrintable(var.error()))
