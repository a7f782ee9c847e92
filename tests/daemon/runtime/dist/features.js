'use strict';

// Feature endpoints behind the console's settings and provider screens: the container-engine
// connection, the metrics cache lifetime and the Tuya account link. Their callers read
// "success" and a text "error", so failures here use that form.

const crypto = require('node:crypto');
const { HttpError } = require('./errors');
const { Schedule, checkSteps } = require('./schedule');
const { restoredOver } = require('./kept_state');

/// A QR sign-in waits for the app, then discovers devices, then is linked: one poll each.
const DEFAULT_TUYA_LOGIN = [
    { pending: true, message: 'Waiting for confirmation in the Smart Life app' },
    { after_polls: 1, pending: true, message: 'Discovering devices' },
    { after_polls: 2, success: true },
];

/// What the stream check answers after a scripted sign-in.
const STREAM_CHECKS = ['ok', 'skipped', 'expired'];

function checkLoginStep(step, i) {
    const kinds = [step.pending === true, step.success === true, typeof step.error === 'string'].filter(Boolean);
    if (kinds.length !== 1) {
        throw new HttpError(400, 'invalid_script', `steps[${i}] must be one of "pending": true, "success": true or an "error" text`);
    }
    if (step.message !== undefined && typeof step.message !== 'string') {
        throw new HttpError(400, 'invalid_script', `steps[${i}].message must be a text`);
    }
    if (step.stream !== undefined && (step.success !== true || !STREAM_CHECKS.includes(step.stream))) {
        throw new HttpError(400, 'invalid_script', `steps[${i}].stream must be one of ${STREAM_CHECKS.join(', ')} on a success`);
    }
}

class Features {
    constructor(model) {
        this.model = model;
        this.docker = {
            configured: true, connected: true, socketPath: '/var/run/docker.sock', includeStopped: true, pollIntervalSeconds: 15,
        };
        this.metricsCacheTtlSeconds = 300;
        this.tuya = {
            configured: true, connected: true, authMode: 'qr', userCode: 'kestrune-demo',
            uid: 'az1700000000000000', baseUrl: 'https://openapi.tuyaeu.com', accessKey: null, secretKey: null,
        };
        this.qrSessions = new Map();
        this.tuyaLoginScript = DEFAULT_TUYA_LOGIN;
        // The seeded nursery camera's Smart Life session has expired until a new sign-in.
        this.tuyaStreamsRenewed = false;
        this.tuyaStreamCheckSkipped = false;
        // Called after every change of a setting a restart keeps.
        this.changed = () => {};
    }

    keptSettings() {
        return {
            docker: { ...this.docker },
            metrics_cache_ttl_seconds: this.metricsCacheTtlSeconds,
            tuya: { ...this.tuya },
            tuya_streams_renewed: this.tuyaStreamsRenewed,
        };
    }

    /// The settings kept by an earlier start; a provider left disconnected stays so.
    restore(saved) {
        if (saved === null || typeof saved !== 'object') {
            return;
        }
        this.docker = restoredOver(this.docker, saved.docker);
        this.tuya = restoredOver(this.tuya, saved.tuya);
        if (Number.isInteger(saved.metrics_cache_ttl_seconds)) {
            this.metricsCacheTtlSeconds = saved.metrics_cache_ttl_seconds;
        }
        if (typeof saved.tuya_streams_renewed === 'boolean') {
            this.tuyaStreamsRenewed = saved.tuya_streams_renewed;
        }
        if (!this.docker.connected) {
            this.setProviderState('prov-docker', 'disconnected');
        }
        if (!this.tuya.connected) {
            this.setProviderState('prov-tuya', 'disconnected');
        }
    }

    tuyaStreamsAuthorised() {
        return this.tuyaStreamsRenewed;
    }

    setProviderState(id, state) {
        this.model.setProviderState(id, state);
    }

    // ---- container engine ----

    dockerStatus() {
        const d = this.docker;
        const provider = this.model.providers.get('prov-docker');
        return {
            configured: d.configured,
            connected: d.connected,
            provider_state: provider ? provider.state : 'unconfigured',
            socket_path: d.socketPath,
            include_stopped: d.includeStopped,
            poll_interval_seconds: d.pollIntervalSeconds,
        };
    }

    dockerConnect(body) {
        const socketPath = typeof body.socket_path === 'string' ? body.socket_path.trim() : '';
        if (socketPath === '') {
            throw HttpError.text(400, 'socket_path is required', { success: false });
        }
        if (body.include_stopped !== undefined && typeof body.include_stopped !== 'boolean') {
            throw HttpError.text(400, 'include_stopped must be a boolean', { success: false });
        }
        const poll = body.poll_interval_seconds === undefined ? 15 : body.poll_interval_seconds;
        if (!Number.isInteger(poll) || poll < 5) {
            throw HttpError.text(400, 'poll_interval_seconds must be an integer of at least 5', { success: false });
        }
        this.docker = {
            configured: true, connected: true, socketPath, includeStopped: body.include_stopped !== false, pollIntervalSeconds: poll,
        };
        this.setProviderState('prov-docker', 'connected');
        this.changed();
        return { success: true, ...this.dockerStatus() };
    }

    dockerDisconnect() {
        this.docker.connected = false;
        this.setProviderState('prov-docker', 'disconnected');
        this.changed();
        return { success: true };
    }

    // ---- metrics cache ----

    metricsConfig() {
        return { metrics_cache_ttl_seconds: this.metricsCacheTtlSeconds };
    }

