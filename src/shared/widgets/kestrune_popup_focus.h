#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Where the keyboard focus goes with a popup (a dialog, a sheet, a menu): into its first
/// field, or `initialItem`, once it has opened, and back to the item that had it before it
/// opened once it has closed. Without it a popup reopened with the focus its last opening left
/// (keys landed in a field, or a hidden button, the user never chose), and a closed one left
/// the focus nowhere, so Tab started again from the top of the window.
/// The focus reason follows the opener's: an opener that showed the keyboard focus ring hands
/// its ring on, one pressed with the pointer does not.
class KestrunePopupFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The popup (any Popup, Dialog or Menu).
    Q_PROPERTY(QObject *popup READ popup WRITE setPopup NOTIFY popupChanged)
    /// Takes the focus on opening instead of the popup's first field.
    Q_PROPERTY(QQuickItem *initialItem READ initialItem WRITE setInitialItem NOTIFY
                   initialItemChanged)
    /// The item that had the focus when the popup was about to show; gets it back on closing.
    Q_PROPERTY(QQuickItem *opener READ opener NOTIFY openerChanged)
    /// Moves the focus in only when the opener had it from the keyboard: a menu opened with the
    /// pointer shows no current row until a key asks for one.
    Q_PROPERTY(bool keyboardOnly MEMBER m_keyboardOnly NOTIFY keyboardOnlyChanged)
    /// Whether the opener had the focus from the keyboard.
    Q_PROPERTY(bool openedByKeyboard READ openedByKeyboard NOTIFY openerChanged)

public:
    explicit KestrunePopupFocus(QObject *parent = nullptr);
    ~KestrunePopupFocus() override;

    QObject *popup() const { return m_popup; }
    void setPopup(QObject *popup);
    QQuickItem *initialItem() const { return m_initialItem; }
    void setInitialItem(QQuickItem *item);
    QQuickItem *opener() const { return m_opener; }
    bool openedByKeyboard() const { return m_keyboard; }

    /// For fields that come after the popup opened (a list still loading): moves the focus into
    /// the first of them, unless the opening already placed it or the popup is closed.
    Q_INVOKABLE void placeLateFocus();

    /// The first item of the tab chain inside `scope` (itself included), or nullptr.
    static QQuickItem *firstTabStop(QQuickItem *scope);
    /// Whether the item's focus came from the keyboard (Tab, Backtab, a shortcut).
    static bool hasKeyboardFocus(const QQuickItem *item);

Q_SIGNALS:
    void popupChanged();
    void initialItemChanged();
    void openerChanged();
    void keyboardOnlyChanged();

private Q_SLOTS:
    void onAboutToShow();
    void onVisibleChanged();
    void onOpened();
    void onClosed();

private:
    QQuickItem *popupItem() const;
    void placeFocus();

    QPointer<QObject> m_popup;
    QPointer<QQuickItem> m_initialItem;
    QPointer<QQuickItem> m_opener;
    bool m_keyboard = false;
    bool m_placed = false;
    bool m_keyboardOnly = false;
};

} // namespace kestrune
