'use strict';

// Users and bearer tokens. The bootstrap token (KESTRUNE_AUTH_TOKEN or server.auth_token) is
// the console's own key before any account exists; every account has its own tokens. Only
// SHA-256 digests of tokens are kept, and the bootstrap token is compared in constant time.

const crypto = require('node:crypto');
const { HttpError } = require('./errors');

const MIN_TOKEN_LENGTH = 16;

function digest(token) {
    return crypto.createHash('sha256').update(token, 'utf8').digest();
}

function digestHex(token) {
    return digest(token).toString('hex');
}

function bearerToken(header) {
    if (typeof header !== 'string') {
        return null;
    }
    const match = /^Bearer\s+(.+)$/i.exec(header.trim());
    return match ? match[1].trim() : null;
}

class AuthStore {
    constructor(bootstrapToken, clock = () => Date.now()) {
        this.bootstrapDigest = bootstrapToken ? digest(bootstrapToken) : null;
        this.clock = clock;
        this.users = new Map(); // id -> user
        this.tokenOwners = new Map(); // token digest (hex) -> user id
        this.changed = () => {}; // called after every change of accounts or tokens
    }

    /// The principal of an Authorization header: {kind: 'bootstrap'}, {kind: 'user', user},
    /// or null when the header is missing or the token is unknown.
    authenticate(header) {
        const token = bearerToken(header);
        if (!token) {
            return null;
        }
        const d = digest(token);
        if (this.bootstrapDigest && crypto.timingSafeEqual(d, this.bootstrapDigest)) {
            return { kind: 'bootstrap' };
        }
        const userId = this.tokenOwners.get(d.toString('hex'));
        const user = userId ? this.users.get(userId) : null;
        return user ? { kind: 'user', user } : null;
    }

    userExists(id) {
        return this.users.has(id);
    }

    findByUsername(username) {
        const wanted = username.toLowerCase();
        return [...this.users.values()].find((u) => u.username.toLowerCase() === wanted) || null;
    }

    /// A seeded household member: known to /users and shares, with no token of its own.
    addMember(member, createdAt) {
        if (this.users.has(member.id)) {
            return;
        }
        this.users.set(member.id, { ...member, created_at: createdAt, created_by: null, seeded: true });
    }

    listUsers() {
        return [...this.users.values()].map(summary);
    }

    /// POST /auth/register. With the bootstrap token an existing account (same id, else same
    /// user name) is linked to the new token; with an account's token only new accounts are
    /// created.
    register(principal, body) {
        const username = typeof body.username === 'string' ? body.username.trim() : '';
        const token = typeof body.auth_token === 'string' ? body.auth_token.trim() : '';
        if (username === '') {
            throw new HttpError(400, 'invalid_user', '"username" is required');
        }
        if (token.length < MIN_TOKEN_LENGTH) {
            throw new HttpError(400, 'invalid_token', `"auth_token" must have at least ${MIN_TOKEN_LENGTH} characters`);
        }
        if (this.tokenOwners.has(digestHex(token)) || (this.bootstrapDigest && digest(token).equals(this.bootstrapDigest))) {
            throw new HttpError(400, 'invalid_token', '"auth_token" is already in use');
        }
        const displayName = typeof body.display_name === 'string' && body.display_name.trim() !== ''
            ? body.display_name.trim()
            : username;
        const proposedId = typeof body.id === 'string' && body.id.trim() !== '' ? body.id.trim() : crypto.randomUUID();

        const byId = this.users.get(proposedId) || null;
        const byName = this.findByUsername(username);
        let user;
        if (principal.kind === 'bootstrap' && (byId || byName)) {
            user = byId || byName;
            if (byName && byName !== user) {
                throw new HttpError(409, 'username_taken', 'That username is already taken.');
            }
            user.username = username;
            user.display_name = displayName;
            this.revokeTokens(user.id);
        } else {
            if (byId || byName) {
                throw new HttpError(409, 'username_taken', 'That username is already taken.');
            }
            user = {
                id: proposedId,
                username,
                display_name: displayName,
                created_at: new Date(this.clock()).toISOString(),
                created_by: principal.kind === 'user' ? principal.user.id : null,
            };
            this.users.set(user.id, user);
        }
        this.tokenOwners.set(digestHex(token), user.id);
        this.changed();
        return summary(user);
    }

    /// A new session token for an account (a passkey sign-in hands one out).
    issueToken(userId) {
        const token = crypto.randomBytes(32).toString('base64url');
        this.tokenOwners.set(digestHex(token), userId);
        this.changed();
        return token;
    }

    revokeTokens(userId) {
        for (const [d, owner] of this.tokenOwners) {
            if (owner === userId) {
                this.tokenOwners.delete(d);
            }
        }
    }
}

function summary(user) {
    return { id: user.id, username: user.username, display_name: user.display_name, created_at: user.created_at };
}

/// The principal's view for GET /auth/me.
function describe(principal) {
    if (principal.kind === 'user') {
        return { ...summary(principal.user), kind: 'user' };
    }
    return { id: 'bootstrap', username: 'bootstrap', display_name: 'Bootstrap', kind: 'bootstrap' };
}

/// The id written to the audit log for a principal.
function actorId(principal) {
    return principal && principal.kind === 'user' ? principal.user.id : null;
}

module.exports = { AuthStore, describe, actorId, bearerToken, digestHex };
