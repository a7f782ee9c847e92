'use strict';

// Camera media: stream URLs the daemon serves (HLS from ffmpeg, RTSP through GStreamer where
// it runs), snapshots and clips, PTZ with its zoom label, the seeded recordings timeline, and
// the clear failures where a camera or the media cannot serve.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { startDaemon, request } = require('../support/harness');

const CONTROL = { KESTRUNE_TEST_CONTROL: '1' };
const hasFfmpeg = !spawnSync('ffmpeg', ['-version'], { stdio: 'ignore' }).error;
const hasFfprobe = !spawnSync('ffprobe', ['-version'], { stdio: 'ignore' }).error;

const action = (daemon, resourceId, name, params = {}) => request(daemon, 'POST', '/api/v1/actions', {
    body: { resource_id: resourceId, action: name, params },
});

async function bytes(url) {
    const res = await fetch(url);
    return { status: res.status, type: res.headers.get('content-type'), body: Buffer.from(await res.arrayBuffer()) };
}

/// ffprobe's first video stream of a URL: codec, width and height.
function probe(url, extra = []) {
    const run = spawnSync('ffprobe', ['-v', 'error', ...extra, '-select_streams', 'v:0', '-show_entries',
        'stream=codec_name,width,height', '-of', 'json', url], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout).streams[0];
}

test('camera streams, snapshots, clips and PTZ, served by the daemon itself', { skip: !hasFfmpeg && 'ffmpeg is not installed' }, async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });

    // The console asks for RTSP first; an HLS camera answers with its HLS stream and says so.
    const hls = await action(daemon, 'camera-front-door', 'camera.stream', { type: 'rtsp' });
    assert.equal(hls.body.success, true, hls.text);
    assert.equal(hls.body.result.type, 'hls');
    assert.equal(hls.body.result.url, `${daemon.base}/media/hls/camera-front-door/index.m3u8`);
    assert.ok(Date.parse(hls.body.result.expires_at) > Date.now());

    // A live playlist (no end marker) whose segments are MPEG-TS, fetched without a token.
    const playlist = await bytes(hls.body.result.url);
    assert.equal(playlist.status, 200);
    assert.equal(playlist.type, 'application/vnd.apple.mpegurl');
    const text = playlist.body.toString();
    assert.match(text, /^#EXTM3U/);
    assert.doesNotMatch(text, /#EXT-X-ENDLIST/);
    const segment = await bytes(new URL(text.split('\n').find((l) => l.endsWith('.ts')), hls.body.result.url).href);
    assert.equal(segment.status, 200);
    assert.equal(segment.body[0], 0x47, 'MPEG-TS sync byte');
    if (hasFfprobe) {
        assert.deepEqual(probe(hls.body.result.url), { codec_name: 'h264', width: 320, height: 240 });
    }

    // An RTSP camera answers with RTSP where GStreamer's server runs, else with HLS.
    const garden = await action(daemon, 'camera-garden', 'camera.stream', { type: 'rtsp' });
    assert.equal(garden.body.success, true, garden.text);
    const media = (await request(daemon, 'GET', '/__test/media', { token: null })).body;
    if (garden.body.result.type === 'rtsp') {
        assert.match(garden.body.result.url, /^rtsp:\/\/127\.0\.0\.1:\d+\/stream$/);
        assert.equal(media.rtsp, 'running');
        if (hasFfprobe) {
            assert.deepEqual(probe(garden.body.result.url, ['-rtsp_transport', 'tcp']), { codec_name: 'mjpeg', width: 320, height: 240 });
        }
    } else {
        assert.equal(garden.body.result.type, 'hls');
        assert.equal(media.rtsp, 'unavailable');
        assert.match(daemon.stderr, /RTSP left out: /);
    }
    const asked = await action(daemon, 'camera-garden', 'camera.stream', { type: 'hls' });
    assert.equal(asked.body.result.type, 'hls', 'the other format on request');

    // A snapshot is a JPEG the daemon serves; the action records no event.
    const { events: before } = (await request(daemon, 'GET', '/api/v1/events?limit=1000')).body;
    const snap = await action(daemon, 'camera-front-door', 'camera.snapshot');
    assert.equal(snap.body.success, true, snap.text);
    assert.equal(snap.body.result.url, snap.body.result.snapshot_url);
    const jpeg = await bytes(snap.body.result.url);
    assert.deepEqual([jpeg.status, jpeg.type, jpeg.body[0], jpeg.body[1]], [200, 'image/jpeg', 0xff, 0xd8]);
    assert.equal((await request(daemon, 'GET', '/api/v1/events?limit=1000')).body.events.length, before.length);

    // The seeded recordings timeline: camera events whose media URLs point at this daemon.
    const cameraEvents = before.filter((e) => e.resource_id === 'camera-front-door');
    const urls = cameraEvents.flatMap((e) => ['snapshot_url', 'image_url', 'clip_url'].map((k) => e.data[k]))
        .filter((u) => typeof u === 'string' && u !== '');
    assert.ok(urls.some((u) => u.endsWith('.jpg')) && urls.some((u) => u.endsWith('.mp4')), JSON.stringify(urls));
    assert.ok(cameraEvents.some((e) => e.data.clip_url && e.data.snapshot_url === ''), 'an empty snapshot beside a clip');
    assert.ok(cameraEvents.some((e) => e.type === 'camera.motion' && !e.data.snapshot_url && !e.data.image_url), 'motion without media');
    for (const url of urls) {
        assert.ok(url.startsWith(`${daemon.base}/media/`), url);
    }
    const clip = await bytes(urls.find((u) => u.endsWith('.mp4')));
    assert.equal(clip.status, 200);
    assert.equal(clip.body.subarray(4, 8).toString(), 'ftyp');
    const still = await bytes(urls.find((u) => u.endsWith('.jpg')));
    assert.deepEqual([still.status, still.body[0]], [200, 0xff]);

    // Media names are checked: nothing outside the media folder is served.
    for (const path of ['/media/snapshots/..%2F..%2Fetc%2Fpasswd.jpg', '/media/hls/x/..%2Findex.m3u8', '/media/clips/a.jpg',
        '/media/hls/camera-front-door/secrets.txt']) {
        assert.equal((await bytes(`${daemon.base}${path}`)).status, 404, path);
    }
});

