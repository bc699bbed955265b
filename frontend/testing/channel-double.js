// The test double of the native side of the page's channel, installed in the
// page before its script runs (page.addInitScript), under the program's real
// bridge script (src/shell/page_script.js), which the harness loads next. It
// stands in for the WebKit message handler "quorilo": it records every
// message and answers each command from a table of answer lists the test
// sets, with the envelope the shell replies with ({ok, value} or {ok, error}):
//   { value: X }  resolve with X        { reject: X }  reject with X
//   { hold: true } keep the call pending until the test settles it
// The first answer of a list is used once while more follow; the last one
// stays. Event listeners are kept so the test can deliver events through the
// bridge's runCallback, as the shell does.
export function installChannelDouble({ answers: initialAnswers, token }) {
  const answers = {};
  const calls = [];
  const held = [];
  const listeners = new Map();
  const violations = [];
  const foreign = [];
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
  const envelope = (spec) => ('reject' in spec ? { ok: false, error: copy(spec.reject) } : { ok: true, value: copy(spec.value) });
  const reply = (cmd, spec, resolve) => {
    if (spec.hold) held.push({ cmd, reply: (settled) => resolve(envelope(settled)) });
    else resolve(envelope(spec));
  };

  const answer = ({ cmd, args }) =>
    new Promise((resolve) => {
      if (cmd === 'plugin:event|listen') {
        const id = nextListener++;
        listeners.set(id, { event: args.event, handler: args.handler });
        const spec = take(cmd);
        reply(cmd, spec && spec.hold ? spec : { value: id }, (settled) => resolve(settled.ok ? { ok: true, value: id } : settled));
        return;
      }
      if (cmd === 'plugin:event|unlisten') {
        listeners.delete(args.eventId);
        resolve({ ok: true, value: null });
        return;
      }
      const spec = take(cmd);
      if (!spec) resolve({ ok: false, error: `Command ${cmd} not found` });
      else reply(cmd, spec, resolve);
    });

  // The message crosses to the native side as JSON, as WebKit sends it.
  window.webkit = {
    messageHandlers: {
      quorilo: {
        postMessage(message) {
          const sent = copy(message);
          if (sent.token !== token) foreign.push(JSON.stringify(sent));
          calls.push({ cmd: sent.cmd, args: sent.args, at: Date.now() });
          return answer(sent);
        },
      },
    },
  };

  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  window.__double = {
    calls,
    violations,
    foreign,
    setAnswers,
    heldCount: (cmd) => held.filter((call) => call.cmd === cmd).length,
    settle(cmd, spec) {
      const index = held.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [call] = held.splice(index, 1);
      call.reply(spec);
    },
    emit(event, payload) {
      let delivered = 0;
      for (const [id, listener] of listeners) {
        if (listener.event !== event) continue;
        window.__QUORILO_IPC__.runCallback(listener.handler, { event, id, payload: copy(payload) });
        delivered += 1;
      }
      return delivered;
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
  };
}
