"""A live RTSP test source for the test daemon: GStreamer's RTSP server on 127.0.0.1.

Serves one motion-JPEG test pattern with a running clock at rtsp://127.0.0.1:PORT/stream,
prints "rtsp listening on 127.0.0.1:PORT" once it is bound, and ends when its standard input
closes (the daemon that started it has gone).
"""

import sys
import threading

try:
    import gi

    gi.require_version("Gst", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import GLib, Gst, GstRtspServer
except (ImportError, ValueError) as error:
    print(f"rtsp unavailable: {error}", flush=True)
    sys.exit(3)


def main():
    Gst.init(None)
    missing = [name for name in ("videotestsrc", "jpegenc", "rtpjpegpay") if Gst.ElementFactory.find(name) is None]
    if missing:
        print(f"rtsp unavailable: missing GStreamer elements {', '.join(missing)}", flush=True)
        return 3
    # Clients hang without an explicit I420 caps filter in front of the JPEG encoder.
    clock = " ! timeoverlay halignment=left valignment=top" if Gst.ElementFactory.find("timeoverlay") else ""
    launch = (
        "( videotestsrc is-live=true pattern=ball"
        " ! video/x-raw,format=I420,width=320,height=240,framerate=10/1"
        f"{clock} ! jpegenc ! rtpjpegpay name=pay0 pt=26 )"
    )
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    server.get_mount_points().add_factory("/stream", factory)
    if server.attach(None) == 0:
        print("rtsp unavailable: cannot bind 127.0.0.1", flush=True)
        return 3
    print(f"rtsp listening on 127.0.0.1:{server.get_bound_port()}", flush=True)

    loop = GLib.MainLoop()

    def wait_for_parent():
        sys.stdin.read()
        GLib.idle_add(loop.quit)

    threading.Thread(target=wait_for_parent, daemon=True).start()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
