'use strict';

// The accounts a daemon keeps across restarts, as the real daemon does in its data folder:
// users (seeded household members left out), the SHA-256 digests of their tokens and their
// passkeys' public keys. Written whole through a temporary file and a rename, readable by its
// owner only. A file that cannot be read is set aside and the daemon starts without accounts.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');

const FILE_NAME = 'accounts.json';

class AccountFile {
    constructor(dataDir, auth, passkeys, log = () => {}) {
        this.path = dataDir ? path.join(dataDir, FILE_NAME) : null;
        this.auth = auth;
        this.passkeys = passkeys;
        this.log = log;
    }

    load() {
        if (!this.path || !fs.existsSync(this.path)) {
            return;
        }
        try {
            const saved = JSON.parse(fs.readFileSync(this.path, 'utf8'));
            for (const user of saved.users || []) {
                this.auth.users.set(user.id, user);
            }
            for (const { digest, user } of saved.tokens || []) {
                if (this.auth.users.has(user)) {
                    this.auth.tokenOwners.set(digest, user);
                }
            }
            for (const { user, credentials } of saved.passkeys || []) {
                this.passkeys.credentials.set(user, credentials.map((c) => ({
                    id: c.id,
                    alg: c.alg,
                    signCount: c.signCount,
                    key: crypto.createPublicKey({ format: 'jwk', key: c.jwk }),
                })));
            }
        } catch (error) {
            const aside = `${this.path}.unreadable`;
            this.log(`kestruned: ${FILE_NAME} could not be read (${error.message}); kept as ${aside}`);
            this.auth.users.clear();
            this.auth.tokenOwners.clear();
            this.passkeys.credentials.clear();
            fs.renameSync(this.path, aside);
        }
    }

    save() {
        if (!this.path) {
            return;
        }
        const users = [...this.auth.users.values()].filter((u) => !u.seeded);
        const kept = new Set(users.map((u) => u.id));
        const body = {
            users,
            tokens: [...this.auth.tokenOwners].filter(([, user]) => kept.has(user))
                .map(([digest, user]) => ({ digest, user })),
            passkeys: [...this.passkeys.credentials].map(([user, credentials]) => ({
                user,
                credentials: credentials.map((c) => ({
                    id: c.id, alg: c.alg, signCount: c.signCount, jwk: c.key.export({ format: 'jwk' }),
                })),
            })),
        };
        fs.mkdirSync(path.dirname(this.path), { recursive: true });
        const temporary = `${this.path}.${process.pid}.tmp`;
        fs.writeFileSync(temporary, `${JSON.stringify(body)}\n`, { mode: 0o600 });
        fs.renameSync(temporary, this.path);
    }
}

module.exports = { AccountFile };
