'use strict';

// A small, plausible home: a living room's worth of devices, a hallway camera and door
// contact, a kitchen plug that has gone offline, and a home-lab host with its containers.
// Times are relative to the daemon's start so the console's event retention keeps them.

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;

function iso(ms) {
    return new Date(ms).toISOString();
}

const PROVIDERS = [
    ['prov-home-assistant', 'Home Assistant', 'homeassistant.core', 'com.kestrune.homeassistant', 'connected'],
    ['prov-tuya', 'Tuya Smart', 'tuya.smart', 'com.veltora.tuya', 'connected'],
    ['prov-docker', 'Docker on pve-01', 'docker.engine', 'com.kestrune.docker', 'connected'],
    ['prov-proxmox', 'Proxmox VE', 'proxmox.ve', 'com.kestrune.proxmox', 'connected'],
    ['prov-local-network', 'Local network', 'local.network', 'com.kestrune.local-network', 'degraded'],
];

const LIGHT_CAPS = ['light.on', 'light.off', 'light.toggle', 'light.set_brightness'];
const SWITCH_CAPS = ['switch.on', 'switch.off', 'switch.toggle', 'device.set'];
const CONTAINER_CAPS = ['container.start', 'container.stop', 'container.restart'];

function lightControls() {
    return [
        { key: 'power', label: 'Power', value_type: 'bool', writable: true, state_key: 'on' },
        {
            key: 'brightness', label: 'Brightness', value_type: 'number', writable: true,
            unit: '%', min: 1, max: 100, step: 1, state_key: 'brightness',
        },
    ];
}

function plugControls(power) {
    return [
        {
            key: 'switch_1', label: 'Power', value_type: 'bool', writable: true,
            command_key: 'switch_1', state_key: 'on',
        },
        { key: 'child_lock', label: 'Child lock', value: false, value_type: 'bool', writable: true },
        {
            key: 'countdown_1', label: 'Switch-off timer', value: 0, value_type: 'number',
            writable: true, unit: 's', min: 0, max: 86400, step: 1,
        },
        {
            key: 'relay_status', label: 'After power loss', value: 'memory', value_type: 'enum',
            writable: true,
            options: [
                { value: 'off', label: 'Stay off' },
                { value: 'on', label: 'Turn on' },
                { value: 'memory', label: 'Restore last state' },
            ],
        },
        { key: 'cur_power', label: 'Power draw', value: power, value_type: 'number', writable: false, unit: 'W' },
    ];
}

function containerMetrics(cpu, memory) {
    return [
        { key: 'cpu_percent', label: 'CPU', unit: '%', value: cpu, value_type: 'percent' },
        { key: 'memory_mb', label: 'Memory', unit: 'MB', value: memory, value_type: 'number' },
    ];
}

