// The test double of the program's channel, installed in the page before
// its script runs (page.addInitScript). It records every call and answers
// each command from a table of answer lists the test sets:
//   { value: X }  resolve with X        { reject: X }  reject with X
//   { hold: true } keep the call pending until the test settles it
// The first answer of a list is used once while more follow; the last one
// stays. Event listeners are kept so the test can deliver events.
export function installChannelDouble(initialAnswers) {
  const answers = {};
  const calls = [];
  const held = [];
  const callbacks = new Map();
  const listeners = new Map();
  const violations = [];
  let nextCallback = 1;
  let nextListener = 1;

  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const setAnswers = (cmd, list) => {
    answers[cmd] = list.map(copy);
  };
  for (const [cmd, list] of Object.entries(initialAnswers)) setAnswers(cmd, list);

  const take = (cmd) => {
    const list = answers[cmd];
    if (!list || list.length === 0) return null;
    return list.length > 1 ? list.shift() : list[0];
  };
  const answerWith = (spec, resolve, reject) => {
    if ('reject' in spec) reject(copy(spec.reject));
    else resolve(copy(spec.value));
  };

  window.__QUORILO_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: copy(args), at: Date.now() });
      if (cmd === 'plugin:event|listen') {
        const id = nextListener++;
        listeners.set(id, { event: args.event, handler: args.handler });
        const spec = take(cmd) || { value: id };
        if (spec.hold) return new Promise((resolve, reject) => held.push({ cmd, resolve: () => resolve(id), reject }));
        return Promise.resolve(id);
      }
      if (cmd === 'plugin:event|unlisten') {
        listeners.delete(args.eventId);
        return Promise.resolve(null);
      }
      const spec = take(cmd);
      if (!spec) return Promise.reject(`Command ${cmd} not found`);
      if (spec.hold) return new Promise((resolve, reject) => held.push({ cmd, resolve, reject }));
      return new Promise((resolve, reject) => answerWith(spec, resolve, reject));
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, value) {
      const fn = callbacks.get(id);
      if (fn) fn(value);
    },
  };

  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  window.__double = {
    calls,
    violations,
    setAnswers,
    heldCount: (cmd) => held.filter((call) => call.cmd === cmd).length,
    settle(cmd, spec) {
      const index = held.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [call] = held.splice(index, 1);
      answerWith(spec, call.resolve, call.reject);
    },
    emit(event, payload) {
      let delivered = 0;
      for (const [id, listener] of listeners) {
        if (listener.event !== event) continue;
        window.__QUORILO_IPC__.runCallback(listener.handler, { event, id, payload });
        delivered += 1;
      }
      return delivered;
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    callbackCount: () => callbacks.size,
  };
}
