'use strict';

// The local-network provider's configuration and its scans. Nothing is scanned for real (a
// test daemon sends nothing beyond 127.0.0.0/8): a scan runs through a scripted list of phases
// (the default one below, or one a test sets under /__test/scripts/local-network), and the
// first scan that completes "discovers" a printer that the next synchronisation brings in.
// Callers read "success" and a text "error", so failures use that form.

const { HttpError } = require('./errors');
const { Schedule, checkSteps } = require('./schedule');
const { restoredOver } = require('./kept_state');

const PROVIDER_ID = 'prov-local-network';
const ENDINGS = ['complete', 'error', 'cancelled'];
const CIDR = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\/(\d{1,2})$/;

const DEFAULT_SCAN = [
    { phase: 'starting', message: 'Preparing the scan' },
    { phase: 'ping_sweep', after_ms: 300, devices_found: 4, message: 'Pinging the subnet' },
    { phase: 'mdns', after_ms: 800, devices_found: 7, message: 'Listening for mDNS announcements' },
    { phase: 'port_scan', after_ms: 1300, devices_found: 9, applications_found: 2, message: 'Probing open ports' },
    {
        phase: 'application_discovery', after_ms: 1800, devices_found: 9, applications_found: 4, other_findings: 1,
        message: 'Identifying applications',
    },
    {
        phase: 'complete', after_ms: 2300, devices_found: 10, applications_found: 4, other_findings: 1,
        message: 'Found 10 devices and 4 applications',
    },
];

function validCidr(text) {
    const m = typeof text === 'string' ? CIDR.exec(text.trim()) : null;
    return m !== null && m.slice(1, 5).every((n) => Number(n) <= 255) && Number(m[5]) <= 32;
}

function checkScanStep(step, i) {
    if (typeof step.phase !== 'string' || step.phase === '') {
        throw new HttpError(400, 'invalid_script', `steps[${i}].phase must be a text`);
    }
    for (const key of ['devices_found', 'applications_found', 'other_findings']) {
        if (step[key] !== undefined && !(Number.isInteger(step[key]) && step[key] >= 0)) {
            throw new HttpError(400, 'invalid_script', `steps[${i}].${key} must be a whole number`);
        }
    }
    if (step.message !== undefined && typeof step.message !== 'string') {
        throw new HttpError(400, 'invalid_script', `steps[${i}].message must be a text`);
    }
}

class LocalNetwork {
    constructor(model) {
        this.model = model;
        this.config = {
            configured: true, connected: true, subnets: ['192.168.1.0/24'], scan_interval_seconds: 300,
            continuous_scan: true, empty_findings_timeout_seconds: 120, ping_enabled: true, mdns_enabled: true,
            port_scan_enabled: true, application_discovery_enabled: true, port_scan_timeout_ms: 750, ping_concurrency: 32,
        };
        this.script = DEFAULT_SCAN;
        this.scan = null; // {schedule, ended: step or null}
        this.discovered = false;
        // Called after every change of the settings a restart keeps.
        this.changed = () => {};
    }

    keptSettings() {
        return { ...this.config, subnets: [...this.config.subnets] };
    }

    /// The settings kept by an earlier start; a disconnected scanner stays so.
    restore(saved) {
        this.config = restoredOver(this.config, saved);
        if (!this.config.connected) {
            this.setProviderState('disconnected');
        }
    }

    setScript(body) {
        this.script = body.steps === null ? DEFAULT_SCAN : checkSteps(body.steps, checkScanStep);
        return { steps: this.script };
    }

    status() {
        const provider = this.model.providers.get(PROVIDER_ID);
        return { ...this.config, provider_state: provider ? provider.state : 'unconfigured', subnets: [...this.config.subnets] };
    }