test('PTZ moves and zooms with a zoom label, and cameras that cannot serve say why', async (t) => {
    const daemon = await startDaemon(t, { env: { ...CONTROL, KESTRUNE_TEST_MEDIA: '0', KESTRUNE_TEST_RTSP: '0' } });

    const labels = [];
    for (const zoom of ['IN', 'IN', 'OUT', 'OUT', 'OUT']) {
        const res = await action(daemon, 'camera-front-door', 'camera.ptz', { zoom });
        assert.equal(res.body.success, true, res.text);
        labels.push(res.body.result.zoom_label);
    }
    assert.deepEqual(labels, ['1.5x', '2x', '1.5x', '1x', '1x'], 'zoom stays at 1x at the wide end');
    for (const direction of ['UP', 'STOP', 'LEFT', 'STOP']) {
        assert.equal((await action(daemon, 'camera-front-door', 'camera.ptz', { direction })).body.success, true);
    }
    const camera = (await request(daemon, 'GET', '/api/v1/resources')).body.resources.find((r) => r.id === 'camera-front-door');
    assert.deepEqual([camera.state.ptz_pan, camera.state.ptz_tilt, camera.state.ptz_last_command], [-10, 10, 'STOP']);
    assert.equal(camera.metadata.zoom_level_code, 'ptz_zoom');
    assert.equal(camera.state.ptz_zoom, 100);

    // The capability word "PTZ" moves too; a camera without zoom refuses to zoom.
    assert.equal((await action(daemon, 'camera-driveway', 'camera.ptz', { direction: 'DOWN' })).body.success, true);
    const noZoom = await action(daemon, 'camera-driveway', 'camera.ptz', { zoom: 'IN' });
    assert.deepEqual([noZoom.body.success, noZoom.body.error.message], [false, 'Driveway camera cannot zoom']);
    for (const params of [{ direction: 'SIDEWAYS' }, { zoom: 'MAX' }, {}]) {
        const bad = await action(daemon, 'camera-front-door', 'camera.ptz', params);
        assert.equal(bad.status, 400, JSON.stringify(params));
        assert.equal(bad.body.success, false);
    }
    assert.equal((await action(daemon, 'camera-garden', 'camera.ptz', { direction: 'UP' })).status, 400, 'no PTZ');

    // Without ffmpeg: a clear failure, not a URL that does not play.
    const stream = await action(daemon, 'camera-front-door', 'camera.stream', { type: 'hls' });
    assert.deepEqual([stream.status, stream.body.success], [200, false]);
    assert.match(stream.body.error.message, /ffmpeg/);
    const rtsp = await action(daemon, 'camera-garden', 'camera.stream', { type: 'rtsp' });
    assert.equal(rtsp.body.success, false);
    assert.match(daemon.stderr, /RTSP left out: KESTRUNE_TEST_RTSP=0/);
    assert.match((await action(daemon, 'camera-front-door', 'camera.snapshot')).body.error.message, /ffmpeg/);
    assert.equal((await bytes(`${daemon.base}/media/snapshots/evt-0006.jpg`)).status, 404);

    // An offline camera, and a Tuya camera whose Smart Life session has expired until a new
    // QR sign-in (the console then offers "Reconnect Tuya").
    const offline = await action(daemon, 'camera-garage', 'camera.stream', { type: 'rtsp' });
    assert.deepEqual([offline.body.success, offline.body.error.message], [false, 'Garage camera is offline']);
    const expired = await action(daemon, 'camera-nursery', 'camera.stream', { type: 'rtsp' });
    assert.equal(expired.body.success, false);
    assert.match(expired.body.error.message.toLowerCase(), /smart life session/);
    assert.equal((await request(daemon, 'GET', '/api/v1/tuya/auth/stream-health')).body.ok, false);
    const qr = (await request(daemon, 'POST', '/api/v1/tuya/auth/qr-code', { body: { user_code: 'abc' } })).body;
    for (let i = 0; i < 3; i += 1) {
        await request(daemon, 'GET', `/api/v1/tuya/auth/login/${qr.session_id}`);
    }
    assert.equal((await request(daemon, 'GET', '/api/v1/tuya/auth/stream-health')).body.ok, true);
    const renewed = await action(daemon, 'camera-nursery', 'camera.stream', { type: 'rtsp' });
    assert.match(renewed.body.error.message, /ffmpeg/, 'past the session check, on to the (missing) media');
});
