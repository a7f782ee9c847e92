// Glass-to-glass latency of the shared camera player on loopback. The benchmark draws the time
// into each frame as 32 black-or-white blocks, pipes the frames to ffmpeg, which streams them
// live (MPEG-TS over HTTP, or HLS served from its output folder), plays the stream with the
// console's player and reads the time back from frames rendered by libmpv's software
// renderer. Latency = now - the time found in the frame on screen.
//
//   camera_latency_bench [--seconds N] [--format ts|hls]
#include "core/common/async.h"
#include "core/media/kestrune_camera_player.h"
#include "core/media/mpv_camera_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kBits = 32;
// Two rows of 16 blocks, 20 x 60 pixels each, in the middle of the frame.
QRect blockRect(int bit)
{
    return QRect((bit % 16) * 20, 60 + (bit / 16) * 60, 20, 60);
}

QByteArray frameFor(quint32 ms)
{
    QByteArray frame(kWidth * kHeight, char(40));
    for (int bit = 0; bit < kBits; ++bit) {
        const char value = (ms >> bit) & 1 ? char(235) : char(16);
        const QRect r = blockRect(bit);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(frame.data() + y * kWidth + r.left(), r.width(), value);
    }
    return frame;
}

/// The time in a rendered frame (blue-green-red-padding pixels of the given size).
std::optional<quint32> readTime(const std::vector<quint32> &pixels, QSize size)
{
    quint32 ms = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const QRect r = blockRect(bit);
        const int x = (r.center().x() * size.width()) / kWidth;
        const int y = (r.center().y() * size.height()) / kHeight;
        const int green = int((pixels[size_t(y * size.width() + x)] >> 8) & 0xff);
        if (green > 90 && green < 160)
            return std::nullopt; // between two frames or still grey
        if (green >= 160)
            ms |= 1u << bit;
    }
    return ms;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 30;
    QString format = QStringLiteral("ts");
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--format"))
            format = args[i + 1];
    }

    QElapsedTimer clock;
    clock.start();
    QTemporaryDir dir;
    const quint16 port = freePort();
    QHttpServer http;
    QString url;
    QStringList output{"-c:v",     "libx264",     "-preset", "ultrafast",
                       "-tune",    "zerolatency", "-g",      QString::number(kFps / 2),
                       "-pix_fmt", "yuv420p"};
    if (format == QStringLiteral("hls")) {
        // Low-latency HLS as far as plain segments go: short segments, a short list.
        output << QStringList{"-f",
                              "hls",
                              "-hls_time",
                              "0.5",
                              "-hls_list_size",
                              "4",
                              "-hls_flags",
                              "delete_segments+omit_endlist",
                              dir.filePath(QStringLiteral("live.m3u8"))};
        const QString root = dir.path();
        http.route(QStringLiteral("/hls/<arg>"), [root](const QString &name) {
            QFile file(QDir(root).filePath(QFileInfo(name).fileName()));
            if (!file.open(QIODevice::ReadOnly))
                return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
            return QHttpServerResponse(file.readAll());
        });
        const quint16 served = http.listen(QHostAddress::LocalHost, port);
        url = QStringLiteral("http://127.0.0.1:%1/hls/live.m3u8").arg(served);
    } else {
        const QString listen = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(port);
        output << QStringList{"-f", "mpegts", "-listen", "1", listen};
        url = listen;
    }

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                             "gray", "-s", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-r",
                             QString::number(kFps), "-i", "-"} +
                     output);
    if (!ffmpeg.waitForStarted())
        return 1;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout,
                     [&] { ffmpeg.write(frameFor(quint32(clock.elapsed()))); });
    feeder.start(1000 / kFps);

    KestruneCameraPlayer::Environment env;
    env.initializeMedia = ensureKestruneMediaKit;
    env.createBackend = [](const CameraBackendConfig &config) {
        return std::static_pointer_cast<CameraBackend>(
            MpvCameraBackend::create(config, MpvCameraBackend::VideoOutput::renderApi));
    };
    KestruneCameraPlayer player(env);

    const QSize size(kWidth, kHeight);
    std::vector<quint32> pixels(size_t(kWidth * kHeight));
    std::unique_ptr<CameraSoftwareRenderer> renderer;
    std::vector<std::pair<qint64, double>> samples;
    std::function<void()> renderOnce = [&] {
        if (!renderer || !renderer->render(pixels.data(), size, kWidth * 4))
            return;
        const qint64 now = clock.elapsed();
        if (auto shown = readTime(pixels, size);
            shown && *shown <= quint64(now) && now - qint64(*shown) < 20000)
            samples.emplace_back(now, double(now - qint64(*shown)));
    };

    bool failed = false;
    detach(
        [&]() -> QCoro::Task<> {
            const CameraPlayerLease lease = co_await player.acquire();
            // Called on libmpv's thread: render on the main one.
            renderer = player.backend()->frameSource()->createSoftwareRenderer(
                [&] { QMetaObject::invokeMethod(&app, renderOnce, Qt::QueuedConnection); });
            // ffmpeg needs a moment before its listener or its first segments exist.
            const auto warmUp = format == QStringLiteral("hls") ? 2500ms : 500ms;
            co_await delay(warmUp);
            const QString type =
                format == QStringLiteral("hls") ? QStringLiteral("hls") : QStringLiteral("http");
            co_await player.playLiveStream(lease, type, url);
        }(),
        [&](std::exception_ptr) {
            failed = true;
            app.quit();
        });

    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    app.exec();
    renderer.reset();
    feeder.stop();
    ffmpeg.closeWriteChannel();
    ffmpeg.kill();
    ffmpeg.waitForFinished(3000);
    if (failed || samples.empty()) {
        std::printf("no frames read back (%s)\n", failed ? "playback failed" : "no samples");
        return 1;
    }

    std::vector<double> all;
    std::vector<double> early;
    std::vector<double> late;
    const qint64 first = samples.front().first;
    const qint64 last = samples.back().first;
    for (const auto &[at, latency] : samples) {
        // The first seconds drain what was buffered while the stream started.
        if (at - first < 3000)
            continue;
        all.push_back(latency);
        if (at - first < 60000 && at - first < (last - first) / 2)
            early.push_back(latency);
        if (last - at < 60000 && last - at < (last - first) / 2)
            late.push_back(latency);
    }
    std::printf("format %s, %d s, %zu frames read back\n", qPrintable(format), seconds,
                samples.size());
    std::printf("latency ms: median %.0f, p95 %.0f, min %.0f, max %.0f\n", percentile(all, 0.5),
                percentile(all, 0.95), percentile(all, 0), percentile(all, 1));
    std::printf("creep: median of the first minute %.0f ms, of the last minute %.0f ms\n",
                percentile(early, 0.5), percentile(late, 0.5));
    return 0;
}
