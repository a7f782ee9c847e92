'use strict';

// Camera media served by the daemon itself: a live HLS stream made by ffmpeg (a test pattern
// with a running clock, 320x240), snapshots (JPEG) and recorded clips (MP4) made on demand,
// and a live RTSP source through GStreamer's RTSP server where it can run here. Everything
// starts on first use, so a daemon that never shows a camera starts no encoder. Children end
// with the daemon, even a killed one: they are started under "setpriv --pdeathsig" where it
// exists, and the RTSP server also ends when its standard input closes.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
const HLS_FILE = /^(index\.m3u8|seg\d{5}\.ts)$/;
const MEDIA_NAME = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;
const READY_TIMEOUT_MS = 15000;
const PYTHONS = ['/usr/bin/python3', 'python3'];

// A look along PATH (running "ffmpeg -version" takes a second or more to load its libraries).
function which(program) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        try {
            fs.accessSync(path.join(dir || '.', program), fs.constants.X_OK);
            return true;
        } catch (error) {
            // not here
        }
    }
    return false;
}

function clockFilter(size) {
    // A burnt-in wall clock shows that the stream is live; without the font, the pattern alone.
    if (!fs.existsSync(FONT)) {
        return `testsrc2=size=${size}:rate=10`;
    }
    return `testsrc2=size=${size}:rate=10,drawtext=fontfile=${FONT}`
        + ":text='%{localtime\\:%H\\\\\\:%M\\\\\\:%S}':x=8:y=8:fontsize=20:fontcolor=white:box=1:boxcolor=black@0.6";
}

const SETPRIV = which('setpriv');