    saveMetricsConfig(body) {
        const seconds = body.metrics_cache_ttl_seconds;
        if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 1 || seconds > 86400) {
            throw new HttpError(400, 'invalid_config', 'metrics_cache_ttl_seconds must be a number from 1 to 86400');
        }
        this.metricsCacheTtlSeconds = Math.round(seconds);
        this.changed();
        return this.metricsConfig();
    }

    // ---- Tuya account ----

    tuyaStatus() {
        const t = this.tuya;
        const provider = this.model.providers.get('prov-tuya');
        const status = {
            connected: t.connected,
            configured: t.configured,
            provider_state: provider ? provider.state : 'unconfigured',
            secret_key_configured: t.secretKey !== null,
            access_key_configured: t.accessKey !== null,
        };
        const optional = { auth_mode: t.authMode, user_code: t.userCode, uid: t.uid, base_url: t.baseUrl };
        for (const [key, value] of Object.entries(optional)) {
            if (value !== null) {
                status[key] = value;
            }
        }
        if (t.accessKey !== null) {
            // Enough to recognise the key, never the whole of it.
            status.access_key = `${t.accessKey.slice(0, 4)}…`;
        }
        if (t.connected) {
            status.stream_auth_ok = this.tuyaStreamsRenewed;
            if (!this.tuyaStreamsRenewed) {
                status.stream_auth_message = 'The Smart Life session of Nursery camera has expired';
            }
        }
        return status;
    }

    tuyaQrCode(body) {
        const userCode = typeof body.user_code === 'string' ? body.user_code.trim() : '';
        if (userCode === '') {
            throw HttpError.text(400, 'user_code is required', { success: false });
        }
        const sessionId = crypto.randomUUID();
        const token = crypto.randomBytes(12).toString('hex');
        this.qrSessions.set(sessionId, { userCode, schedule: new Schedule(this.tuyaLoginScript) });
        return { success: true, session_id: sessionId, qr_payload: `tuyaSmart--qrLogin?token=${token}` };
    }

    /// Sets the phases of the next QR sign-ins (null restores the default).
    setTuyaLoginScript(body) {
        this.tuyaLoginScript = body.steps === null ? DEFAULT_TUYA_LOGIN : checkSteps(body.steps, checkLoginStep);
        return { steps: this.tuyaLoginScript };
    }

    /// Each poll answers the scripted phase it has reached; a success links the account and
    /// ends the session, an error ends it too.
    tuyaPollLogin(sessionId) {
        const session = this.qrSessions.get(sessionId);
        if (!session) {
            throw HttpError.text(404, 'Login session not found or expired', { success: false });
        }
        const step = session.schedule.next();
        if (step.pending) {
            return { success: false, pending: true, ...(step.message === undefined ? {} : { message: step.message }) };
        }
        this.qrSessions.delete(sessionId);
        if (typeof step.error === 'string') {
            return { success: false, error: step.error };
        }
        this.tuya = {
            configured: true, connected: true, authMode: 'qr', userCode: session.userCode,
            uid: `az${Date.now()}`, baseUrl: 'https://openapi.tuyaeu.com', accessKey: null, secretKey: null,
        };
        this.tuyaStreamsRenewed = step.stream !== 'expired';
        this.tuyaStreamCheckSkipped = step.stream === 'skipped';
        this.setProviderState('prov-tuya', 'connected');
        this.changed();
        return { success: true };
    }

    tuyaOpenApi(body) {
        const text = (key) => (typeof body[key] === 'string' ? body[key].trim() : '');
        if (text('access_key') === '' || text('secret_key') === '' || text('uid') === '') {
            throw HttpError.text(400, 'access_key, secret_key and uid are required', { success: false });
        }
        const baseUrl = text('base_url') || 'https://openapi.tuyaeu.com';
        if (!/^https:\/\/[^\s/]+/.test(baseUrl)) {
            throw HttpError.text(400, 'base_url must be an https URL', { success: false });
        }
        this.tuya = {
            configured: true, connected: true, authMode: 'openapi', userCode: null, uid: text('uid'),
            baseUrl, accessKey: text('access_key'), secretKey: text('secret_key'),
        };
        this.tuyaStreamsRenewed = true;
        this.tuyaStreamCheckSkipped = false;
        this.setProviderState('prov-tuya', 'connected');
        this.changed();
        return { success: true };
    }

    tuyaStreamHealth() {
        if (!this.tuya.connected) {
            return { success: true, ok: false, skipped: true, skip_reason: 'not_connected', message: 'Tuya is not connected' };
        }
        if (this.tuyaStreamCheckSkipped) {
            return { success: true, ok: false, skipped: true, skip_reason: 'no_camera_online', message: 'No Tuya camera is online to check' };
        }
        if (!this.tuyaStreamsRenewed) {
            return {
                success: true, ok: false, skipped: false, device_id: 'bf1e3a5c7e9b2d4f6a8c03',
                message: 'The Smart Life session of Nursery camera has expired; scan the QR code again',
            };
        }
        return {
            success: true, ok: true, skipped: false, message: 'Camera streams are authorised', device_id: 'bf6d2e8a1c4b7f9e3d5a21',
        };
    }

    tuyaDisconnect() {
        this.tuya = {
            configured: false, connected: false, authMode: null, userCode: null, uid: null, baseUrl: null, accessKey: null, secretKey: null,
        };
        this.setProviderState('prov-tuya', 'disconnected');
        this.changed();
        return { success: true };
    }
}

module.exports = { Features };
