'use strict';

// What a daemon keeps across restarts besides its accounts, as the real daemon does in its
// data folder: the shares between accounts and every alert raised or changed (acknowledged,
// re-prioritised, suppressed) since the seed. Everything else a start seeds afresh. Written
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
        } catch (error) {
            const aside = `${this.path}.unreadable`;
            this.log(`kestruned: ${FILE_NAME} could not be read (${error.message}); kept as ${aside}`);
            fs.renameSync(this.path, aside);
        }
    }

    /// After a share or an alert changed (the alert's id when it did).
    changed(alertId) {
        if (alertId) {
            this.alertIds.add(alertId);
        }
        if (!this.path) {
            return;
        }
        const alerts = [...this.alertIds].map((id) => this.model.alerts.get(id)).filter(Boolean);
        const body = { shares: [...this.model.shares.values()], alerts };
        fs.mkdirSync(path.dirname(this.path), { recursive: true });
        const temporary = `${this.path}.${process.pid}.tmp`;
        fs.writeFileSync(temporary, `${JSON.stringify(body)}\n`, { mode: 0o600 });
        fs.renameSync(temporary, this.path);
    }
}

module.exports = { KeptState };