    connect(body) {
        const fail = (message) => HttpError.text(400, message, { success: false });
        if (!Array.isArray(body.subnets) || body.subnets.length === 0) {
            throw fail('subnets must be a non-empty list');
        }
        const bad = body.subnets.find((s) => !validCidr(s));
        if (bad !== undefined) {
            throw fail(`Invalid subnet: ${bad}`);
        }
        const next = { ...this.config, subnets: body.subnets.map((s) => s.trim()) };
        for (const key of ['continuous_scan', 'ping_enabled', 'mdns_enabled', 'port_scan_enabled', 'application_discovery_enabled']) {
            if (body[key] !== undefined && typeof body[key] !== 'boolean') {
                throw fail(`${key} must be a boolean`);
            }
            next[key] = body[key] !== false;
        }
        for (const key of ['scan_interval_seconds', 'empty_findings_timeout_seconds', 'port_scan_timeout_ms', 'ping_concurrency']) {
            if (body[key] !== undefined) {
                if (!Number.isInteger(body[key]) || body[key] < 1) {
                    throw fail(`${key} must be a positive whole number`);
                }
                next[key] = body[key];
            }
        }
        this.config = { ...next, configured: true, connected: true };
        this.changed();
        this.scan = { schedule: new Schedule(this.script), ended: null };
        this.setProviderState('syncing');
        return { success: true, scanning: true };
    }

    progress() {
        if (!this.scan) {
            return {
                scanning: false, phase: 'idle', devices_found: 0, applications_found: 0, other_findings: 0, message: '',
            };
        }
        const step = this.scan.ended || this.scan.schedule.next();
        if (ENDINGS.includes(step.phase) && !this.scan.ended) {
            this.scan.ended = step;
            this.finish(step);
        }
        return {
            scanning: !ENDINGS.includes(step.phase),
            phase: step.phase,
            devices_found: step.devices_found || 0,
            applications_found: step.applications_found || 0,
            other_findings: step.other_findings || 0,
            message: step.message || '',
        };
    }

    finish(step) {
        this.setProviderState(step.phase === 'complete' ? 'connected' : 'degraded');
        if (step.phase === 'complete' && !this.discovered) {
            this.discovered = true;
            this.discover();
        }
    }

    cancel() {
        if (this.scan && !this.scan.ended) {
            this.scan.ended = { phase: 'cancelled', message: 'Scan cancelled' };
            this.setProviderState(this.config.connected ? 'connected' : 'disconnected');
        }
        return { success: true };
    }

    disconnect() {
        this.cancel();
        this.config.connected = false;
        this.setProviderState('disconnected');
        this.changed();
        return { success: true };
    }

    setProviderState(state) {
        this.model.setProviderState(PROVIDER_ID, state);
    }

    /// What a completed scan finds that the seeded home did not have: a printer and its service.
    discover() {
        const now = this.model.now();
        const base = {
            provider_id: PROVIDER_ID, context_id: 'work', capabilities: [], health_summary: {},
            created_at: now, updated_at: now, health_status: 'healthy',
        };
        const printer = {
            ...base, id: 'net-host-printer', external_id: '192.168.1.42', name: 'printer', type: 'network.host',
            category: 'devices', metadata: { address: '192.168.1.42', vendor: 'Brother', provider: 'Local network' },
            state: { online: true, latency_ms: 3 },
        };
        const ipp = {
            ...base, id: 'net-printer-ipp', external_id: '192.168.1.42:631', name: 'Printer (IPP)', type: 'network.service',
            category: 'services', metadata: { address: '192.168.1.42', port: 631, protocol: 'ipp', provider: 'Local network' },
            state: { online: true, port: 631 },
        };
        for (const r of [printer, ipp]) {
            this.model.resources.set(r.id, r);
            this.model.controls.set(r.id, []);
            this.model.metrics.set(r.id, []);
        }
        this.model.relationships.push(
            { source_id: 'net-host-printer', target_id: 'net-subnet-home', relationship_type: 'member_of' },
            { source_id: 'net-printer-ipp', target_id: 'net-host-printer', relationship_type: 'runs_on' },
        );
        this.model.recordEvent('network.host_discovered', printer, { address: '192.168.1.42' });
    }
}

module.exports = { LocalNetwork, DEFAULT_SCAN };
