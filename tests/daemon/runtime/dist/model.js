'use strict';

// The daemon's in-memory state: inventory, events, alerts, rules, workflows, audit log and
// shares. Changes are recorded as events and pushed to the listeners (the event socket).

const crypto = require('node:crypto');
const { HttpError } = require('./errors');

const ALERT_SEVERITIES = ['critical', 'high', 'medium', 'low', 'informational'];
const SHARE_SCOPES = ['resource', 'provider', 'context', 'dashboard'];
const SHARE_PERMISSIONS = ['read', 'write', 'admin'];

function clone(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function newId(prefix) {
    return `${prefix}-${crypto.randomUUID()}`;
}

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

class Model {
    constructor(clock = () => Date.now()) {
        this.clock = clock;
        this.providers = new Map();
        this.resources = new Map();
        this.controls = new Map();
        this.metrics = new Map();
        this.relationships = [];
        this.events = [];
        this.eventTimes = [];
        this.alerts = new Map();
        this.rules = new Map();
        this.workflows = new Map();
        this.audit = [];
        this.shares = new Map();
        this.listeners = new Set();
        this.lastStamp = 0;
        this.cameras = null; // set by the daemon: camera.stream, camera.snapshot, camera.ptz
        this.kept = () => {}; // called with the alert's id after an alert change, without after a share change
    }

    /// Event times strictly increase, so "since" the newest seen never repeats an event.
    now() {
        const t = Math.max(this.clock(), this.lastStamp + 1);
        this.lastStamp = t;
        return new Date(t).toISOString();
    }

    onMessage(listener) {
        this.listeners.add(listener);
        return () => this.listeners.delete(listener);
    }

    publish(type, data) {
        const message = { type, data: clone(data) };
        for (const listener of this.listeners) {
            listener(message);
        }
    }

    /// Records an event and pushes it on the event socket.
    recordEvent(type, resource, data, severity = 'info') {
        const event = {
            id: newId('evt'),
            context_id: resource ? resource.context_id : 'personal',
            provider_id: resource ? resource.provider_id : '',
            resource_id: resource ? resource.id : '',
            type,
            severity,
            data: clone(data),
            timestamp: this.now(),
        };
        this.events.push(event);
        this.eventTimes.push(Date.parse(event.timestamp));
        this.publish(type, {
            ...data,
            event_id: event.id,
            resource_id: event.resource_id,
            provider_id: event.provider_id,
            context_id: event.context_id,
            timestamp: event.timestamp,
        });
        return event;
    }

    addAudit(actorId, action, entityType, entityId, details = {}) {
        this.audit.push({
            id: newId('audit'),
            created_at: this.now(),
            actor_id: actorId,
            action,
            entity_type: entityType,
            entity_id: entityId,
            details: clone(details),
        });
    }

    /// A provider's new state, stamped and pushed as "provider.state_changed".
    setProviderState(id, state) {
        const provider = this.providers.get(id);
        if (provider) {
            provider.state = state;
            provider.last_sync = this.now();
            this.publish('provider.state_changed', { provider_id: id, state });
        }
    }

    // ---- inventory ----

    listProviders() {
        return [...this.providers.values()].map(clone);
    }

    /// Not copied: the reply is written out at once (a copy of 100k resources takes seconds).
    listResources() {
        return [...this.resources.values()];
    }

    resource(id) {
        const resource = this.resources.get(id);
        if (!resource) {
            throw new HttpError(404, 'not_found', `Resource not found: ${id}`);
        }
        return resource;
    }

    /// Events are kept oldest first; `eventTimes` holds their times in milliseconds, so "since"
    /// is a binary search even with a hundred thousand events.
    listEvents(since, limit) {
        let lo = 0;
        if (since !== null) {
            let hi = this.eventTimes.length;
            while (lo < hi) {
                const mid = (lo + hi) >> 1;
                if (this.eventTimes[mid] > since) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
        }
        return this.events.slice(lo, lo + limit).map(clone);
    }

    /// Adds seeded events (any order) and keeps the list sorted by time. Equal times are
    /// moved apart by a millisecond each: a cursor at an event's time ("since", exclusive)
    /// would otherwise skip the other events of that time.
    addEvents(list) {
        const all = this.events.concat(list).map((e) => ({ e, t: Date.parse(e.timestamp) }));
        all.sort((a, b) => a.t - b.t);
        let last = -Infinity;
        for (const item of all) {
            if (item.t <= last) {
                item.t = last + 1;
                item.e.timestamp = new Date(item.t).toISOString();
            }
            last = item.t;
        }
        this.events = all.map((x) => x.e);
        this.eventTimes = all.map((x) => x.t);
        this.lastStamp = Math.max(this.lastStamp, last);
    }

    /// Leaves out the providers of the given plugins and everything that came from them:
    /// their resources (with controls and metrics), the relationships that touch those, and
    /// their events and alerts. A daemon that does not load a plugin has none of these.
    dropPlugins(pluginIds) {
        const plugins = new Set(pluginIds);
        const providers = new Set();
        for (const provider of this.providers.values()) {
            if (plugins.has(provider.plugin_id)) {
                providers.add(provider.id);
            }
        }
        if (providers.size === 0) {
            return 0;
        }
        const gone = new Set();
        for (const resource of this.resources.values()) {
            if (providers.has(resource.provider_id)) {
                gone.add(resource.id);
            }
        }
        for (const id of providers) {
            this.providers.delete(id);
        }
        for (const id of gone) {
            this.resources.delete(id);
            this.controls.delete(id);
            this.metrics.delete(id);
        }
        this.relationships = this.relationships.filter(
            (r) => !gone.has(r.source_id) && !gone.has(r.target_id));
        const kept = [];
        const keptTimes = [];
        this.events.forEach((event, i) => {
            if (!providers.has(event.provider_id) && !gone.has(event.resource_id)) {
                kept.push(event);
                keptTimes.push(this.eventTimes[i]);
            }
        });
        this.events = kept;
        this.eventTimes = keptTimes;
        for (const [id, alert] of this.alerts) {
            if (providers.has(alert.provider_id) || gone.has(alert.resource_id)) {
                this.alerts.delete(id);
            }
        }
        return providers.size;
    }

    /// Completes the seeded media paths ("/media/...") with the daemon's address.
    resolveMediaUrls(toUrl) {
        for (const event of this.events) {
            for (const [key, value] of Object.entries(event.data || {})) {
                if (typeof value === 'string' && value.startsWith('/media/')) {
                    event.data[key] = toUrl(value);
                }
            }
        }
    }

    resourceControls(id) {
        const resource = this.resource(id);
        return (this.controls.get(id) || []).map((control) => {
            const { state_key: stateKey, ...wire } = control;
            if (stateKey) {
                wire.value = resource.state[stateKey];
            }
            return clone(wire);
        });
    }

    rescan(id) {
        const resource = this.resource(id);
        resource.state.last_scanned_at = this.now();
        return (this.metrics.get(id) || []).map(clone);
    }

    /// The resources that depend on `id`, directly or through others (relationships point
    /// from the dependent resource to the one it depends on).
    impact(id) {
        this.resource(id);
        const found = [];
        const queue = [id];
        while (queue.length > 0) {
            const target = queue.shift();
            for (const rel of this.relationships) {
                if (rel.target_id === target && rel.source_id !== id && !found.includes(rel.source_id)) {
                    found.push(rel.source_id);
                    queue.push(rel.source_id);
                }
            }
        }
        return found;
    }

    // ---- actions ----

    executeAction(actorId, resourceId, action, params) {
        const resource = this.resource(resourceId);
        // The capability word "PTZ" stands for the movement action as well.
        const ptzWord = action === 'camera.ptz' && resource.capabilities.includes('PTZ');
        // A resource with writable controls takes "device.set" for them (lights list only
        // their own light actions).
        const controlSet = action === 'device.set'
            && (this.controls.get(resource.id) || []).some((c) => c.writable);
        if (!resource.capabilities.includes(action) && !ptzWord && !controlSet) {
            const message = `Action "${action}" is not supported by ${resource.name}`;
            throw new HttpError(400, 'unsupported_action', message, { success: false });
        }
        if (resource.state.online === false) {
            // The daemon reached its provider, but the device did not answer.
            return { success: false, error: { code: 'device_offline', message: `${resource.name} is offline` } };
        }
        if (action.startsWith('camera.') && this.cameras) {
            // Media work is asynchronous (an encoder may have to start) and records no event.
            return this.cameras.run(resource, action, params).then((result) => {
                this.addAudit(actorId, 'action.executed', 'resource', resourceId, { action, params });
                return result;
            });
        }
        const before = clone(resource.state);
        const result = this.applyAction(resource, action, params);
        this.addAudit(actorId, 'action.executed', 'resource', resourceId, { action, params });
        resource.updated_at = this.now();
        this.recordEvent('resource.state_changed', resource, { action, previous: before, state: resource.state });
        return { success: true, result: { ...result, resource_id: resourceId, state: clone(resource.state) } };
    }

    applyAction(resource, action, params) {
        const state = resource.state;
        switch (action) {
        case 'light.on':
        case 'switch.on':
            state.on = true;
            return {};
        case 'light.off':
        case 'switch.off':
            state.on = false;
            return {};
        case 'light.toggle':
        case 'switch.toggle':
            state.on = !state.on;
            return {};
        case 'light.set_brightness': {
            const brightness = params.brightness;
            if (typeof brightness !== 'number' || brightness < 0 || brightness > 100) {
                throw new HttpError(400, 'invalid_params', 'brightness must be a number from 0 to 100', { success: false });
            }
            state.brightness = Math.round(brightness);
            state.on = state.brightness > 0;
            return {};
        }
        case 'device.set':
            return this.setControl(resource, params);
        case 'container.start':
        case 'container.restart':
            state.status = 'running';
            delete state.exit_code;
            return { status: 'running' };
        case 'container.stop':
            state.status = 'exited';
            state.exit_code = 0;
            return { status: 'exited' };
        default:
            throw new HttpError(400, 'unsupported_action', `Action "${action}" is not supported`, { success: false });
        }
    }

    setControl(resource, params) {
        const code = params.code;
        const control = (this.controls.get(resource.id) || [])
            .find((c) => c.command_key === code || c.key === code);
        if (typeof code !== 'string' || !control) {
            throw new HttpError(400, 'invalid_params', `Unknown control code: ${code}`, { success: false });
        }
        if (!control.writable) {
            throw new HttpError(400, 'read_only', `Control "${control.key}" cannot be set`, { success: false });
        }
        const value = params.value;
        const invalid = () => new HttpError(400, 'invalid_params', `Invalid value for "${control.key}"`, { success: false });
        if (control.value_type === 'boolean' && typeof value !== 'boolean') {
            throw invalid();
        }
        if (control.value_type === 'number') {
            if (typeof value !== 'number' || !Number.isFinite(value)
                || (control.min !== undefined && value < control.min)
                || (control.max !== undefined && value > control.max)) {
                throw invalid();
            }
        }
        if (control.options && !control.options.some((o) => o.value === value)) {
            throw invalid();
        }
        if (control.state_key) {
            resource.state[control.state_key] = value;
        } else {
            control.value = value;
        }
        return { code, value };
    }

    // ---- alerts ----

    alert(id) {
        const alert = this.alerts.get(id);
        if (!alert) {
            throw new HttpError(404, 'not_found', `Alert not found: ${id}`);
        }
        return alert;
    }

    listAlerts() {
        return [...this.alerts.values()].map(clone);
    }

    changeAlert(actorId, id, action, payload, apply) {
        const alert = this.alert(id);
        apply(alert);
        const now = this.now();
        alert.updated_at = now;
        alert.history.push({ id: newId('hist'), action, actor_id: actorId, payload: clone(payload), created_at: now });
        this.addAudit(actorId, `alert.${action}`, 'alert', id, payload);
        this.kept(id);
        this.publish('alert.updated', alert);
        return clone(alert);
    }

    acknowledgeAlert(actorId, id) {
        return this.changeAlert(actorId, id, 'acknowledged', {}, (alert) => {
            alert.status = 'acknowledged';
            alert.acknowledged_at = this.now();
        });
    }

    setAlertPriority(actorId, id, priority) {
        if (!ALERT_SEVERITIES.includes(priority)) {
            throw new HttpError(400, 'invalid_priority', `priority must be one of ${ALERT_SEVERITIES.join(', ')}`);
        }
        const from = this.alert(id).severity;
        return this.changeAlert(actorId, id, 'priority_changed', { from, to: priority }, (alert) => {
            alert.severity = priority;
        });
    }

    suppressAlert(actorId, id, body) {
        let payload;
        if (body.indefinite === true) {
            payload = { indefinite: true };
        } else if (typeof body.until === 'string' && !Number.isNaN(Date.parse(body.until))) {
            payload = { until: new Date(Date.parse(body.until)).toISOString() };
        } else {
            throw new HttpError(400, 'invalid_suppression', 'Give "indefinite": true or an ISO-8601 "until"');
        }
        return this.changeAlert(actorId, id, 'suppressed', payload, (alert) => {
            alert.status = 'suppressed';
            alert.suppressed_until = payload.until || null;
        });
    }

    /// Raises a new alert (the test control uses this to stand in for a provider).
    raiseAlert(fields) {
        const now = this.now();
        const resource = fields.resource_id ? this.resources.get(fields.resource_id) : null;
        const id = typeof fields.id === 'string' && fields.id !== '' ? fields.id : newId('alert');
        const alert = {
            id,
            context_id: fields.context_id || (resource ? resource.context_id : 'personal'),
            provider_id: fields.provider_id || (resource ? resource.provider_id : ''),
            resource_id: fields.resource_id || null,
            severity: ALERT_SEVERITIES.includes(fields.severity) ? fields.severity : 'medium',
            status: 'open',
            title: typeof fields.title === 'string' ? fields.title : 'Alert',
            summary: typeof fields.summary === 'string' ? fields.summary : '',
            source_event_id: null,
            assigned_to: null,
            acknowledged_at: null,
            suppressed_until: null,
            created_at: now,
            updated_at: now,
            history: [{ id: newId('hist'), action: 'raised', actor_id: null, payload: {}, created_at: now }],
        };
        this.alerts.set(id, alert);
        this.kept(id);
        this.publish('alert.raised', alert);
        return clone(alert);
    }

    // ---- rules and workflows ----

    listRules(contextId) {
        return [...this.rules.values()]
            .filter((r) => contextId === null || r.context_id === contextId)
            .map(clone);
    }

    upsertRule(actorId, body) {
        if (typeof body.name !== 'string' || body.name.trim() === '' || !isObject(body.definition)) {
            throw new HttpError(400, 'invalid_rule', 'A rule needs a "name" and a "definition" object');
        }
        const id = typeof body.id === 'string' && body.id !== '' ? body.id : newId('rule');
        const now = this.now();
        const previous = this.rules.get(id);
        const rule = {
            id,
            name: body.name,
            context_id: typeof body.context_id === 'string' ? body.context_id : 'personal',
            enabled: body.enabled !== false,
            definition: clone(body.definition),
            created_at: previous ? previous.created_at : now,
            updated_at: now,
        };
        this.rules.set(id, rule);
        this.addAudit(actorId, previous ? 'rule.updated' : 'rule.created', 'rule', id, { name: rule.name });
        return clone(rule);
    }

    deleteRule(actorId, id) {
        if (!this.rules.delete(id)) {
            throw new HttpError(404, 'not_found', `Rule not found: ${id}`);
        }
        this.addAudit(actorId, 'rule.deleted', 'rule', id);
    }

    createMonitoringRules(actorId, resourceId, body) {
        this.resource(resourceId);
        if (!Array.isArray(body.rules) || !body.rules.every(isObject)) {
            throw new HttpError(400, 'invalid_rules', '"rules" must be a list of objects');
        }
        // Each becomes a metric-threshold monitor named "<resource> · <metric>", as the
        // monitors list reads it.
        const resource = this.resource(resourceId);
        return body.rules.map((definition, i) => this.upsertRule(actorId, {
            name: typeof definition.name === 'string' ? definition.name
                : typeof definition.metric_key === 'string' ? `${resource.name} \u00b7 ${definition.metric_key}`
                    : `Monitoring rule ${i + 1}`,
            context_id: body.context_id,
            enabled: true,
            definition: { type: 'metric_threshold', ...definition, resource_id: resourceId },
        }).id);
    }

    listWorkflows(contextId) {
        return [...this.workflows.values()]
            .filter((w) => contextId === null || w.context_id === contextId)
            .map(clone);
    }

    createWorkflow(actorId, body) {
        if (typeof body.name !== 'string' || body.name.trim() === '' || !isObject(body.definition)) {
            throw new HttpError(400, 'invalid_workflow', 'A workflow needs a "name" and a "definition" object');
        }
        const id = typeof body.id === 'string' && body.id !== '' ? body.id : newId('wf');
        const now = this.now();
        const workflow = {
            id,
            name: body.name,
            context_id: typeof body.context_id === 'string' ? body.context_id : 'personal',
            enabled: body.enabled !== false,
            definition: clone(body.definition),
            created_at: now,
            updated_at: now,
        };
        this.workflows.set(id, workflow);
        this.addAudit(actorId, 'workflow.created', 'workflow', id, { name: workflow.name });
        return clone(workflow);
    }

    runWorkflow(actorId, id) {
        const workflow = this.workflows.get(id);
        if (!workflow) {
            throw new HttpError(404, 'not_found', `Workflow not found: ${id}`);
        }
        const runId = newId('run');
        this.addAudit(actorId, 'workflow.run', 'workflow', id, { run_id: runId });
        this.recordEvent('workflow.completed', null, { workflow_id: id, run_id: runId });
        return { run_id: runId, status: 'completed' };
    }

    // ---- audit ----

    auditEntries(limit) {
        return this.audit.slice().reverse().slice(0, limit).map(clone);
    }

    purgeAudit(before) {
        const kept = this.audit.filter((e) => Date.parse(e.created_at) >= before);
        const deleted = this.audit.length - kept.length;
        this.audit = kept;
        return deleted;
    }

    // ---- shares ----

    sharesOf(userId) {
        const all = [...this.shares.values()];
        return {
            granted: all.filter((s) => s.owner_user_id === userId).map(clone),
            received: all.filter((s) => s.grantee_user_id === userId).map(clone),
        };
    }

    createShare(ownerId, body, userExists) {
        for (const key of ['grantee_user_id', 'scope', 'target_id', 'permission']) {
            if (typeof body[key] !== 'string' || body[key].trim() === '') {
                throw new HttpError(400, 'invalid_share', `"${key}" is required`);
            }
        }
        if (!SHARE_SCOPES.includes(body.scope)) {
            throw new HttpError(400, 'invalid_share', `scope must be one of ${SHARE_SCOPES.join(', ')}`);
        }
        if (!SHARE_PERMISSIONS.includes(body.permission)) {
            throw new HttpError(400, 'invalid_share', `permission must be one of ${SHARE_PERMISSIONS.join(', ')}`);
        }
        if (body.grantee_user_id === ownerId) {
            throw new HttpError(400, 'invalid_share', 'You cannot share with yourself');
        }
        if (!userExists(body.grantee_user_id)) {
            throw new HttpError(404, 'not_found', `User not found: ${body.grantee_user_id}`);
        }
        const targets = { provider: this.providers, resource: this.resources };
        if (targets[body.scope] && !targets[body.scope].has(body.target_id)) {
            throw new HttpError(404, 'not_found', `${body.scope} not found: ${body.target_id}`);
        }
        const share = {
            id: newId('share'),
            owner_user_id: ownerId,
            grantee_user_id: body.grantee_user_id,
            scope: body.scope,
            target_id: body.target_id,
            permission: body.permission,
            created_at: this.now(),
        };
        this.shares.set(share.id, share);
        this.kept();
        this.addAudit(ownerId, 'share.created', 'share', share.id, { scope: share.scope, target_id: share.target_id });
        return clone(share);
    }

    revokeShare(userId, id) {
        const share = this.shares.get(id);
        // Another user's grant reads as missing, so ids cannot be probed.
        if (!share || share.owner_user_id !== userId) {
            throw new HttpError(404, 'not_found', `Share not found: ${id}`);
        }
        this.shares.delete(id);
        this.kept();
        this.addAudit(userId, 'share.revoked', 'share', id);
    }
}

module.exports = { Model, ALERT_SEVERITIES };
