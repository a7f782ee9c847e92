'use strict';

// What a daemon keeps across restarts besides its accounts, as the real daemon does in its
// data folder: the shares between accounts, every alert raised or changed (acknowledged,
// re-prioritised, suppressed) since the seed, and the settings the console changed (container
// engine, metrics cache, Tuya link, local network). Everything else a start seeds afresh. Written
// whole on every change through a temporary file and a rename, readable by its owner only; a
// file that cannot be read is set aside and the daemon starts from the seed.

const fs = require('node:fs');
const path = require('node:path');

const FILE_NAME = 'state.json';

class KeptState {
    constructor(dataDir, model, log = () => {}) {
        this.path = dataDir ? path.join(dataDir, FILE_NAME) : null;
        this.model = model;
        this.log = log;
        this.alertIds = new Set();
        // Parts whose settings are kept, by name: each has keptSettings() and restore(saved).
        this.parts = {};
        this.savedSettings = {};
    }

    /// Puts the kept shares and alerts over the seeded ones.
    load() {
        if (!this.path || !fs.existsSync(this.path)) {
            return;
        }
        try {
            const saved = JSON.parse(fs.readFileSync(this.path, 'utf8'));
            if (!Array.isArray(saved.shares) || !Array.isArray(saved.alerts)) {
                throw new Error('"shares" and "alerts" must be lists');
            }
            this.model.shares = new Map(saved.shares.map((share) => [share.id, share]));
            for (const alert of saved.alerts) {
                this.model.alerts.set(alert.id, alert);
                this.alertIds.add(alert.id);
            }
            if (saved.settings !== null && typeof saved.settings === 'object' && !Array.isArray(saved.settings)) {
                this.savedSettings = saved.settings;
            }
        } catch (error) {
            const aside = `${this.path}.unreadable`;
            this.log(`kestruned: ${FILE_NAME} could not be read (${error.message}); kept as ${aside}`);
            fs.renameSync(this.path, aside);
        }
    }

    /// Puts the kept settings over each part's seeded ones and keeps them from now on.
    keepSettings(parts) {
        for (const [name, part] of Object.entries(parts)) {
            if (this.savedSettings[name] !== undefined) {
                part.restore(this.savedSettings[name]);
            }
            part.changed = () => this.changed();
            this.parts[name] = part;
        }
    }

    /// After a share, an alert (its id when it did) or a kept setting changed.
    changed(alertId) {
        if (alertId) {
            this.alertIds.add(alertId);
        }
        if (!this.path) {
            return;
        }
        const alerts = [...this.alertIds].map((id) => this.model.alerts.get(id)).filter(Boolean);
        const settings = Object.fromEntries(Object.entries(this.parts).map(([name, part]) => [name, part.keptSettings()]));
        const body = { shares: [...this.model.shares.values()], alerts, settings };
        fs.mkdirSync(path.dirname(this.path), { recursive: true });
        const temporary = `${this.path}.${process.pid}.tmp`;
        fs.writeFileSync(temporary, `${JSON.stringify(body)}\n`, { mode: 0o600 });
        fs.renameSync(temporary, this.path);
    }
}

/// `defaults` with each member of `saved` that has the same kind of value (or null where a
/// member may be null): what a kept file holds that this daemon would not hand out is left out.
function restoredOver(defaults, saved) {
    const result = { ...defaults };
    if (saved === null || typeof saved !== 'object' || Array.isArray(saved)) {
        return result;
    }
    const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
    for (const [key, value] of Object.entries(defaults)) {
        if (!(key in saved)) {
            continue;
        }
        const given = kind(saved[key]);
        if (given === kind(value) || (value === null && given === 'string') || (given === 'null' && typeof value === 'string')) {
            result[key] = Array.isArray(saved[key]) ? [...saved[key]] : saved[key];
        }
    }
    return result;
}

module.exports = { KeptState, restoredOver };
