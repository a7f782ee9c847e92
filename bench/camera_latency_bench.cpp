// Glass-to-glass latency of the shared camera player on loopback, through the console's own
// video host. The benchmark draws the time into each frame as 32 black-or-white blocks, pipes
// the frames to ffmpeg, which streams them live, plays the stream with the console's player
// into a `CameraVideoSurface` in a Qt Quick window (libmpv renders into the item's
// framebuffer, the scene graph draws it), and reads the time back from the window's own
// framebuffer just before each swap. Latency = the time of the swap that first shows a frame -
// the time drawn into that frame.
//
// Streams: `ts`, MPEG-TS over HTTP; `hls`, HLS served the way go2rtc (and Frigate, which serves
// go2rtc's) does: one MPEG-TS stream kept by the server, whatever arrived since the player's
// last playlist request becoming the next segment; `hls-files`, ffmpeg's own HLS segmenter
// (a key frame starts each segment) served from its output folder.
//
//   camera_latency_bench [--seconds N] [--format ts|hls|hls-files] [--size WxH] [--segment S]
#include "app/camera_video_surface.h"
#include "core/common/async.h"
#include "core/media/kestrune_camera_player.h"
#include "core/media/mpv_camera_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

QSize frameSize(320, 240);
constexpr int kFps = 25;
constexpr int kBits = 32;
// Two rows of 16 blocks, a sixteenth of the width and a quarter of the height each, in the
// middle of the frame.
QRect blockRect(int bit)
{
    const int w = frameSize.width() / 16;
    const int h = frameSize.height() / 4;
    return QRect((bit % 16) * w, h + (bit / 16) * h, w, h);
}

QByteArray frameFor(quint32 ms)
{
    const int width = frameSize.width();
    QByteArray frame(width * frameSize.height(), char(40));
    for (int bit = 0; bit < kBits; ++bit) {
        const char value = (ms >> bit) & 1 ? char(235) : char(16);
        const QRect r = blockRect(bit);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(frame.data() + y * width + r.left(), r.width(), value);
    }
    return frame;
}

/// The time in the two rows of block centres read from the framebuffer (RGBA, left to right).
std::optional<quint32> readTime(const std::vector<quint32> rows[2])
{
    quint32 ms = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const QRect r = blockRect(bit);
        const int green = int((rows[bit / 16][size_t(r.center().x())] >> 8) & 0xff);
        if (green > 90 && green < 160)
            return std::nullopt; // between two frames or still grey
        if (green >= 160)
            ms |= 1u << bit;
    }
    return ms;
}

