'use strict';

// The seeded home: a household (context "personal") with lights, plugs, sensors, a lock, a
// thermostat and four cameras, and a small infrastructure (context "work") with a Proxmox host,
// containers, a NAS, Kubernetes workloads and the local network down to its services, so
// every presentation rule of the pages has something to show. Times are relative to the
// daemon's start so the console's event retention keeps them.
//
// KESTRUNE_TEST_SEED_SCALE=N repeats the home N times (copy k > 0 gets ids ending in "-x<k>"),
// with its events and relationships, for pages and benchmarks at 5k to 100k resources. Ids and
// times come from the copy number only, so two starts give the same ids.

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function iso(ms) {
    return new Date(ms).toISOString();
}

// id, name, type, plugin id, state
const PROVIDERS = [
    ['prov-home-assistant', 'Home Assistant', 'homeassistant.core', 'com.kestrune.homeassistant', 'connected'],
    ['prov-tuya', 'Tuya Smart', 'tuya.smart', 'com.veltora.tuya', 'connected'],
    ['prov-docker', 'Docker on pve-01', 'docker.engine', 'com.kestrune.docker', 'connected'],
    ['prov-proxmox', 'Proxmox VE', 'proxmox.ve', 'com.kestrune.proxmox', 'connected'],
    ['prov-local-network', 'Local network', 'local.network', 'com.kestrune.local-network', 'degraded'],
    ['prov-uptime-kuma', 'Uptime Kuma', 'uptime.kuma', 'com.kestrune.uptime-kuma', 'syncing'],
    ['prov-kubernetes', 'Kubernetes (k3s)', 'kubernetes.cluster', 'com.kestrune.kubernetes', 'error'],
];

const LIGHT_CAPS = ['light.on', 'light.off', 'light.toggle', 'light.set_brightness'];
const SWITCH_CAPS = ['switch.on', 'switch.off', 'switch.toggle', 'device.set'];
const CONTAINER_CAPS = ['container.start', 'container.stop', 'container.restart', 'container.status'];

function lightControls() {
    return [
        { key: 'power', label: 'Power', value_type: 'boolean', writable: true, state_key: 'on' },
        {
            key: 'brightness', label: 'Brightness', value_type: 'number', writable: true,
            unit: '%', min: 1, max: 100, step: 1, state_key: 'brightness',
        },
    ];
}

