#include "kestrune_qr_code.h"

#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace kestrune {

KestruneQrCode::KestruneQrCode(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

QrMatrix KestruneQrCode::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest version that holds the data; the string
    // form also splits it into numeric, alphanumeric and byte segments to keep it small.
    QRcode *raw = utf8.contains('\0')
                      ? QRcode_encodeData(int(utf8.size()),
                                          reinterpret_cast<const unsigned char *>(utf8.constData()),
                                          0, QR_ECLEVEL_L)
                      : QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, &QRcode_free);
    if (!code)
        return {};
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(matrix.size * matrix.size);
    for (int i = 0; i < matrix.size * matrix.size; ++i)
        matrix.modules.setBit(i, code->data[i] & 1);
    return matrix;
}

void KestruneQrCode::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_matrix = encode(text);
    update();
    Q_EMIT textChanged();
}

void KestruneQrCode::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    painter->fillRect(box, Qt::white);
    if (m_matrix.isEmpty())
        return;
    const int modules = m_matrix.size + 2 * kQuietZone;
    // Whole device pixels per module keep the edges crisp; the rest is centred as margin.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    qreal unit = std::floor(side * dpr / modules) / dpr;
    if (unit <= 0)
        unit = side / modules;
    const qreal origin = (side - unit * m_matrix.size) / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.isDark(x, y))
                painter->drawRect(QRectF(box.left() + origin + x * unit,
                                         box.top() + origin + y * unit, unit, unit));
        }
    }
}

} // namespace kestrune