function resources() {
    const living = 'Living room';
    return [
        {
            id: 'light-living-ceiling', provider_id: 'prov-home-assistant',
            external_id: 'light.living_room_ceiling', name: 'Living room ceiling', type: 'light',
            category: 'devices', capabilities: LIGHT_CAPS,
            metadata: { area: living, manufacturer: 'Signify', model: 'Hue White Ambiance' },
            state: { on: true, brightness: 80, online: true },
            health_status: 'healthy', controls: lightControls(),
        },
        {
            id: 'light-living-lamp', provider_id: 'prov-tuya', external_id: 'bf3a91c2d4e5f60718aa1b',
            name: 'Floor lamp', type: 'light', category: 'devices', capabilities: LIGHT_CAPS,
            metadata: { area: living, product: 'Smart bulb E27' },
            state: { on: false, brightness: 50, online: true },
            health_status: 'healthy', controls: lightControls(),
        },
        {
            id: 'switch-tv-plug', provider_id: 'prov-tuya', external_id: 'bf07c4e1a9d3b2f5c6e8d0',
            name: 'TV plug', type: 'switch', category: 'devices', capabilities: SWITCH_CAPS,
            metadata: { area: living, product: 'Smart plug 16A' },
            state: { on: true, power_w: 38.2, online: true },
            health_status: 'healthy', controls: plugControls(38.2),
            metrics: [{ key: 'power_w', label: 'Power', unit: 'W', value: 38.2, value_type: 'number' }],
        },
        {
            id: 'sensor-living-climate', provider_id: 'prov-home-assistant',
            external_id: 'sensor.living_room_climate', name: 'Living room climate', type: 'sensor',
            category: 'information', capabilities: [],
            metadata: { area: living, device_class: 'temperature' },
            state: { temperature: 21.4, humidity: 46, battery: 87, online: true },
            health_status: 'healthy',
            controls: [
                { key: 'temperature', label: 'Temperature', value: 21.4, value_type: 'number', writable: false, unit: '°C' },
                { key: 'humidity', label: 'Humidity', value: 46, value_type: 'number', writable: false, unit: '%' },
            ],
            metrics: [
                { key: 'temperature', label: 'Temperature', unit: '°C', value: 21.4, value_type: 'number' },
                { key: 'humidity', label: 'Humidity', unit: '%', value: 46, value_type: 'percent' },
                { key: 'battery', label: 'Battery', unit: '%', value: 87, value_type: 'percent' },
            ],
        },
        {
            id: 'sensor-living-motion', provider_id: 'prov-home-assistant',
            external_id: 'binary_sensor.living_room_motion', name: 'Living room motion',
            type: 'sensor', category: 'devices', capabilities: [],
            metadata: { area: living, device_class: 'motion' },
            state: { motion: false, battery: 64, online: true }, health_status: 'healthy',
        },
        {
            id: 'sensor-front-door', provider_id: 'prov-home-assistant',
            external_id: 'binary_sensor.front_door', name: 'Front door contact', type: 'sensor',
            category: 'devices', capabilities: [], metadata: { area: 'Hallway', device_class: 'door' },
            state: { open: false, online: true }, health_status: 'healthy',
        },
        {
            id: 'camera-front-door', provider_id: 'prov-tuya', external_id: 'bf6d2e8a1c4b7f9e3d5a21',
            name: 'Front door camera', type: 'camera', category: 'devices',
            capabilities: ['camera.stream', 'camera.ptz'],
            metadata: { area: 'Hallway', supports_ptz: true, resolution: '2560x1440' },
            state: { online: true, recording: true }, health_status: 'healthy',
        },
        {
            id: 'switch-kettle-plug', provider_id: 'prov-tuya', external_id: 'bf9e1d3c5a7b2e4f6a8c01',
            name: 'Kettle plug', type: 'switch', category: 'devices', capabilities: SWITCH_CAPS,
            metadata: { area: 'Kitchen', product: 'Smart plug 16A' },
            state: { on: false, online: false }, health_status: 'unhealthy',
            health_summary: { reason: 'Device offline', last_seen_minutes: 180 },
            controls: plugControls(0),
        },
        {
            id: 'info-weather', provider_id: 'prov-home-assistant', external_id: 'weather.home',
            name: 'Weather', type: 'weather', category: 'information', capabilities: [],
            metadata: { source: 'Met.no' }, state: { condition: 'cloudy', temperature: 9.5 },
            health_status: 'healthy',
        },
        {
            id: 'host-pve-01', provider_id: 'prov-proxmox', external_id: 'node/pve-01',
            name: 'pve-01', type: 'host', category: 'devices', capabilities: [],
            metadata: { os: 'Proxmox VE 8.2', cpu_cores: 8, memory_gb: 32 },
            state: { status: 'online', uptime_seconds: 1209600 }, health_status: 'degraded',
            health_summary: { reason: 'Disk usage above 90%', disk_percent: 91 },
            metrics: [
                { key: 'cpu_percent', label: 'CPU', unit: '%', value: 12.5, value_type: 'percent' },
                { key: 'memory_percent', label: 'Memory', unit: '%', value: 58.3, value_type: 'percent' },
                { key: 'disk_percent', label: 'Disk', unit: '%', value: 91.2, value_type: 'percent' },
            ],
        },
        {
            id: 'container-home-assistant', provider_id: 'prov-docker', external_id: '3f9c2a7d1e0b',
            name: 'homeassistant', type: 'container', category: 'services',
            capabilities: CONTAINER_CAPS,
            metadata: { image: 'ghcr.io/home-assistant/home-assistant:stable' },
            state: { status: 'running' }, health_status: 'healthy',
            metrics: containerMetrics(4.2, 612),
        },
        {
            id: 'container-mosquitto', provider_id: 'prov-docker', external_id: '8b1e4c6f2a9d',
            name: 'mosquitto', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'eclipse-mosquitto:2' }, state: { status: 'running' },
            health_status: 'healthy', metrics: containerMetrics(0.3, 9),
        },
        {
            id: 'container-jellyfin', provider_id: 'prov-docker', external_id: 'c5d7e9f1a3b2',
            name: 'jellyfin', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'jellyfin/jellyfin:10.9' },
            state: { status: 'exited', exit_code: 137 }, health_status: 'degraded',
            health_summary: { reason: 'Container exited with code 137' },
            metrics: containerMetrics(0, 0),
        },
        {
            id: 'net-router', provider_id: 'prov-local-network', external_id: '192.168.1.1:443',
            name: 'Router admin', type: 'network.service', category: 'services', capabilities: [],
            metadata: { address: '192.168.1.1', port: 443, protocol: 'https' },
            state: { online: true, latency_ms: 2 }, health_status: 'healthy',
        },
        {
            id: 'net-jellyfin-web', provider_id: 'prov-local-network',
            external_id: '192.168.1.20:8096', name: 'Jellyfin web', type: 'network.application',
            category: 'services', capabilities: [],
            metadata: { address: '192.168.1.20', port: 8096, protocol: 'http', application: 'Jellyfin' },
            state: { online: false }, health_status: 'unhealthy',
            health_summary: { reason: 'No answer on port 8096' },
        },
    ];
}