void printLoad()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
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
    QGuiApplication app(argc, argv);
    useOpenGlForVideo();
    const QStringList args = app.arguments();
    int seconds = 30;
    QString format = QStringLiteral("ts");
    // HLS: the duration each segment is listed with (it paces the player's playlist
    // requests; go2rtc lists 0.5 s); ffmpeg's segmenter also cuts at this length.
    double segment = 0.5;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--format"))
            format = args[i + 1];
        if (args[i] == QStringLiteral("--segment"))
            segment = args[i + 1].toDouble();
        if (args[i] == QStringLiteral("--size")) {
            const QStringList wh = args[i + 1].split(u'x');
            if (wh.size() == 2)
                frameSize = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }
    if (frameSize.width() < 64 || frameSize.height() < 16 || frameSize.width() % 16) {
        std::fprintf(stderr, "--size: a width that is a multiple of 16, at least 64x16\n");
        return 2;
    }
    if (segment < 1.0 / kFps || segment > 10) {
        std::fprintf(stderr, "--segment: seconds, from one frame to 10\n");
        return 2;
    }
    printLoad();

    QElapsedTimer clock;
    clock.start();
    QTemporaryDir dir;
    const quint16 port = freePort();
    QHttpServer http;
    QString url;
    const bool hlsFiles = format == QStringLiteral("hls-files");
    const bool hls = hlsFiles || format == QStringLiteral("hls");
    const int gop = hlsFiles ? std::max(1, int(segment * kFps)) : kFps / 2;
    QStringList output{"-c:v",     "libx264",     "-preset", "ultrafast",
                       "-tune",    "zerolatency", "-g",      QString::number(gop),
                       "-pix_fmt", "yuv420p"};
    // How often the player asks for the playlist: its reload rate is part of HLS's delay.
    int playlistRequests = 0;
    // The request-cut server: the stream not yet cut, and the listed segments by number.
    QByteArray uncut;
    std::deque<std::pair<int, QByteArray>> cut;
    int nextSegment = 0;
    constexpr int kListed = 8;
    const QString listed = QString::number(segment, 'f', 3);
    if (hlsFiles) {
        // Low-latency HLS as far as plain segments go: short segments; a list long enough
        // that a player which falls behind for a moment is not skipped ahead.
        output << QStringList{"-f",
                              "hls",
                              "-hls_time",
                              QString::number(segment),
                              "-hls_list_size",
                              QString::number(kListed),
                              "-hls_flags",
                              "delete_segments+omit_endlist",
                              dir.filePath(QStringLiteral("live.m3u8"))};
        const QString root = dir.path();
        http.route(QStringLiteral("/hls/<arg>"), [root, &playlistRequests](const QString &name) {
            if (name.endsWith(QStringLiteral(".m3u8")))
                ++playlistRequests;
            QFile file(QDir(root).filePath(QFileInfo(name).fileName()));
            if (!file.open(QIODevice::ReadOnly))
                return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
            return QHttpServerResponse(file.readAll());
        });
    } else if (hls) {
        output << QStringList{"-f", "mpegts", "-flush_packets", "1", "pipe:1"};
        http.route(QStringLiteral("/hls/<arg>"), [&](const QString &name) {
            if (name == QStringLiteral("live.m3u8")) {
                ++playlistRequests;
                // Cut on a TS packet boundary; the reader's demuxer sees one continuous stream.
                const qsizetype whole = uncut.size() / 188 * 188;
                if (whole > 0) {
                    cut.emplace_back(nextSegment++, uncut.left(whole));
                    uncut.remove(0, whole);
                    while (cut.size() > size_t(kListed))
                        cut.pop_front();
                }
                if (cut.empty())
                    return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
                QByteArray list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
                list += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(cut.front().first) + "\n";
                for (const auto &entry : cut)
                    list += "#EXTINF:" + listed.toLatin1() + ",\ns" +
                            QByteArray::number(entry.first) + ".ts\n";
                return QHttpServerResponse("application/vnd.apple.mpegurl", list);
            }
            for (const auto &[number, data] : cut) {
                if (name == QStringLiteral("s%1.ts").arg(number))
                    return QHttpServerResponse("video/mp2t", data);
            }
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
    } else {
        const QString listen = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(port);
        output << QStringList{"-f", "mpegts", "-listen", "1", listen};
        url = listen;
    }
    if (hls) {
        const quint16 served = http.listen(QHostAddress::LocalHost, port);
        url = QStringLiteral("http://127.0.0.1:%1/hls/live.m3u8").arg(served);
    }

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                             "gray", "-s",
                             QStringLiteral("%1x%2").arg(frameSize.width()).arg(frameSize.height()),
                             "-r", QString::number(kFps), "-i", "-"} +
                     output);
    if (!ffmpeg.waitForStarted())
        return 1;
    if (hls && !hlsFiles) {
        QObject::connect(&ffmpeg, &QProcess::readyReadStandardOutput,
                         [&] { uncut += ffmpeg.readAllStandardOutput(); });
    }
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

    // The console's video host: the surface in a window of the stream's size.
    QQuickWindow window;
    window.resize(frameSize);
    CameraVideoSurface surface(window.contentItem());
    surface.setSize(frameSize);
    window.show();

    // On the render thread: the framebuffer is read after the scene is drawn and before the
    // swap; the swap stamps the time a new picture reached the screen.
    QMutex mutex;
    std::vector<std::pair<qint64, double>> samples;
    std::optional<quint32> drawn;
    std::optional<quint32> lastShown;
    std::vector<quint32> rows[2] = {std::vector<quint32>(size_t(frameSize.width())),
                                    std::vector<quint32>(size_t(frameSize.width()))};
    QObject::connect(
        &window, &QQuickWindow::afterRenderPassRecording, &window,
        [&] {
            window.beginExternalCommands();
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            const qreal dpr = window.effectiveDevicePixelRatio();
            for (int row = 0; row < 2; ++row) {
                const int y = blockRect(row * 16).center().y();
                const int glY = int((frameSize.height() - 1 - y) * dpr);
                gl->glReadPixels(0, glY, frameSize.width(), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                 rows[row].data());
            }
            drawn = readTime(rows);
            window.endExternalCommands();
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            const qint64 now = clock.elapsed();
            if (!drawn || drawn == lastShown)
                return;
            lastShown = drawn;
            if (*drawn <= quint64(now) && now - qint64(*drawn) < 20000) {
                const QMutexLocker lock(&mutex);
                samples.emplace_back(now, double(now - qint64(*drawn)));
            }
        },
        Qt::DirectConnection);

    bool failed = false;
    // Named: the coroutine reads its captures through the lambda, which must outlive it.
    const auto play = [&]() -> QCoro::Task<> {
        const CameraPlayerLease lease = co_await player.acquire();
        surface.setPlayer(&player);
        // ffmpeg needs a moment before its listener or its first segments exist.
        const auto warmUp = hls ? 2500ms : 500ms;
        co_await delay(warmUp);
        const QString type = hls ? QStringLiteral("hls") : QStringLiteral("http");
        co_await player.playLiveStream(lease, type, url);
    };
    detach(play(), [&](std::exception_ptr) {
        failed = true;
        app.quit();
    });

    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    app.exec();
    feeder.stop();
    ffmpeg.closeWriteChannel();
    ffmpeg.kill();
    ffmpeg.waitForFinished(3000);
    const QMutexLocker lock(&mutex);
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
    std::printf("format %s, %dx%d, %d s, %zu frames shown\n", qPrintable(format), frameSize.width(),
                frameSize.height(), seconds, samples.size());
    std::printf("latency ms: median %.0f, p95 %.0f, min %.0f, max %.0f\n", percentile(all, 0.5),
                percentile(all, 0.95), percentile(all, 0), percentile(all, 1));
    if (hls)
        std::printf("%s, segments listed as %.2f s; playlist requests: %.1f a second\n",
                    hlsFiles ? "ffmpeg's segmenter" : "cut at each playlist request", segment,
                    playlistRequests / double(seconds));
    std::printf("creep: median of the first minute %.0f ms, of the last minute %.0f ms\n",
                percentile(early, 0.5), percentile(late, 0.5));
    printLoad();
    return 0;
}
