'use strict';

// A scripted sequence of phases (a network scan, a QR sign-in): a list of steps, each reached
// after some milliseconds since the start and/or some earlier reads. Each read answers the
// last step reached, so a test sets the pace either by the clock or by its own polling.

const { HttpError } = require('./errors');

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function nonNegativeInt(value, key) {
    if (value === undefined) {
        return 0;
    }
    if (!Number.isInteger(value) || value < 0) {
        throw new HttpError(400, 'invalid_script', `"${key}" must be a whole number of at least 0`);
    }
    return value;
}

/// Checks a script's steps: a non-empty list of objects with optional "after_ms" and
/// "after_polls", in an order where neither goes down.
function checkSteps(steps, checkStep) {
    if (!Array.isArray(steps) || steps.length === 0 || !steps.every(isObject)) {
        throw new HttpError(400, 'invalid_script', '"steps" must be a non-empty list of objects');
    }
    let lastMs = 0;
    let lastPolls = 0;
    return steps.map((step, i) => {
        const afterMs = nonNegativeInt(step.after_ms, `steps[${i}].after_ms`);
        const afterPolls = nonNegativeInt(step.after_polls, `steps[${i}].after_polls`);
        if (afterMs < lastMs || afterPolls < lastPolls) {
            throw new HttpError(400, 'invalid_script', 'steps must be in order of "after_ms" and "after_polls"');
        }
        lastMs = afterMs;
        lastPolls = afterPolls;
        checkStep(step, i);
        return { ...step, after_ms: afterMs, after_polls: afterPolls };
    });
}

class Schedule {
    constructor(steps, clock = () => Date.now()) {
        this.steps = steps.map((step) => ({ after_ms: 0, after_polls: 0, ...step }));
        this.clock = clock;
        this.startedAt = clock();
        this.reads = 0;
    }

    /// The step of this read (counts the read).
    next() {
        const elapsed = this.clock() - this.startedAt;
        const earlier = this.reads;
        this.reads += 1;
        let current = this.steps[0];
        for (const step of this.steps) {
            if (step.after_ms <= elapsed && step.after_polls <= earlier) {
                current = step;
            } else {
                break;
            }
        }
        return current;
    }
}

module.exports = { Schedule, checkSteps, isObject };