function plugControls(power) {
    return [
        {
            key: 'switch_1', label: 'Power', value_type: 'boolean', writable: true,
            command_key: 'switch_1', state_key: 'on',
        },
        { key: 'child_lock', label: 'Child lock', value: false, value_type: 'boolean', writable: true },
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

function thermostatControls() {
    return [
        {
            key: 'target_temperature', label: 'Target temperature', value_type: 'number', writable: true,
            unit: '°C', min: 5, max: 30, step: 0.5, state_key: 'target_temperature',
        },
        {
            key: 'hvac_mode', label: 'Mode', value_type: 'enum', writable: true, state_key: 'hvac_mode',
            options: [
                { value: 'off', label: 'Off' },
                { value: 'heat', label: 'Heat' },
                { value: 'cool', label: 'Cool' },
                { value: 'auto', label: 'Auto' },
            ],
        },
        {
            key: 'fan_mode', label: 'Fan', value: 'auto', value_type: 'enum', writable: true,
            options: [{ value: 'auto', label: 'Auto' }, { value: 'low', label: 'Low' }, { value: 'high', label: 'High' }],
        },
        { key: 'eco', label: 'Eco mode', value: true, value_type: 'boolean', writable: true },
        {
            key: 'current_temperature', label: 'Current temperature', value_type: 'number', writable: false,
            unit: '°C', state_key: 'temperature',
        },
    ];
}

function metric(key, label, unit, value, valueType = 'number') {
    return { key, label, unit, value, value_type: valueType };
}

function containerMetrics(cpu, memory) {
    return [metric('cpu_percent', 'CPU', '%', cpu, 'percent'), metric('memory_mb', 'Memory', 'MB', memory)];
}

function hostMetrics(cpu, memory, disk) {
    return [
        metric('cpu_percent', 'CPU', '%', cpu, 'percent'),
        metric('memory_percent', 'Memory', '%', memory, 'percent'),
        metric('disk_percent', 'Disk', '%', disk, 'percent'),
    ];
}

const PERSONAL = 'personal';
const WORK = 'work';

/// The resources of one home, as written by the seed (controls and metrics beside them).
function resources() {
    const living = 'Living room';
    return [
        // ---- household: lights, plugs, climate, sensors ----
        {
            id: 'light-living-ceiling', provider_id: 'prov-home-assistant',
            external_id: 'light.living_room_ceiling', name: 'Living room ceiling', type: 'light',
            category: 'devices', capabilities: LIGHT_CAPS,
            metadata: { area: living, manufacturer: 'Signify', model: 'Hue White Ambiance', provider: 'Home Assistant' },
            state: { on: true, brightness: 80, online: true },
            health_status: 'healthy', controls: lightControls(),
        },
        {
            id: 'light-living-lamp', provider_id: 'prov-tuya', external_id: 'bf3a91c2d4e5f60718aa1b',
            name: 'Floor lamp', type: 'light', category: 'devices', capabilities: LIGHT_CAPS,
            metadata: { area: living, product: 'Smart bulb E27', provider: 'Tuya' },
            state: { on: false, brightness: 50, online: true },
            health_status: 'healthy', controls: lightControls(),
        },
        {
            id: 'light-kitchen-strip', provider_id: 'prov-tuya', external_id: 'bf5c02a7e9d14b3f8c6a70',
            name: 'Kitchen LED strip', type: 'light', category: 'devices', capabilities: ['switch.on', 'switch.off', 'switch.toggle'],
            metadata: { area: 'Kitchen', product: 'LED strip 5 m', provider: 'Tuya' },
            state: { on: true, online: true }, health_status: 'healthy',
        },
        {
            id: 'light-garden-path', provider_id: 'prov-home-assistant', external_id: 'light.garden_path',
            name: 'Garden path lights', type: 'light', category: 'devices', capabilities: LIGHT_CAPS,
            metadata: { area: 'Garden', provider: 'Home Assistant' },
            state: { on: false, brightness: 30, online: false }, health_status: 'unknown',
            controls: lightControls(),
        },
        {
            id: 'switch-tv-plug', provider_id: 'prov-tuya', external_id: 'bf07c4e1a9d3b2f5c6e8d0',
            name: 'TV plug', type: 'switch', category: 'devices', capabilities: SWITCH_CAPS,
            metadata: { area: living, product: 'Smart plug 16A', provider: 'Tuya' },
            state: { on: true, power_w: 38.2, online: true },
            health_status: 'healthy', controls: plugControls(38.2),
            metrics: [metric('power_w', 'Power', 'W', 38.2)],
        },
        {
            id: 'switch-kettle-plug', provider_id: 'prov-tuya', external_id: 'bf9e1d3c5a7b2e4f6a8c01',
            name: 'Kettle plug', type: 'switch', category: 'devices', capabilities: SWITCH_CAPS,
            metadata: { area: 'Kitchen', product: 'Smart plug 16A', provider: 'Tuya' },
            state: { on: false, online: false }, health_status: 'unhealthy',
            health_summary: { reason: 'Device offline', last_seen_minutes: 180 },
            controls: plugControls(0),
        },
        {
            id: 'climate-living-thermostat', provider_id: 'prov-home-assistant', external_id: 'climate.living_room',
            name: 'Living room thermostat', type: 'climate', category: 'devices', capabilities: ['device.set', 'monitoring'],
            metadata: { area: living, manufacturer: 'tado°', provider: 'Home Assistant' },
            state: { online: true, temperature: 21.4, target_temperature: 21.5, hvac_mode: 'heat', humidity: 46 },
            health_status: 'healthy', controls: thermostatControls(),
            metrics: [metric('temperature', 'Temperature', '°C', 21.4), metric('target_temperature', 'Target', '°C', 21.5)],
        },
        {
            id: 'sensor-living-climate', provider_id: 'prov-home-assistant',
            external_id: 'sensor.living_room_climate', name: 'Living room climate', type: 'sensor',
            category: 'information', capabilities: ['sensor.read', 'monitoring'],
            metadata: { area: living, device_class: 'temperature', provider: 'Home Assistant' },
            state: { temperature: 21.4, humidity: 46, battery: 87, online: true },
            health_status: 'healthy',
            controls: [
                { key: 'temperature', label: 'Temperature', value: 21.4, value_type: 'number', writable: false, unit: '°C' },
                { key: 'humidity', label: 'Humidity', value: 46, value_type: 'number', writable: false, unit: '%' },
            ],
            metrics: [
                metric('temperature', 'Temperature', '°C', 21.4),
                metric('humidity', 'Humidity', '%', 46, 'percent'),
                metric('battery', 'Battery', '%', 87, 'percent'),
            ],
        },
        {
            id: 'sensor-bedroom-temperature', provider_id: 'prov-tuya', external_id: 'bf2b6d8e0a1c3e5f7a9b11',
            name: 'Bedroom temperature', type: 'sensor', category: 'information', capabilities: ['monitoring'],
            metadata: { area: 'Bedroom', device_class: 'temperature', provider: 'Tuya' },
            state: { temperature: 18.5, battery: 12, online: true }, health_status: 'degraded',
            health_summary: { reason: 'low_battery', battery: 12 },
            metrics: [metric('temperature', 'Temperature', '°C', 18.5), metric('battery', 'Battery', '%', 12, 'percent')],
        },
        {
            id: 'sensor-living-motion', provider_id: 'prov-home-assistant',
            external_id: 'binary_sensor.living_room_motion', name: 'Living room motion',
            type: 'sensor', category: 'devices', capabilities: [],
            metadata: { area: living, device_class: 'motion', provider: 'Home Assistant' },
            state: { motion: false, battery: 64, online: true }, health_status: 'healthy',
        },
        {
            id: 'sensor-front-door', provider_id: 'prov-home-assistant',
            external_id: 'binary_sensor.front_door', name: 'Front door contact', type: 'sensor',
            category: 'devices', capabilities: [], metadata: { area: 'Hallway', device_class: 'door', provider: 'Home Assistant' },
            state: { open: false, online: true }, health_status: 'healthy',
        },
        {
            id: 'lock-front-door', provider_id: 'prov-home-assistant', external_id: 'lock.front_door',
            name: 'Front door lock', type: 'lock', category: 'devices', capabilities: ['device.set', 'device.status'],
            metadata: { area: 'Hallway', manufacturer: 'Nuki', provider: 'Home Assistant' },
            state: { online: true, locked: true, battery: 71 }, health_status: 'healthy',
            controls: [
                { key: 'locked', label: 'Locked', value_type: 'boolean', writable: true, state_key: 'locked' },
                { key: 'battery', label: 'Battery', value_type: 'number', writable: false, unit: '%', state_key: 'battery' },
            ],
        },
        {
            id: 'info-weather', provider_id: 'prov-home-assistant', external_id: 'weather.home',
            name: 'Weather', type: 'weather', category: 'information', capabilities: [],
            metadata: { source: 'Met.no', provider: 'Home Assistant' }, state: { condition: 'cloudy', temperature: 9.5 },
            health_status: 'healthy',
        },

        // ---- cameras: HLS with PTZ and zoom, RTSP without PTZ, a PTZ word, offline, expired Tuya session ----
        {
            id: 'camera-front-door', provider_id: 'prov-tuya', external_id: 'bf6d2e8a1c4b7f9e3d5a21',
            name: 'Front door camera', type: 'camera', category: 'devices',
            capabilities: ['camera.stream', 'camera.ptz', 'camera.snapshot'],
            metadata: {
                area: 'Hallway', supports_ptz: true, ptz_supported: true, zoom_supported: true,
                zoom_level_code: 'ptz_zoom', resolution: '2560x1440', provider: 'Tuya', stream_protocol: 'hls',
            },
            state: { online: true, recording: true, ptz_zoom: 100 }, health_status: 'healthy',
        },
        {
            id: 'camera-garden', provider_id: 'prov-home-assistant', external_id: 'camera.garden',
            name: 'Garden camera', type: 'camera', category: 'devices',
            capabilities: ['camera.stream', 'camera.snapshot'],
            metadata: { area: 'Garden', resolution: '1920x1080', provider: 'Home Assistant', stream_protocol: 'rtsp' },
            state: { online: true, recording: false }, health_status: 'healthy',
        },
        {
            id: 'camera-driveway', provider_id: 'prov-home-assistant', external_id: 'camera.driveway',
            name: 'Driveway camera', type: 'camera', category: 'devices',
            capabilities: ['camera.stream', 'PTZ', 'camera.snapshot'],
            metadata: { area: 'Garden', provider: 'Home Assistant', stream_protocol: 'hls' },
            state: { online: true, recording: true }, health_status: 'healthy',
        },
        {
            id: 'camera-garage', provider_id: 'prov-tuya', external_id: 'bf8a4c2e6d0b1f3a5c7e92',
            name: 'Garage camera', type: 'camera', category: 'devices', capabilities: ['camera.stream', 'camera.snapshot'],
            metadata: { area: 'Garage', provider: 'Tuya', stream_protocol: 'hls' },
            state: { online: false }, health_status: 'unhealthy',
            health_summary: { reason: 'offline' },
        },
        {
            id: 'camera-nursery', provider_id: 'prov-tuya', external_id: 'bf1e3a5c7e9b2d4f6a8c03',
            name: 'Nursery camera', type: 'camera', category: 'devices',
            capabilities: ['camera.stream', 'camera.ptz', 'camera.snapshot'],
            metadata: { area: 'Bedroom', provider: 'Tuya', stream_protocol: 'hls', stream_session_expired: true },
            state: { online: true }, health_status: 'healthy',
        },

        // ---- infrastructure: Proxmox, containers, Kubernetes, Uptime Kuma ----
        {
            id: 'host-pve-01', provider_id: 'prov-proxmox', external_id: 'node/pve-01', context_id: WORK,
            name: 'pve-01', type: 'host', category: 'devices', capabilities: ['monitoring'],
            metadata: { os: 'Proxmox VE 8.2', cpu_cores: 8, memory_gb: 32, provider: 'Proxmox VE' },
            state: { status: 'online', uptime_seconds: 1209600, cpu_percent: 12.5, memory_percent: 58.3, disk_percent: 91.2 },
            health_status: 'degraded',
            health_summary: { reason: 'Disk usage above 90%', disk_percent: 91 },
            metrics: hostMetrics(12.5, 58.3, 91.2),
        },
        {
            id: 'vm-homeassistant', provider_id: 'prov-proxmox', external_id: 'qemu/101', context_id: WORK,
            name: 'homeassistant-vm', type: 'vm', category: 'devices', capabilities: ['monitoring'],
            metadata: { vmid: 101, os: 'Home Assistant OS 12', provider: 'Proxmox VE' },
            state: { status: 'running', online: true, cpu_percent: 6.1, memory_percent: 41 },
            health_status: 'healthy', metrics: hostMetrics(6.1, 41, 35),
        },
        {
            id: 'container-home-assistant', provider_id: 'prov-docker', external_id: '3f9c2a7d1e0b', context_id: WORK,
            name: 'homeassistant', type: 'container', category: 'services',
            capabilities: CONTAINER_CAPS,
            metadata: { image: 'ghcr.io/home-assistant/home-assistant:stable', provider: 'Docker' },
            state: { status: 'running', running: true, health: 'healthy', detail: 'Up 3 days (healthy)', cpu_percent: 4.2 },
            health_status: 'healthy', metrics: containerMetrics(4.2, 612),
        },
        {
            id: 'container-mosquitto', provider_id: 'prov-docker', external_id: '8b1e4c6f2a9d', context_id: WORK,
            name: 'mosquitto', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'eclipse-mosquitto:2', provider: 'Docker' }, state: { status: 'running', running: true },
            health_status: 'healthy', metrics: containerMetrics(0.3, 9),
        },
        {
            id: 'container-jellyfin', provider_id: 'prov-docker', external_id: 'c5d7e9f1a3b2', context_id: WORK,
            name: 'jellyfin', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'jellyfin/jellyfin:10.9', provider: 'Docker' },
            state: { status: 'exited', exit_code: 137 }, health_status: 'degraded',
            health_summary: { reason: 'container_stopped' },
            metrics: containerMetrics(0, 0),
        },
        {
            id: 'container-grafana', provider_id: 'prov-docker', external_id: 'd1f3a5c7e9b0', context_id: WORK,
            name: 'grafana', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'grafana/grafana:11.1.0', provider: 'Docker' },
            state: { status: 'running', running: true, health: 'unhealthy', detail: 'Up 5 hours (unhealthy)' },
            health_status: 'healthy', metrics: containerMetrics(2.8, 180),
        },
        {
            id: 'container-backup', provider_id: 'prov-docker', external_id: 'e2a4c6e8f0b1', context_id: WORK,
            name: 'restic-backup', type: 'container', category: 'services', capabilities: CONTAINER_CAPS,
            metadata: { image: 'restic/restic:0.17', provider: 'Docker' },
            state: { status: 'Exited', exit_code: 0 }, health_status: 'healthy', metrics: containerMetrics(0, 0),
        },
        {
            id: 'k8s-deploy-web', provider_id: 'prov-kubernetes', external_id: 'default/deployment/web', context_id: WORK,
            name: 'web (deployment)', type: 'kubernetes.deployment', category: 'services', capabilities: [],
            metadata: { namespace: 'default', replicas: 3, provider: 'Kubernetes' },
            state: { ready_replicas: 2, replicas: 3 }, health_status: 'degraded',
            health_summary: { reason: 'replicas_unavailable', ready: 2, desired: 3 },
        },
        {
            id: 'k8s-pod-web-1', provider_id: 'prov-kubernetes', external_id: 'default/pod/web-7c9d-1', context_id: WORK,
            name: 'web-7c9d-1', type: 'kubernetes.pod', category: 'services', capabilities: [],
            metadata: { namespace: 'default', node: 'k3s-01', provider: 'Kubernetes' },
            state: { phase: 'Running', restarts: 0 }, health_status: 'healthy',
        },
        {
            id: 'k8s-pod-web-2', provider_id: 'prov-kubernetes', external_id: 'default/pod/web-7c9d-2', context_id: WORK,
            name: 'web-7c9d-2', type: 'kubernetes.pod', category: 'services', capabilities: [],
            metadata: { namespace: 'default', node: 'k3s-01', provider: 'Kubernetes' },
            state: { phase: 'CrashLoopBackOff', restarts: 14 }, health_status: 'unhealthy',
            health_summary: { reason: 'crash_loop', restarts: 14 },
        },
        {
            id: 'kuma-website', provider_id: 'prov-uptime-kuma', external_id: 'monitor/1', context_id: WORK,
            name: 'Family website', type: 'network.service', category: 'services', capabilities: ['monitoring'],
            metadata: { url: 'https://example.org', port: 443, provider: 'Uptime Kuma' },
            state: { online: true, latency_ms: 84, uptime_percent: 99.98 }, health_status: 'healthy',
            metrics: [metric('latency_ms', 'Latency', 'ms', 84), metric('uptime_percent', 'Uptime', '%', 99.98, 'percent')],
        },

        // ---- local network: subnet, gateway, switch, hosts and the services on them ----
        {
            id: 'net-subnet-home', provider_id: 'prov-local-network', external_id: '192.168.1.0/24', context_id: WORK,
            name: '192.168.1.0/24', type: 'network.subnet', category: 'services', capabilities: [],
            metadata: { cidr: '192.168.1.0/24', provider: 'Local network' }, state: { hosts: 23 },
            health_status: 'healthy',
        },
        {
            id: 'net-gateway', provider_id: 'prov-local-network', external_id: '192.168.1.1', context_id: WORK,
            name: 'Gateway', type: 'network.gateway', category: 'devices', capabilities: [],
            metadata: { address: '192.168.1.1', vendor: 'AVM', provider: 'Local network' },
            state: { online: true, latency_ms: 1 }, health_status: 'healthy',
        },
        {
            id: 'net-switch-core', provider_id: 'prov-local-network', external_id: '192.168.1.2', context_id: WORK,
            name: 'Core switch', type: 'network.switch', category: 'devices', capabilities: [],
            metadata: { address: '192.168.1.2', vendor: 'TP-Link', provider: 'Local network' },
            state: { online: true }, health_status: 'healthy',
        },
        {
            id: 'net-host-nas', provider_id: 'prov-local-network', external_id: '192.168.1.10', context_id: WORK,
            name: 'nas', type: 'network.host', category: 'devices', capabilities: ['monitoring'],
            metadata: { address: '192.168.1.10', mac: '00:11:32:aa:bb:cc', provider: 'Local network' },
            state: { online: true, latency_ms: 1 }, health_status: 'healthy',
            // A scan reports its reachability, so the scan page ticks the offline monitor.
            metrics: [metric('online', 'Online', null, 1), metric('latency_ms', 'Latency', 'ms', 1)],
        },
        {
            id: 'net-host-pve', provider_id: 'prov-local-network', external_id: '192.168.1.20', context_id: WORK,
            name: 'pve-01.lan', type: 'network.host', category: 'devices', capabilities: [],
            metadata: { address: '192.168.1.20', provider: 'Local network' },
            state: { online: true, latency_ms: 1 }, health_status: 'healthy',
        },
        {
            id: 'net-router', provider_id: 'prov-local-network', external_id: '192.168.1.1:443', context_id: WORK,
            name: 'Router admin', type: 'network.service', category: 'services', capabilities: [],
            metadata: { address: '192.168.1.1', port: 443, protocol: 'https', provider: 'Local network' },
            state: { online: true, latency_ms: 2 }, health_status: 'healthy',
        },
        {
            id: 'net-nas-smb', provider_id: 'prov-local-network', external_id: '192.168.1.10:445', context_id: WORK,
            name: 'NAS file shares', type: 'network.service', category: 'services', capabilities: [],
            metadata: { address: '192.168.1.10', port: 445, protocol: 'smb', provider: 'Local network' },
            state: { online: true, port: 445 }, health_status: 'healthy',
        },
        {
            id: 'net-nas-web', provider_id: 'prov-local-network', external_id: '192.168.1.10:5001', context_id: WORK,
            name: 'NAS web', type: 'network.application', category: 'services', capabilities: [],
            metadata: { address: '192.168.1.10', port: 5001, protocol: 'https', application: 'DSM', provider: 'Local network' },
            state: { online: true }, health_status: 'healthy',
        },
        {
            id: 'net-pihole-dns', provider_id: 'prov-local-network', external_id: '192.168.1.20:53', context_id: WORK,
            name: 'Pi-hole DNS', type: 'network.service', category: 'services', capabilities: [],
            metadata: { address: '192.168.1.20', port: 53, protocol: 'dns', provider: 'Local network' },
            state: { online: true }, health_status: 'healthy',
        },
        {
            id: 'net-jellyfin-web', provider_id: 'prov-local-network',
            external_id: '192.168.1.20:8096', name: 'Jellyfin web', type: 'network.application', context_id: WORK,
            category: 'services', capabilities: [],
            metadata: { address: '192.168.1.20', port: 8096, protocol: 'http', application: 'Jellyfin', provider: 'Local network' },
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
    ['container-grafana', 'host-pve-01', 'runs_on'],
    ['container-backup', 'host-pve-01', 'runs_on'],
    ['vm-homeassistant', 'host-pve-01', 'runs_on'],
    ['climate-living-thermostat', 'container-home-assistant', 'managed_by'],
    ['lock-front-door', 'container-home-assistant', 'managed_by'],
    ['camera-garden', 'container-home-assistant', 'managed_by'],
    ['camera-driveway', 'container-home-assistant', 'managed_by'],
    ['k8s-pod-web-1', 'k8s-deploy-web', 'member_of'],
    ['k8s-pod-web-2', 'k8s-deploy-web', 'member_of'],
    ['net-gateway', 'net-subnet-home', 'member_of'],
    ['net-switch-core', 'net-gateway', 'routed_via'],
    ['net-host-nas', 'net-subnet-home', 'member_of'],
    ['net-host-pve', 'net-subnet-home', 'member_of'],
    ['net-host-nas', 'net-switch-core', 'connected_to'],
    ['net-host-pve', 'net-switch-core', 'connected_to'],
    ['net-gateway', 'net-host-pve', 'routes_to'],
    ['net-router', 'net-gateway', 'runs_on'],
    ['net-nas-smb', 'net-host-nas', 'runs_on'],
    ['net-nas-web', 'net-host-nas', 'runs_on'],
    ['net-pihole-dns', 'net-host-pve', 'runs_on'],
    ['net-jellyfin-web', 'net-host-pve', 'runs_on'],
    ['host-pve-01', 'net-host-pve', 'same_as'],
    ['container-backup', 'net-nas-smb', 'depends_on'],
];

// Media paths are completed with the daemon's address once it listens (Model.resolveMediaUrls).
const snap = (name) => `/media/snapshots/${name}.jpg`;
const clip = (name) => `/media/clips/${name}.mp4`;

/// [id, resource id, type, severity, data, age in ms]: every severity, over the last week.
function events() {
    return [
        ['evt-0001', 'sensor-front-door', 'sensor.state_changed', 'info', { open: true }, 6 * HOUR],
        ['evt-0002', 'sensor-front-door', 'sensor.state_changed', 'info', { open: false }, 6 * HOUR - 2 * MINUTE],
        ['evt-0003', 'switch-kettle-plug', 'device.offline', 'warning', { last_seen_minutes: 0 }, 3 * HOUR],
        ['evt-0004', 'host-pve-01', 'metric.threshold_exceeded', 'warning',
            { metric: 'disk_percent', value: 91.2, threshold: 90 }, 2 * HOUR],
        ['evt-0005', 'container-jellyfin', 'container.stopped', 'error', { exit_code: 137 }, 90 * MINUTE],
        ['evt-0006', 'camera-front-door', 'camera.motion', 'info',
            { zone: 'porch', snapshot_url: snap('evt-0006') }, 30 * MINUTE],
        ['evt-0007', 'sensor-living-motion', 'sensor.state_changed', 'debug', { motion: true }, 10 * MINUTE],
        ['evt-0008', 'camera-front-door', 'camera.motion', 'info', { zone: 'driveway' }, 5 * HOUR],
        ['evt-0009', 'camera-front-door', 'camera.recording', 'info',
            { clip_url: clip('evt-0009'), duration_seconds: 3, snapshot_url: '' }, 4 * HOUR],
        ['evt-0010', 'camera-front-door', 'camera.motion', 'info',
            { zone: 'porch', image_url: snap('evt-0010'), person: true }, 26 * HOUR],
        ['evt-0011', 'camera-garden', 'camera.motion', 'info', { zone: 'lawn', snapshot_url: snap('evt-0011') }, 50 * MINUTE],
        ['evt-0012', 'camera-garden', 'camera.clip', 'info', { clip_url: clip('evt-0012') }, 49 * MINUTE],
        ['evt-0013', 'camera-garage', 'device.offline', 'error', { reason: 'offline' }, 2 * DAY],
        ['evt-0014', 'camera-driveway', 'camera.motion', 'info', { snapshot_url: snap('evt-0014') }, 3 * DAY],
        ['evt-0015', 'host-pve-01', 'metric.threshold_exceeded', 'critical',
            { metric: 'cpu_percent', value: 97.2, threshold: 90 }, 4 * DAY],
        ['evt-0016', 'k8s-pod-web-2', 'kubernetes.pod_restarted', 'error', { restarts: 14 }, 20 * MINUTE],
        ['evt-0017', 'container-grafana', 'container.health_changed', 'warning', { health: 'unhealthy' }, 5 * HOUR],
        ['evt-0018', 'light-living-ceiling', 'state.changed', 'debug', { on: true, brightness: 80 }, 7 * HOUR],
        ['evt-0019', 'climate-living-thermostat', 'state.changed', 'info', { target_temperature: 21.5 }, 1 * DAY],
        ['evt-0020', 'lock-front-door', 'lock.unlocked', 'info', { by: 'keypad' }, 6 * HOUR + 1 * MINUTE],
        ['evt-0021', 'net-jellyfin-web', 'service.down', 'error', { port: 8096 }, 85 * MINUTE],
        ['evt-0022', 'sensor-bedroom-temperature', 'battery.low', 'warning', { battery: 12 }, 2 * DAY + 3 * HOUR],
        ['evt-0023', 'container-backup', 'container.stopped', 'info', { exit_code: 0 }, 6 * DAY],
        ['evt-0024', 'kuma-website', 'service.up', 'debug', { latency_ms: 84 }, 5 * DAY],
        ['evt-0025', 'net-host-nas', 'network.host_discovered', 'info', { address: '192.168.1.10' }, 6 * DAY + 5 * HOUR],
        ['evt-0026', 'host-pve-01', 'host.rebooted', 'critical', { uptime_seconds: 0 }, 6 * DAY + 6 * HOUR],
        ['evt-0027', 'camera-nursery', 'camera.stream_failed', 'warning', { reason: 'Smart Life session expired' }, 40 * MINUTE],
        ['evt-0028', 'camera-front-door', 'camera.snapshot', 'info',
            { snapshot_url: snap('evt-0028'), url: snap('evt-0028'), source: 'schedule' }, 2 * HOUR],
    ];
}

/// Alerts of every severity and status, some with the JSON summaries the wording reads.
function alerts(t0) {
    const at = (ms) => iso(t0 - ms);
    const raised = (id, ms) => ({ id: `${id}-h1`, action: 'raised', actor_id: null, payload: {}, created_at: at(ms) });
    const step = (id, n, action, ms, payload = {}) => ({
        id: `${id}-h${n}`, action, actor_id: null, payload, created_at: at(ms),
    });
    return [
        {
            id: 'alert-kettle-offline', provider_id: 'prov-tuya', resource_id: 'switch-kettle-plug',
            severity: 'high', status: 'open', title: 'Kettle plug is offline',
            summary: 'No answer from the device for 3 hours.', source_event_id: 'evt-0003',
            created_at: at(3 * HOUR), updated_at: at(3 * HOUR),
            history: [raised('alert-kettle-offline', 3 * HOUR)],
        },
        {
            id: 'alert-pve-disk', provider_id: 'prov-proxmox', resource_id: 'host-pve-01', context_id: WORK,
            severity: 'medium', status: 'acknowledged', title: 'pve-01 disk usage above 90%',
            summary: 'local-lvm is 91.2% full.', source_event_id: 'evt-0004',
            acknowledged_at: at(100 * MINUTE), created_at: at(2 * HOUR), updated_at: at(100 * MINUTE),
            history: [raised('alert-pve-disk', 2 * HOUR), step('alert-pve-disk', 2, 'acknowledged', 100 * MINUTE)],
        },
        {
            id: 'alert-jellyfin-exited', provider_id: 'prov-docker', resource_id: 'container-jellyfin', context_id: WORK,
            severity: 'low', status: 'suppressed', title: 'jellyfin exited with code 137',
            summary: JSON.stringify({ type: 'resource.health', reason: 'container_stopped', state: { status: 'exited', exit_code: 137 } }),
            source_event_id: 'evt-0005',
            suppressed_until: iso(t0 + 2 * HOUR), created_at: at(90 * MINUTE), updated_at: at(80 * MINUTE),
            history: [
                raised('alert-jellyfin-exited', 90 * MINUTE),
                step('alert-jellyfin-exited', 2, 'suppressed', 80 * MINUTE, { until: iso(t0 + 2 * HOUR) }),
            ],
        },
        {
            id: 'alert-front-door-open', provider_id: 'prov-home-assistant',
            resource_id: 'sensor-front-door', severity: 'informational', status: 'resolved',
            title: 'Front door left open', summary: 'Open for 2 minutes.',
            source_event_id: 'evt-0001', created_at: at(6 * HOUR), updated_at: at(6 * HOUR - 2 * MINUTE),
            history: [raised('alert-front-door-open', 6 * HOUR), step('alert-front-door-open', 2, 'resolved', 6 * HOUR - 2 * MINUTE)],
        },
        {
            id: 'alert-pve-cpu', provider_id: 'prov-proxmox', resource_id: 'host-pve-01', context_id: WORK,
            severity: 'critical', status: 'open', title: 'cpu_percent threshold exceeded on pve-01',
            summary: JSON.stringify({
                metric_key: 'cpu_percent', comparison: 'gt', severity: 'critical', threshold: 90, current_value: 97.24,
            }),
            source_event_id: 'evt-0015', created_at: at(4 * DAY), updated_at: at(2 * DAY),
            history: [
                raised('alert-pve-cpu', 4 * DAY),
                step('alert-pve-cpu', 2, 'priority_changed', 2 * DAY, { from: 'high', to: 'critical' }),
            ],
        },
        {
            id: 'alert-garage-camera-offline', provider_id: 'prov-tuya', resource_id: 'camera-garage',
            severity: 'critical', status: 'open', title: 'online threshold exceeded on Garage camera',
            summary: JSON.stringify({ metric_key: 'online', comparison: 'lt', threshold: 1, current_value: 0, severity: 'critical' }),
            source_event_id: 'evt-0013', created_at: at(2 * DAY), updated_at: at(2 * DAY),
            history: [raised('alert-garage-camera-offline', 2 * DAY)],
        },
        {
            id: 'alert-web-pod-crash', provider_id: 'prov-kubernetes', resource_id: 'k8s-pod-web-2', context_id: WORK,
            severity: 'high', status: 'acknowledged', title: 'web-7c9d-2 is restarting',
            summary: JSON.stringify({ reason: 'crash_loop', state: { phase: 'CrashLoopBackOff', restarts: 14 } }),
            source_event_id: 'evt-0016', acknowledged_at: at(10 * MINUTE), created_at: at(20 * MINUTE), updated_at: at(10 * MINUTE),
            history: [raised('alert-web-pod-crash', 20 * MINUTE), step('alert-web-pod-crash', 2, 'acknowledged', 10 * MINUTE)],
        },
        {
            id: 'alert-bedroom-battery', provider_id: 'prov-tuya', resource_id: 'sensor-bedroom-temperature',
            severity: 'medium', status: 'open', title: 'Bedroom temperature battery low',
            summary: JSON.stringify({ message: 'Battery at 12%. Replace the CR2032 cell soon.' }),
            source_event_id: 'evt-0022', created_at: at(2 * DAY + 3 * HOUR), updated_at: at(2 * DAY + 3 * HOUR),
            history: [raised('alert-bedroom-battery', 2 * DAY + 3 * HOUR)],
        },
        {
            id: 'alert-grafana-unhealthy', provider_id: 'prov-docker', resource_id: 'container-grafana', context_id: WORK,
            severity: 'low', status: 'open', title: 'grafana failed its health check',
            summary: JSON.stringify({ type: 'resource.health', reason: 'container_unhealthy' }),
            source_event_id: 'evt-0017', created_at: at(5 * HOUR), updated_at: at(5 * HOUR),
            history: [raised('alert-grafana-unhealthy', 5 * HOUR)],
        },
        {
            id: 'alert-kuma-cert', provider_id: 'prov-uptime-kuma', resource_id: 'kuma-website', context_id: WORK,
            severity: 'informational', status: 'open', title: 'Certificate expires in 21 days',
            summary: JSON.stringify({ days_left: 21, issuer: "Let's Encrypt", auto_renew: true }),
            source_event_id: null, created_at: at(1 * DAY), updated_at: at(1 * DAY),
            history: [raised('alert-kuma-cert', 1 * DAY)],
        },
        {
            id: 'alert-nursery-stream', provider_id: 'prov-tuya', resource_id: 'camera-nursery',
            severity: 'high', status: 'suppressed', title: 'Nursery camera stream refused',
            summary: 'The Smart Life session has expired.', source_event_id: 'evt-0027',
            suppressed_until: null, created_at: at(40 * MINUTE), updated_at: at(35 * MINUTE),
            history: [
                raised('alert-nursery-stream', 40 * MINUTE),
                step('alert-nursery-stream', 2, 'suppressed', 35 * MINUTE, { indefinite: true }),
            ],
        },
        {
            id: 'alert-jellyfin-web-down', provider_id: 'prov-local-network', resource_id: 'net-jellyfin-web', context_id: WORK,
            severity: 'critical', status: 'resolved', title: 'Jellyfin web: Latency Ms is too high',
            summary: JSON.stringify({ metric_key: 'latency_ms', comparison: 'gte', threshold: 500, current_value: 1450 }),
            source_event_id: 'evt-0021', created_at: at(85 * MINUTE), updated_at: at(60 * MINUTE),
            history: [raised('alert-jellyfin-web-down', 85 * MINUTE), step('alert-jellyfin-web-down', 2, 'resolved', 60 * MINUTE)],
        },
    ];
}

/// Automation rules (event and cron triggers) and metric-threshold monitors.
function rules(t0) {
    const at = iso(t0 - 3 * DAY);
    const monitor = (id, name, resourceId, metricKey, comparison, warning, critical, enabled = true, context = WORK) => ({
        id, name, context_id: context, enabled,
        definition: {
            type: 'metric_threshold', resource_id: resourceId, metric_key: metricKey, comparison,
            ...(warning === null ? {} : { warning_threshold: warning }),
            ...(critical === null ? {} : { critical_threshold: critical }),
        },
        created_at: at, updated_at: at,
    });
    const automation = (id, name, trigger, conditions, actions, enabled = true) => ({
        id, name, context_id: PERSONAL, enabled,
        definition: { trigger, conditions, actions, cooldown_seconds: 60 },
        created_at: at, updated_at: at,
    });
    return [
        automation('rule-critical-alert-lights', 'Flash the hallway on critical alerts',
            { type: 'event', event_type: 'alert.raised' }, [{ field: 'severity', op: 'eq', value: 'critical' }],
            [{ resource_id: 'light-living-ceiling', action: 'light.on' }]),
        automation('rule-porch-motion', 'When camera.motion on camera',
            { type: 'event', event_type: 'camera.motion' }, [{ field: 'resource_id', op: 'eq', value: 'camera-front-door' }],
            [{ resource_id: 'light-garden-path', action: 'light.on' }]),
        automation('rule-nightly-tv-off', 'TV plug off at night', { type: 'schedule', cron: '0 1 * * *' }, [],
            [{ resource_id: 'switch-tv-plug', action: 'switch.off' }], false),
        monitor('rule-monitor-pve-cpu', 'pve-01 CPU', 'host-pve-01', 'cpu_percent', 'gt', 80, 90),
        monitor('rule-monitor-pve-disk', 'pve-01 disk', 'host-pve-01', 'disk_percent', 'gte', 85, 95),
        monitor('rule-monitor-living-temp', null, 'sensor-living-climate', 'temperature', 'lt', 18, 15, true, PERSONAL),
        monitor('rule-monitor-kettle-online', 'Kettle plug offline', 'switch-kettle-plug', 'online', 'lt', null, 1, true, PERSONAL),
        monitor('rule-monitor-bedroom-battery', 'Bedroom sensor battery', 'sensor-bedroom-temperature', 'battery', 'lte',
            '20', '10', true, PERSONAL),
        monitor('rule-monitor-ha-memory', 'homeassistant memory', 'container-home-assistant', 'memory_mb', 'gte', 1024, 2048, false),
        monitor('rule-monitor-kuma-latency', 'Website latency', 'kuma-website', 'latency_ms', 'gte', 300, null),
    ].map((r) => {
        if (r.name === null) {
            delete r.name;
        }
        return r;
    });
}

function workflows(t0) {
    const at = iso(t0 - 5 * DAY);
    return [
        {
            id: 'wf-good-night', name: 'Good night', context_id: PERSONAL, enabled: true,
            definition: {
                trigger: { type: 'manual' },
                steps: [
                    { action: 'light.off', resource_id: 'light-living-ceiling' },
                    { type: 'delay', delay_seconds: 5 },
                    { action: 'switch.off', resource_id: 'switch-tv-plug', delay_seconds: 0 },
                    {
                        type: 'branch', when: { field: 'severity', op: 'eq', value: 'critical' },
                        then: [{ action: 'light.on', resource_id: 'light-garden-path' }], else: [],
                    },
                ],
            },
            created_at: at, updated_at: at,
        },
        {
            id: 'wf-restart-media', name: 'Restart the media stack', context_id: WORK, enabled: true,
            definition: {
                trigger: { type: 'event', event_type: 'container.stopped' },
                steps: [
                    { action: 'container.restart', resource_id: 'container-jellyfin' },
                    { type: 'delay', delay_seconds: 30 },
                    { action: 'container.status', resource_id: 'container-jellyfin' },
                ],
            },
            created_at: at, updated_at: at,
        },
        {
            id: 'wf-holiday', name: 'Holiday mode', context_id: PERSONAL, enabled: false,
            definition: { trigger: { type: 'manual' }, steps: [{ type: 'delay', delay_seconds: 1 }] },
            created_at: at, updated_at: at,
        },
    ];
}

function auditEntries(t0) {
    const entry = (n, ms, actor, action, type, target, details) => ({
        id: `audit-seed-${String(n).padStart(3, '0')}`, created_at: iso(t0 - ms), actor_id: actor, action,
        entity_type: type, entity_id: target, details,
    });
    return [
        entry(1, 6 * DAY, 'user-sam', 'rule.created', 'rule', 'rule-critical-alert-lights', { name: 'Flash the hallway on critical alerts' }),
        entry(2, 5 * DAY, 'user-sam', 'workflow.created', 'workflow', 'wf-good-night', { name: 'Good night' }),
        entry(3, 3 * DAY, 'bootstrap', 'action.executed', 'resource', 'switch-tv-plug', { action: 'switch.off', params: {} }),
        entry(4, 2 * DAY, 'user-robin', 'share.created', 'share', 'share-seed-robin-lamp', { scope: 'resource', target_id: 'light-living-lamp' }),
        entry(5, 100 * MINUTE, 'user-sam', 'alert.acknowledged', 'alert', 'alert-pve-disk', {}),
        entry(6, 80 * MINUTE, 'user-sam', 'alert.suppressed', 'alert', 'alert-jellyfin-exited', { until: iso(t0 + 2 * HOUR) }),
        entry(7, 10 * MINUTE, 'user-robin', 'alert.acknowledged', 'alert', 'alert-web-pod-crash', {}),
    ];
}

/// Household members besides whoever signs in on the console, and what they share.
const HOUSEHOLD = [
    { id: 'user-sam', username: 'sam', display_name: 'Sam Rivera' },
    { id: 'user-robin', username: 'robin', display_name: 'Robin Okafor' },
];

function shares(t0) {
    return [{
        id: 'share-seed-robin-lamp', owner_user_id: 'user-robin', grantee_user_id: 'user-sam', scope: 'resource',
        target_id: 'light-living-lamp', permission: 'write', created_at: iso(t0 - 2 * DAY),
    }];
}

/// What a newly registered account receives from the household, so the Sharing tab has
/// something in "received": Sam shares the front door camera (read) and the home-lab
/// provider (admin).
function welcomeShares(userId) {
    return [
        { owner_user_id: 'user-sam', grantee_user_id: userId, scope: 'resource', target_id: 'camera-front-door', permission: 'read' },
        { owner_user_id: 'user-sam', grantee_user_id: userId, scope: 'provider', target_id: 'prov-docker', permission: 'admin' },
    ];
}

/// Areas, favourites and scenes live in the console's own store, not on the daemon; this is
/// the seeded home's suggestion for them, served to tests (GET /__test/home) that fill a store.
function localHome() {
    return {
        areas: [
            { id: 'area-living-room', name: 'Living room', description: 'Sofa, TV and the big window',
                resource_ids: ['light-living-ceiling', 'light-living-lamp', 'switch-tv-plug', 'sensor-living-climate',
                    'sensor-living-motion', 'climate-living-thermostat'] },
            { id: 'area-hallway', name: 'Hallway', description: 'Front door',
                resource_ids: ['camera-front-door', 'sensor-front-door', 'lock-front-door'] },
            { id: 'area-kitchen', name: 'Kitchen', description: null,
                resource_ids: ['light-kitchen-strip', 'switch-kettle-plug'] },
            { id: 'area-garden', name: 'Garden', description: 'Outside, lawn and driveway',
                resource_ids: ['camera-garden', 'camera-driveway', 'light-garden-path', 'camera-garage'] },
            { id: 'area-home-lab', name: 'Home lab', description: 'The rack in the cellar',
                resource_ids: ['host-pve-01', 'container-home-assistant', 'container-mosquitto', 'container-jellyfin',
                    'container-grafana', 'net-host-nas'] },
            { id: 'area-empty', name: 'Attic', description: 'Nothing here yet', resource_ids: [] },
        ],
        favorites: [
            { resource_id: 'light-living-ceiling', context_id: PERSONAL },
            { resource_id: 'camera-front-door', context_id: PERSONAL },
            { resource_id: 'climate-living-thermostat', context_id: PERSONAL },
            { resource_id: 'host-pve-01', context_id: WORK },
        ],
        scenes: [
            { id: 'scene-movie-night', name: 'Movie night', description: 'Dim the lights, TV on', area_id: 'area-living-room',
                context_id: PERSONAL,
                steps: [
                    { resource_id: 'light-living-ceiling', action: 'light.set_brightness', params: { brightness: 20 } },
                    { resource_id: 'light-living-lamp', action: 'light.off', params: {} },
                    { resource_id: 'switch-tv-plug', action: 'switch.on', params: {} },
                ] },
            { id: 'scene-leaving', name: 'Leaving home', description: null, area_id: null, context_id: PERSONAL,
                steps: [
                    { resource_id: 'light-living-ceiling', action: 'light.off', params: {} },
                    { resource_id: 'switch-kettle-plug', action: 'switch.off', params: {} },
                ] },
        ],
    };
}

function scaleOf(env) {
    const text = env.KESTRUNE_TEST_SEED_SCALE;
    if (text === undefined || text.trim() === '') {
        return 1;
    }
    const n = Number(text);
    if (!Number.isInteger(n) || n < 1 || n > 5000) {
        throw new Error(`KESTRUNE_TEST_SEED_SCALE must be an integer from 1 to 5000: ${text}`);
    }
    return n;
}

/// Fills an empty model. `t0` is the start time in milliseconds; `scale` the number of homes.
function seed(model, t0, scale = 1) {
    const startedAt = iso(t0);
    // Later changes must be stamped after everything seeded, or a console whose cursor sits
    // at the start time would never ask for them.
    model.lastStamp = t0;
    for (const [id, name, type, pluginId, state] of PROVIDERS) {
        model.providers.set(id, {
            id, name, type, plugin_id: pluginId, state, last_sync: startedAt, created_at: iso(t0 - 30 * DAY),
        });
    }
    const base = resources();
    const baseIds = new Set(base.map((r) => r.id));
    const seededEvents = [];
    for (let k = 0; k < scale; k += 1) {
        const suffix = k === 0 ? '' : `-x${k}`;
        const named = (id) => (baseIds.has(id) ? `${id}${suffix}` : id);
        for (const r of base) {
            const { controls = [], metrics = [], ...wire } = r;
            const id = `${r.id}${suffix}`;
            model.resources.set(id, {
                context_id: PERSONAL,
                health_summary: {},
                created_at: iso(t0 - 30 * DAY),
                updated_at: startedAt,
                ...JSON.parse(JSON.stringify(wire)),
                id,
                external_id: `${r.external_id}${suffix}`,
                name: k === 0 ? r.name : `${r.name} #${k + 1}`,
            });
            model.controls.set(id, controls.map((c) => ({ ...c })));
            model.metrics.set(id, metrics.map((m) => ({ ...m })));
        }
        for (const [source, target, type] of RELATIONSHIPS) {
            model.relationships.push({ source_id: named(source), target_id: named(target), relationship_type: type });
        }
        for (const [id, resourceId, type, severity, data, age] of events()) {
            const resource = model.resources.get(named(resourceId));
            const eventId = `${id}${suffix}`;
            const payload = {};
            for (const [key, value] of Object.entries(data)) {
                // Each copy's media has a name of its own, made when first asked for.
                payload[key] = typeof value === 'string' && value.startsWith('/media/') && k > 0
                    ? value.replace(id, eventId) : value;
            }
            seededEvents.push({
                id: eventId, context_id: resource.context_id, provider_id: resource.provider_id,
                resource_id: resource.id, type, severity, data: payload,
                // Copies are a few milliseconds apart, so every event time is distinct.
                timestamp: iso(t0 - age - k * 7),
            });
        }
    }
    model.addEvents(seededEvents);
    for (const alert of alerts(t0)) {
        model.alerts.set(alert.id, {
            context_id: PERSONAL, acknowledged_at: null, suppressed_until: null, assigned_to: null,
            ...alert,
        });
    }
    for (const rule of rules(t0)) {
        model.rules.set(rule.id, rule);
    }
    for (const workflow of workflows(t0)) {
        model.workflows.set(workflow.id, workflow);
    }
    model.audit.push(...auditEntries(t0));
    for (const share of shares(t0)) {
        model.shares.set(share.id, share);
    }
}

/// KESTRUNE_TEST_MARKUP_NAMES=<address>: every name the daemon hands out carries markup, an
/// image and a link to that address, so a test can listen there for anything a console fetches
/// while drawing names. Empty or unset: the names stay as seeded.
function markupOf(env) {
    const address = (env.KESTRUNE_TEST_MARKUP_NAMES || '').trim();
    if (address === '') {
        return null;
    }
    return (name) => `<b>${name}</b><img src="${address}/x.png"><a href="${address}/link">link</a>`;
}

/// Applies `markup` to the names, titles and labels of a seeded model, its household and its
/// plugin registry. JSON summaries stay readable: the console parses them.
function markNames(model, household, registry, markup) {
    const labelled = (list) => list.map((item) => (typeof item.label === 'string'
        ? { ...item, label: markup(item.label), ...(item.options ? { options: labelled(item.options) } : {}) }
        : item));
    for (const provider of model.providers.values()) {
        provider.name = markup(provider.name);
    }
    for (const [id, resource] of model.resources) {
        resource.name = markup(resource.name);
        model.controls.set(id, labelled(model.controls.get(id) || []));
        model.metrics.set(id, labelled(model.metrics.get(id) || []));
    }
    for (const alert of model.alerts.values()) {
        alert.title = markup(alert.title);
        if (typeof alert.summary === 'string' && !alert.summary.startsWith('{')) {
            alert.summary = markup(alert.summary);
        }
    }
    for (const item of [...model.rules.values(), ...model.workflows.values()]) {
        if (typeof item.name === 'string') {
            item.name = markup(item.name);
        }
    }
    for (const member of household) {
        member.display_name = markup(member.display_name);
    }
    for (const plugin of registry) {
        plugin.name = markup(plugin.name);
    }
}

module.exports = {
    seed, scaleOf, localHome, welcomeShares, markupOf, markNames, HOUSEHOLD, PERSONAL, WORK,
};
