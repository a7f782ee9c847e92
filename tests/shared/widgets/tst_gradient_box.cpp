// The gradient box draws its gradient from a small texture the scene graph scales: the picture
// must follow a new gradient and a new size, not keep the texture it made first.
#include "qml_fixture.h"
#include "shared/themes/kestrune_colors.h"
#include "test_main.h"

#include <QtTest>

using namespace kestrune;
using kestrune::test::QmlWindow;

namespace {

KestruneLinearGradient verticalGradient(QColor top, QColor bottom)
{
    KestruneLinearGradient g;
    g.start = {0, 0};
    g.end = {0, 1};
    g.stops = {{0.0, top}, {1.0, bottom}};
    return g;
}

bool gradientPixelNear(QRgb pixel, QColor expected)
{
    const QColor got(pixel);
    return std::abs(got.red() - expected.red()) <= 24 &&
           std::abs(got.green() - expected.green()) <= 24 &&
           std::abs(got.blue() - expected.blue()) <= 24;
}

} // namespace

class GradientBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsItsGradientAndSize()
    {
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import Kestrune.Shared
Window {
    width: 400; height: 400
    color: "white"
    KestruneGradientBox { objectName: "box"; width: 200; height: 200 }
}
)");
        QQuickItem *box = w.find(QStringLiteral("box"));
        QVERIFY(box);
        const auto showsFromTo = [&](QPoint top, QPoint bottom, QColor from, QColor to) {
            const QImage shot = w.window()->grabWindow();
            return gradientPixelNear(shot.pixel(top), from) &&
                   gradientPixelNear(shot.pixel(bottom), to);
        };

        box->setProperty("gradient", QVariant::fromValue(verticalGradient(Qt::red, Qt::blue)));
        QTRY_VERIFY(showsFromTo({100, 2}, {100, 197}, Qt::red, Qt::blue));

        box->setProperty("gradient", QVariant::fromValue(verticalGradient(Qt::green, Qt::black)));
        QTRY_VERIFY(showsFromTo({100, 2}, {100, 197}, Qt::green, Qt::black));

        // Taller: the same gradient over the new height, not the old texture stretched.
        box->setHeight(380);
        QTRY_VERIFY(showsFromTo({100, 2}, {100, 377}, Qt::green, Qt::black));
        QVERIFY(!gradientPixelNear(w.window()->grabWindow().pixel(100, 197), Qt::black));

        // No stops: nothing drawn, the window shows through.
        box->setProperty("gradient", QVariant::fromValue(KestruneLinearGradient{}));
        QTRY_VERIFY(gradientPixelNear(w.window()->grabWindow().pixel(100, 100), Qt::white));
    }
};

KESTRUNE_TEST(GradientBoxTest)
#include "tst_gradient_box.moc"
