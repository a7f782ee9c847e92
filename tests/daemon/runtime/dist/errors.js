'use strict';

// Failure replies carry "error" as an object with a text "message" (the console shows that
// text); a refused token gets status 401 with "error": "Unauthorized". Endpoints whose
// callers read a text "error" (passkeys, the feature services) use that form instead.

class HttpError extends Error {
    constructor(status, code, message, extra = {}) {
        super(message);
        this.status = status;
        this.code = code;
        this.extra = extra;
    }

    body() {
        if (this.code === null) {
            return { ...this.extra, error: this.message };
        }
        return { ...this.extra, error: { code: this.code, message: this.message } };
    }

    /// A failure whose "error" is the message itself (the passkey and feature endpoints'
    /// callers read "error" as text).
    static text(status, message, extra = {}) {
        return new HttpError(status, null, message, extra);
    }
}

const UNAUTHORIZED_BODY = { error: 'Unauthorized' };

/// A handler's reply with a status other than 200.
class Reply {
    constructor(status, body) {
        this.status = status;
        this.body = body;
    }
}

/// A reply that is not JSON (camera media): bytes with their content type.
class RawReply {
    constructor(status, contentType, body) {
        this.status = status;
        this.contentType = contentType;
        this.body = body;
    }
}

module.exports = {
    HttpError, Reply, RawReply, UNAUTHORIZED_BODY,
};