const RELATIONSHIPS = [
    ['container-home-assistant', 'host-pve-01', 'runs_on'],
    ['container-mosquitto', 'host-pve-01', 'runs_on'],
    ['container-jellyfin', 'host-pve-01', 'runs_on'],
    ['light-living-ceiling', 'container-home-assistant', 'managed_by'],
    ['sensor-living-climate', 'container-home-assistant', 'managed_by'],
    ['sensor-living-motion', 'container-home-assistant', 'managed_by'],
    ['sensor-front-door', 'container-home-assistant', 'managed_by'],
    ['net-jellyfin-web', 'container-jellyfin', 'served_by'],
];

function events(t0) {
    const at = (ms) => iso(t0 - ms);
    return [
        ['evt-0001', 'sensor-front-door', 'sensor.state_changed', 'info', { open: true }, at(6 * HOUR)],
        ['evt-0002', 'sensor-front-door', 'sensor.state_changed', 'info', { open: false }, at(6 * HOUR - 2 * MINUTE)],
        ['evt-0003', 'switch-kettle-plug', 'device.offline', 'warning', { last_seen_minutes: 0 }, at(3 * HOUR)],
        ['evt-0004', 'host-pve-01', 'metric.threshold_exceeded', 'warning',
            { metric: 'disk_percent', value: 91.2, threshold: 90 }, at(2 * HOUR)],
        ['evt-0005', 'container-jellyfin', 'container.stopped', 'error', { exit_code: 137 }, at(90 * MINUTE)],
        ['evt-0006', 'camera-front-door', 'camera.motion', 'info', { zone: 'porch' }, at(30 * MINUTE)],
        ['evt-0007', 'sensor-living-motion', 'sensor.state_changed', 'debug', { motion: true }, at(10 * MINUTE)],
    ];
}

