'use strict';

// Camera actions: "camera.stream" hands out a URL the daemon serves itself (HLS from ffmpeg,
// or RTSP from GStreamer for cameras that speak it), "camera.snapshot" a JPEG URL, and
// "camera.ptz" moves and zooms (the position is kept in the camera's state) and answers with
// the zoom level as a label. Replies follow the action reply: {success, result} or
// {success: false, error}.

const { HttpError } = require('./errors');

const DIRECTIONS = ['UP', 'DOWN', 'LEFT', 'RIGHT', 'STOP', 'HOME'];
const ZOOM_STEP = 50; // hundredths: 1x, 1.5x, 2x, ...
const ZOOM_MIN = 100;
const ZOOM_MAX = 1000;
const STREAM_LIFETIME_MS = 10 * 60 * 1000;

function failure(code, message) {
    return { success: false, error: { code, message } };
}

function zoomLabel(hundredths) {
    const x = hundredths / 100;
    return `${Number.isInteger(x) ? x : x.toFixed(1)}x`;
}

class Cameras {
    /// `tuyaStreamsAuthorised()` tells whether an expired Smart Life session has been renewed.
    constructor(model, media, tuyaStreamsAuthorised = () => true) {
        this.model = model;
        this.media = media;
        this.tuyaStreamsAuthorised = tuyaStreamsAuthorised;
        this.snapshots = 0;
    }

    async run(resource, action, params) {
        switch (action) {
        case 'camera.stream':
            return this.stream(resource, params);
        case 'camera.snapshot':
            return this.snapshot(resource);
        case 'camera.ptz':
            return this.ptz(resource, params);
        default:
            throw new HttpError(400, 'unsupported_action', `Action "${action}" is not supported`, { success: false });
        }
    }

    async stream(resource, params) {
        const requested = params.type === undefined ? 'rtsp' : params.type;
        if (typeof requested !== 'string') {
            throw new HttpError(400, 'invalid_params', '"type" must be a text', { success: false });
        }
        if (resource.metadata.stream_session_expired === true && !this.tuyaStreamsAuthorised()) {
            return failure('tuya_session_expired',
                'Tuya refused the stream: the Smart Life session has expired. Scan the QR code again to reconnect.');
        }
        const expiresAt = new Date(this.model.clock() + STREAM_LIFETIME_MS).toISOString();
        // A camera that speaks RTSP answers an RTSP request with it; everything else gets the
        // HLS stream, and says so in "type".
        if (requested.toLowerCase() === 'rtsp' && resource.metadata.stream_protocol === 'rtsp') {
            const url = await this.media.ensureRtsp();
            if (url) {
                return { success: true, result: { url, type: 'rtsp', resource_id: resource.id, expires_at: expiresAt } };
            }
        }
        try {
            const url = await this.media.hlsUrl(resource.id);
            return { success: true, result: { url, type: 'hls', resource_id: resource.id, expires_at: expiresAt } };
        } catch (error) {
            return failure('stream_unavailable', error.message);
        }
    }

    async snapshot(resource) {
        if (!this.media.ffmpeg) {
            return failure('snapshot_unavailable', 'Snapshots need ffmpeg, which is not installed');
        }
        this.snapshots += 1;
        const name = `${resource.id.replace(/[^A-Za-z0-9_-]/g, '_')}-${Date.now()}-${this.snapshots}`;
        try {
            await this.media.still('snapshot', name);
        } catch (error) {
            return failure('snapshot_failed', error.message);
        }
        const url = this.media.url(this.media.snapshotPath(name));
        return { success: true, result: { url, snapshot_url: url, resource_id: resource.id, captured_at: this.model.now() } };
    }

    ptz(resource, params) {
        const state = resource.state;
        if (params.zoom !== undefined) {
            const zoom = typeof params.zoom === 'string' ? params.zoom.toUpperCase() : null;
            if (zoom !== 'IN' && zoom !== 'OUT') {
                throw new HttpError(400, 'invalid_params', 'zoom must be IN or OUT', { success: false });
            }
            if (resource.metadata.zoom_supported !== true) {
                return failure('zoom_unsupported', `${resource.name} cannot zoom`);
            }
            const current = typeof state.ptz_zoom === 'number' ? state.ptz_zoom : ZOOM_MIN;
            const next = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, current + (zoom === 'IN' ? ZOOM_STEP : -ZOOM_STEP)));
            state.ptz_zoom = next;
            state.ptz_last_command = `ZOOM_${zoom}`;
            return { success: true, result: { zoom, zoom_label: zoomLabel(next), resource_id: resource.id } };
        }
        const direction = typeof params.direction === 'string' ? params.direction.toUpperCase() : null;
        if (!DIRECTIONS.includes(direction)) {
            throw new HttpError(400, 'invalid_params', `direction must be one of ${DIRECTIONS.join(', ')}`, { success: false });
        }
        const pan = state.ptz_pan || 0;
        const tilt = state.ptz_tilt || 0;
        const moves = { LEFT: [-10, 0], RIGHT: [10, 0], UP: [0, 10], DOWN: [0, -10] };
        if (moves[direction]) {
            state.ptz_pan = Math.max(-180, Math.min(180, pan + moves[direction][0]));
            state.ptz_tilt = Math.max(-90, Math.min(90, tilt + moves[direction][1]));
        } else if (direction === 'HOME') {
            state.ptz_pan = 0;
            state.ptz_tilt = 0;
        }
        state.ptz_last_command = direction;
        return {
            success: true,
            result: { direction, pan: state.ptz_pan || 0, tilt: state.ptz_tilt || 0, resource_id: resource.id },
        };
    }
}

module.exports = { Cameras, zoomLabel };
