/*
 * Forwards text to and from the clipboard of QGuiApplication, whose instance must exist before
 * either call.
 */
#include "kestrune_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

void KestruneClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString KestruneClipboard::text()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace kestrune