function alerts(t0) {
    const at = (ms) => iso(t0 - ms);
    const raised = (id, ms) => ({ id: `${id}-h1`, action: 'raised', actor_id: null, payload: {}, created_at: at(ms) });
    return [
        {
            id: 'alert-kettle-offline', provider_id: 'prov-tuya', resource_id: 'switch-kettle-plug',
            severity: 'high', status: 'open', title: 'Kettle plug is offline',
            summary: 'No answer from the device for 3 hours.', source_event_id: 'evt-0003',
            created_at: at(3 * HOUR), updated_at: at(3 * HOUR),
            history: [raised('alert-kettle-offline', 3 * HOUR)],
        },
        {
            id: 'alert-pve-disk', provider_id: 'prov-proxmox', resource_id: 'host-pve-01',
            severity: 'medium', status: 'acknowledged', title: 'pve-01 disk usage above 90%',
            summary: 'local-lvm is 91.2% full.', source_event_id: 'evt-0004',
            acknowledged_at: at(100 * MINUTE), created_at: at(2 * HOUR), updated_at: at(100 * MINUTE),
            history: [
                raised('alert-pve-disk', 2 * HOUR),
                { id: 'alert-pve-disk-h2', action: 'acknowledged', actor_id: null, payload: {}, created_at: at(100 * MINUTE) },
            ],
        },
        {
            id: 'alert-jellyfin-exited', provider_id: 'prov-docker', resource_id: 'container-jellyfin',
            severity: 'low', status: 'suppressed', title: 'jellyfin exited with code 137',
            summary: 'The container was killed (out of memory?).', source_event_id: 'evt-0005',
            suppressed_until: iso(t0 + 2 * HOUR), created_at: at(90 * MINUTE), updated_at: at(80 * MINUTE),
            history: [
                raised('alert-jellyfin-exited', 90 * MINUTE),
                {
                    id: 'alert-jellyfin-exited-h2', action: 'suppressed', actor_id: null,
                    payload: { until: iso(t0 + 2 * HOUR) }, created_at: at(80 * MINUTE),
                },
            ],
        },
        {
            id: 'alert-front-door-open', provider_id: 'prov-home-assistant',
            resource_id: 'sensor-front-door', severity: 'informational', status: 'resolved',
            title: 'Front door left open', summary: 'Open for 2 minutes.',
            source_event_id: 'evt-0001', created_at: at(6 * HOUR), updated_at: at(6 * HOUR - 2 * MINUTE),
            history: [
                raised('alert-front-door-open', 6 * HOUR),
                {
                    id: 'alert-front-door-open-h2', action: 'resolved', actor_id: null, payload: {},
                    created_at: at(6 * HOUR - 2 * MINUTE),
                },
            ],
        },
    ];
}

/// Fills an empty model. `t0` is the start time in milliseconds.
function seed(model, t0) {
    const startedAt = iso(t0);
    // Later changes must be stamped after everything seeded, or a console whose cursor sits
    // at the start time would never ask for them.
    model.lastStamp = t0;
    for (const [id, name, type, pluginId, state] of PROVIDERS) {
        model.providers.set(id, {
            id, name, type, plugin_id: pluginId, state, last_sync: startedAt, created_at: iso(t0 - 30 * 24 * HOUR),
        });
    }
    for (const r of resources()) {
        const { controls = [], metrics = [], ...wire } = r;
        model.resources.set(r.id, {
            context_id: 'personal',
            health_summary: {},
            created_at: iso(t0 - 30 * 24 * HOUR),
            updated_at: startedAt,
            ...wire,
        });
        model.controls.set(r.id, controls.map((c) => ({ ...c })));
        model.metrics.set(r.id, metrics.map((m) => ({ ...m })));
    }
    model.relationships = RELATIONSHIPS.map(([source, target, type]) => ({
        source_id: source, target_id: target, relationship_type: type,
    }));
    for (const [id, resourceId, type, severity, data, timestamp] of events(t0)) {
        const resource = model.resources.get(resourceId);
        model.events.push({
            id, context_id: 'personal', provider_id: resource.provider_id, resource_id: resourceId,
            type, severity, data, timestamp,
        });
    }
    for (const alert of alerts(t0)) {
        model.alerts.set(alert.id, {
            context_id: 'personal', acknowledged_at: null, suppressed_until: null, assigned_to: null,
            ...alert,
        });
    }
}

module.exports = { seed };