/// Spawns a helper that the kernel kills when the daemon dies.
function spawnChild(program, args, options) {
    return SETPRIV
        ? spawn('setpriv', ['--pdeathsig', 'SIGKILL', '--', program, ...args], options)
        : spawn(program, args, options);
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

class MediaError extends Error {}

/// Media folders of daemons that were killed before they could clean up.
function removeOrphans() {
    let names = [];
    try {
        names = fs.readdirSync(os.tmpdir());
    } catch (error) {
        return;
    }
    for (const name of names) {
        const m = /^kestrune-media-(\d+)-/.exec(name);
        if (!m) {
            continue;
        }
        try {
            process.kill(Number(m[1]), 0);
        } catch (error) {
            if (error.code === 'ESRCH') {
                fs.rmSync(path.join(os.tmpdir(), name), { recursive: true, force: true });
            }
        }
    }
}

class MediaService {
    /// `log(message, isError)`; `env` may set KESTRUNE_TEST_MEDIA=0 (no ffmpeg) or
    /// KESTRUNE_TEST_RTSP=0 (no RTSP source).
    constructor({ log, env = process.env }) {
        this.log = log;
        this.folder = null;
        this.base = 'http://127.0.0.1:7420';
        this.ffmpeg = env.KESTRUNE_TEST_MEDIA !== '0' && which('ffmpeg');
        this.rtspWanted = env.KESTRUNE_TEST_RTSP !== '0';
        this.children = new Set();
        this.hls = null;
        this.rtsp = null;
        this.pending = new Map();
        process.on('exit', () => this.close());
    }

    /// The media folder, made on first use (most daemons never show a camera).
    get dir() {
        if (this.folder === null) {
            removeOrphans();
            this.folder = fs.mkdtempSync(path.join(os.tmpdir(), `kestrune-media-${process.pid}-`));
        }
        return this.folder;
    }

    /// The daemon's own address, known once it listens.
    setBase(host, port) {
        const h = host.includes(':') ? `[${host}]` : host;
        this.base = `http://${h}:${port}`;
    }

    url(pathname) {
        return `${this.base}${pathname}`;
    }

    hlsPath(cameraId) {
        return `/media/hls/${encodeURIComponent(cameraId)}/index.m3u8`;
    }

    snapshotPath(name) {
        return `/media/snapshots/${name}.jpg`;
    }

    clipPath(name) {
        return `/media/clips/${name}.mp4`;
    }

    status() {
        return {
            ffmpeg: this.ffmpeg,
            hls: this.hls ? this.hls.state : 'idle',
            rtsp: this.rtsp ? this.rtsp.state : (this.rtspWanted ? 'idle' : 'disabled'),
            rtsp_reason: this.rtsp ? this.rtsp.reason || null : null,
            dir: this.folder,
        };
    }

    track(child) {
        this.children.add(child);
        child.on('exit', () => this.children.delete(child));
        return child;
    }

    close() {
        for (const child of this.children) {
            child.kill('SIGKILL');
        }
        this.children.clear();
        if (this.folder !== null) {
            fs.rmSync(this.folder, { recursive: true, force: true });
        }
    }

    // ---- HLS ----

    /// Starts the live HLS encoder once; resolves when its playlist exists.
    ensureHls() {
        if (!this.ffmpeg) {
            return Promise.reject(new MediaError('HLS media unavailable: ffmpeg is not installed'));
        }
        if (!this.hls) {
            const dir = path.join(this.dir, 'hls');
            fs.mkdirSync(dir, { recursive: true });
            const args = [
                '-hide_banner', '-loglevel', 'error', '-nostdin',
                '-re', '-f', 'lavfi', '-i', clockFilter('320x240'),
                '-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-g', '10', '-pix_fmt', 'yuv420p',
                '-f', 'hls', '-hls_time', '1', '-hls_list_size', '6',
                '-hls_flags', 'delete_segments+omit_endlist', '-hls_segment_filename', path.join(dir, 'seg%05d.ts'),
                path.join(dir, 'index.m3u8'),
            ];
            const child = this.track(spawnChild('ffmpeg', args, { stdio: ['ignore', 'ignore', 'pipe'] }));
            const hls = { state: 'starting', dir, tail: '' };
            this.hls = hls;
            child.stderr.on('data', (chunk) => {
                hls.tail = (hls.tail + chunk).slice(-2000);
            });
            child.on('exit', (code, signal) => {
                if (this.hls === hls) {
                    // The next request starts a fresh encoder.
                    this.hls = null;
                }
                if (hls.state !== 'closed') {
                    const errors = hls.tail.trim().split('\n').slice(-3).join(' ');
                    this.log(`kestruned: HLS encoder ended (${signal || code}) ${errors}`.trim(), true);
                }
            });
            hls.ready = this.waitForFile(path.join(dir, 'index.m3u8'), () => this.hls !== hls)
                .then(() => { hls.state = 'running'; });
            this.log('kestruned: HLS test stream starting (ffmpeg testsrc2 320x240)');
        }
        return this.hls.ready;
    }

    async waitForFile(file, gone) {
        const deadline = Date.now() + READY_TIMEOUT_MS;
        while (Date.now() < deadline) {
            if (fs.existsSync(file)) {
                return;
            }
            if (gone()) {
                throw new MediaError('HLS media unavailable: the encoder stopped');
            }
            await sleep(50);
        }
        throw new MediaError('HLS media unavailable: no playlist in time');
    }

    async hlsUrl(cameraId) {
        await this.ensureHls();
        return this.url(this.hlsPath(cameraId));
    }

    /// A file of the live stream (the playlist or a segment), or null.
    async hlsFile(name) {
        if (!HLS_FILE.test(name)) {
            return null;
        }
        try {
            await this.ensureHls();
        } catch (error) {
            return null;
        }
        const file = path.join(this.hls ? this.hls.dir : path.join(this.dir, 'hls'), name);
        try {
            return {
                body: fs.readFileSync(file),
                contentType: name.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t',
            };
        } catch (error) {
            return null; // a segment that has already rolled off the live window
        }
    }

    // ---- snapshots and clips ----

    /// Makes (once) and reads a JPEG or MP4 of the test pattern. Null for a bad name or
    /// where ffmpeg is missing.
    async still(kind, name) {
        if (!MEDIA_NAME.test(name) || !this.ffmpeg) {
            return null;
        }
        const ext = kind === 'clip' ? 'mp4' : 'jpg';
        const folder = path.join(this.dir, kind);
        const file = path.join(folder, `${name}.${ext}`);
        if (!fs.existsSync(file)) {
            const key = `${kind}/${name}`;
            if (!this.pending.has(key)) {
                fs.mkdirSync(folder, { recursive: true });
                this.pending.set(key, this.render(kind, file).finally(() => this.pending.delete(key)));
            }
            await this.pending.get(key);
        }
        return {
            body: fs.readFileSync(file),
            contentType: kind === 'clip' ? 'video/mp4' : 'image/jpeg',
        };
    }

    render(kind, file) {
        const input = ['-f', 'lavfi', '-i', clockFilter(kind === 'clip' ? '320x240' : '640x480')];
        const output = kind === 'clip'
            ? ['-t', '3', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart']
            : ['-frames:v', '1', '-q:v', '4'];
        const temp = `${file}.part${path.extname(file)}`;
        const args = ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...input, ...output, temp];
        return new Promise((resolve, reject) => {
            const child = this.track(spawnChild('ffmpeg', args, { stdio: ['ignore', 'ignore', 'pipe'] }));
            let errors = '';
            child.stderr.on('data', (chunk) => { errors += chunk; });
            child.on('exit', (code) => {
                if (code === 0) {
                    fs.renameSync(temp, file);
                    resolve();
                } else {
                    reject(new MediaError(`ffmpeg failed (${code}): ${errors.trim()}`));
                }
            });
        });
    }

    // ---- RTSP ----

    /// Starts GStreamer's RTSP server once. Resolves with its URL, or null (and says why in
    /// the log) where it cannot run here.
    ensureRtsp() {
        if (!this.rtspWanted) {
            if (!this.rtspOffSaid) {
                this.rtspOffSaid = true;
                this.log('kestruned: RTSP left out: KESTRUNE_TEST_RTSP=0', true);
            }
            return Promise.resolve(null);
        }
        if (!this.rtsp) {
            const rtsp = { state: 'starting', reason: null };
            this.rtsp = rtsp;
            rtsp.ready = this.startRtsp(rtsp, 0).then((url) => {
                rtsp.state = url ? 'running' : 'unavailable';
                rtsp.url = url;
                if (!url) {
                    this.log(`kestruned: RTSP left out: ${rtsp.reason}`, true);
                } else {
                    this.log(`kestruned: RTSP test stream at ${url}`);
                }
                return url;
            });
        }
        return this.rtsp.ready;
    }

    startRtsp(rtsp, index) {
        const script = path.join(__dirname, 'rtsp_server.py');
        const python = PYTHONS[index];
        return new Promise((resolve) => {
            const child = this.track(spawnChild(python, [script], { stdio: ['pipe', 'pipe', 'pipe'] }));
            let out = '';
            let settled = false;
            const finish = (url) => {
                if (!settled) {
                    settled = true;
                    clearTimeout(timer);
                    resolve(url);
                }
            };
            const timer = setTimeout(() => {
                rtsp.reason = 'the RTSP server did not start in time';
                child.kill('SIGKILL');
                finish(null);
            }, READY_TIMEOUT_MS);
            child.on('error', (error) => {
                rtsp.reason = `${python}: ${error.message}`;
                if (index + 1 < PYTHONS.length && !settled) {
                    settled = true;
                    clearTimeout(timer);
                    resolve(this.startRtsp(rtsp, index + 1));
                } else {
                    finish(null);
                }
            });
            child.stderr.on('data', (chunk) => { out += chunk; });
            child.stdout.on('data', (chunk) => {
                out += chunk;
                const m = /rtsp listening on 127\.0\.0\.1:(\d+)/.exec(out);
                if (m) {
                    finish(`rtsp://127.0.0.1:${m[1]}/stream`);
                }
                const refused = /rtsp unavailable: (.*)/.exec(out);
                if (refused) {
                    rtsp.reason = refused[1].trim();
                }
            });
            child.on('exit', (code) => {
                if (rtsp.state === 'running' && this.rtsp === rtsp) {
                    this.log(`kestruned: RTSP server ended (${code})`, true);
                    this.rtsp = null;
                }
                if (!settled) {
                    if (!rtsp.reason) {
                        rtsp.reason = `the RTSP server exited with ${code}: ${out.trim().split('\n').slice(-1)[0] || ''}`;
                    }
                    if (index + 1 < PYTHONS.length) {
                        settled = true;
                        clearTimeout(timer);
                        resolve(this.startRtsp(rtsp, index + 1));
                    } else {
                        finish(null);
                    }
                }
            });
        });
    }
}

module.exports = { MediaService, MediaError };
