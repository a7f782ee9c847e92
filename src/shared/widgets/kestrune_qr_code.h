#pragma once

#include <QBitArray>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The modules of a QR symbol, row by row; dark modules are set.
struct QrMatrix
{
    int size = 0;
    QBitArray modules;

    bool isEmpty() const { return size == 0; }
    bool isDark(int x, int y) const { return modules.testBit(y * size + x); }
};

/// A QR code of `text` (smallest version that holds it, error correction level L), drawn
/// black on white with a quiet zone of four modules, scaled to the item's shorter side.
class KestruneQrCode : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY textChanged)

public:
    static constexpr int kQuietZone = 4;

    explicit KestruneQrCode(QQuickItem *parent = nullptr);

    /// Encodes text as UTF-8; an empty matrix when it does not fit any version.
    static QrMatrix encode(const QString &text);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isValid() const { return !m_matrix.isEmpty(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
};

} // namespace kestrune
