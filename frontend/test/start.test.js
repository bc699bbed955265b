import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

const OFFLINE = { ...SIGNED_IN, name: null, email: null, user_id: null, face_consent: null };
const OTHER = { kind: 'different', name: 'Ben Ode', email: 'ben@example.com', message: null };
const ticket = (kind, extra = {}) => ({ kind, name: null, email: null, message: null, ...extra });

test('a failed start shows its text and Try again reads the status again', async () => {
  const view = await suite.open({
    answers: { status: [{ reject: 'Command status not allowed yet' }, { hold: true }, { value: SIGNED_OUT }] },
  });
  assert.equal(await view.text(), "Couldn't start: Command status not allowed yet\nTry again");
  await view.click('Try again');
  assert.equal(await view.text(), 'Starting…');
  await view.settle('status', { value: SIGNED_OUT });
  assert.match(await view.text(), /Connect to Quorilo/);
  assert.equal((await view.calls('status')).length, 2);
  await view.finish();
});

test('a rejection that is no text shows Something went wrong', async () => {
  for (const reason of [{ code: 5 }, 42, null]) {
    const view = await suite.open({ answers: { status: [{ reject: reason }] } });
    assert.equal(await view.text(), "Couldn't start: Something went wrong\nTry again");
    await view.finish();
  }
});

test('odd status answers still show a view', async () => {
  const cases = [
    [null, /Connect to Quorilo/],
    [{}, /Connect to Quorilo/],
    [{ signed_in: true }, /Can't reach Quorilo right now/],
  ];
  for (const [answer, expected] of cases) {
    const view = await suite.open({
      answers: { status: [{ value: answer }], queue_view: [{ value: { jobs: [{ id: 1 }] } }] },
    });
    assert.match(await view.text(), expected, JSON.stringify(answer));
    await view.finish();
  }
});

test('an offline start re-reads the status every 10 s until the account is known', async () => {
  const view = await suite.open({ answers: { status: [{ value: OFFLINE }, { value: OFFLINE }, { value: SIGNED_IN }] } });
  const text = await view.text();
  assert.match(text, /Can't reach Quorilo right now. Uploads carry on when the connection is back./);
  assert.doesNotMatch(text, /Recognize faces/);
  await view.tick(10_000);
  let reads = await view.calls('status');
  assert.equal(reads.length, 2);
  // The timer starts with the view's effects, a frame after the answer.
  const gap = reads[1].at - reads[0].at;
  assert.ok(gap >= 10_000 && gap <= 10_050, `re-read after ${gap} ms`);
  assert.equal((await view.calls('plugin:updater|check')).length, 1);
  await view.tick(10_000);
  reads = await view.calls('status');
  assert.equal(reads.length, 3);
  assert.equal(reads[2].at - reads[1].at, 10_000);
  assert.match(await view.text(), /Signed in as Asha Rao \(asha@example.com\)/);
  // The account's id is known now: the main view was made afresh for it.
  assert.equal((await view.calls('plugin:updater|check')).length, 2);
  await view.tick(60_000);
  assert.equal((await view.calls('status')).length, 3);
  await view.finish();
});

test('a failed re-read is ignored and the next one tries again', async () => {
  const view = await suite.open({ answers: { status: [{ value: OFFLINE }, { reject: 'offline' }, { value: SIGNED_IN }] } });
  await view.tick(10_000);
  assert.equal((await view.calls('status')).length, 2);
  assert.match(await view.text(), /Can't reach Quorilo right now/);
  await view.tick(10_000);
  assert.match(await view.text(), /Signed in as Asha Rao/);
  await view.finish();
});

test('sign-in tickets', async (t) => {
  const cases = [
    {
      name: 'expired',
      outcome: ticket('expired'),
      note: 'That sign-in from quorilo.com has expired (it lasts two minutes). Click Open Quorilo Uploader there again, or connect with a code.',
    },
    {
      name: 'error with a message',
      outcome: ticket('error', { message: 'the ticket was already used' }),
      note: "Couldn't sign in from quorilo.com: the ticket was already used.",
    },
    { name: 'error without a message', outcome: ticket('error'), note: "Couldn't sign in from quorilo.com: try again." },
    { name: 'same account', outcome: ticket('same'), note: null },
    { name: 'rejected', reject: 'Command use_sign_in_ticket not found', note: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const view = await suite.open({
        answers: { use_sign_in_ticket: [c.reject ? { reject: c.reject } : { value: c.outcome }] },
      });
      const note = view.page.locator('.ticket-note');
      if (c.note) assert.equal(await note.innerText(), c.note);
      else assert.equal(await note.count(), 0);
      assert.equal(await view.page.getByRole('alertdialog').count(), 0);
      await view.finish();
    });
  }
});

test('a ticket while signed out signs in without a dialog', async () => {
  const view = await suite.open({
    answers: {
      status: [{ value: SIGNED_OUT }],
      use_sign_in_ticket: [{ value: ticket('none') }],
    },
  });
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.answer('use_sign_in_ticket', { value: ticket('signed_in') });
  await view.answer('status', { value: SIGNED_IN });
  await view.emit('sign-in-ticket');
  assert.match(await view.text(), /Signed in as Asha Rao/);
  assert.equal((await view.calls('use_sign_in_ticket')).length, 2);
  assert.equal(await view.page.getByRole('alertdialog').count(), 0);
  await view.finish();
});

test('a ticket for another account offers to switch', async (t) => {
  const open = () => suite.open({ answers: { use_sign_in_ticket: [{ value: OTHER }] } });

  await t.test('the offer', async () => {
    const view = await open();
    const dialog = view.page.getByRole('alertdialog', { name: 'Switch account' });
    assert.equal(
      await view.text(dialog),
      'Switch to Ben Ode?\n' +
        'quorilo.com is signed in as Ben Ode (ben@example.com), and this app as Asha Rao (asha@example.com). ' +
        'Photos still to send for this account wait here and carry on when it signs in again.\n' +
        'Keep Asha Rao\nSwitch',
    );
    await view.screenshot('switch-account-light');
    await view.finish();
  });

  await t.test('keep', async () => {
    const view = await open();
    await view.click('Keep Asha Rao');
    assert.equal(await view.page.getByRole('alertdialog').count(), 0);
    assert.equal((await view.calls('drop_sign_in_ticket')).length, 1);
    assert.equal((await view.calls('accept_sign_in_ticket')).length, 0);
    await view.finish();
  });

  const switches = [
    { name: 'switched', answer: { value: ticket('signed_in') }, note: null },
    {
      name: 'expired',
      answer: { value: ticket('expired') },
      note: 'That sign-in from quorilo.com has expired. Click Open Quorilo Uploader there again.',
    },
    { name: 'ticket dropped meanwhile', answer: { value: ticket('none') }, note: "Couldn't switch accounts. Try again from quorilo.com." },
    { name: 'error', answer: { value: ticket('error', { message: 'x' }) }, note: "Couldn't switch accounts. Try again from quorilo.com." },
    { name: 'rejected', answer: { reject: 'Command accept_sign_in_ticket not found' }, note: "Couldn't switch accounts. Try again from quorilo.com." },
  ];
  for (const c of switches) {
    await t.test(`switch: ${c.name}`, async () => {
      const view = await open();
      await view.answer('accept_sign_in_ticket', { hold: true });
      await view.answer('status', { value: { ...SIGNED_IN, name: 'Ben Ode', email: 'ben@example.com', user_id: 'user-2' } });
      await view.click('Switch');
      // The offer goes at once, before the answer.
      assert.equal(await view.page.getByRole('alertdialog').count(), 0);
      await view.settle('accept_sign_in_ticket', c.answer);
      const note = view.page.locator('.ticket-note');
      if (c.note) {
        assert.equal(await note.innerText(), c.note);
        assert.equal((await view.calls('status')).length, 1);
      } else {
        assert.equal(await note.count(), 0);
        assert.match(await view.text(), /Signed in as Ben Ode \(ben@example.com\)/);
        // A new account makes the main view afresh.
        assert.equal((await view.calls('plugin:updater|check')).length, 2);
      }
      await view.finish();
    });
  }
});

test('a switch offer is hidden while signed out and back once signed in', async () => {
  const view = await suite.open({
    answers: { status: [{ value: SIGNED_OUT }], use_sign_in_ticket: [{ value: OTHER }] },
  });
  assert.equal(await view.page.getByRole('alertdialog').count(), 0);
  await view.answer('status', { value: SIGNED_IN });
  await view.emit('signed-out');
  assert.equal(await view.page.getByRole('alertdialog', { name: 'Switch account' }).count(), 1);
  await view.finish();
});

test('two ticket events before the first is answered apply their outcomes in arrival order', async () => {
  const view = await suite.open({ answers: { status: [{ value: SIGNED_OUT }] } });
  await view.answer('use_sign_in_ticket', { hold: true });
  assert.equal(await view.emit('sign-in-ticket'), 1);
  await view.emit('sign-in-ticket');
  assert.equal(await view.heldCount('use_sign_in_ticket'), 2);
  await view.settle('use_sign_in_ticket', { value: ticket('error', { message: 'first' }) });
  await view.settle('use_sign_in_ticket', { value: ticket('expired') });
  assert.match(await view.page.locator('.ticket-note').innerText(), /has expired \(it lasts two minutes\)/);
  await view.finish();
});

test('signed-out reads the status again and shows the sign-in view', async () => {
  const view = await suite.open();
  assert.match(await view.text(), /Signed in as Asha Rao/);
  await view.answer('status', { value: SIGNED_OUT });
  await view.emit('signed-out', { unexpected: 'payload' });
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.finish();
});

test('signed-in reads the status again and leaves the sign-in view for the account', async () => {
  const view = await suite.open({ answers: { status: [{ value: SIGNED_OUT }] } });
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.answer('status', { value: SIGNED_IN });
  await view.emit('signed-in');
  assert.match(await view.text(), /Signed in as Asha Rao/);
  await view.finish();
});

test('a view that goes before its listener is registered still releases it', async () => {
  const view = await suite.open({ answers: { 'plugin:event|listen': [{ hold: true }] } });
  assert.equal(await view.heldCount('plugin:event|listen'), 5);
  // The main view's "queue-changed" registration is still out when it goes.
  // ("open-event" belongs to the root view, which stays.)
  await view.answer('status', { value: SIGNED_OUT });
  await view.emit('signed-out');
  assert.match(await view.text(), /Connect to Quorilo/);
  assert.equal((await view.calls('plugin:event|unlisten')).length, 0);
  const listens = await view.calls('plugin:event|listen');
  const queueListen = listens.findIndex((call) => call.args.event === 'queue-changed');
  assert.ok(queueListen >= 0);
  for (let i = 0; i < 5; i += 1) await view.settle('plugin:event|listen', { value: 0 });
  const unlistens = await view.calls('plugin:event|unlisten');
  assert.deepEqual(unlistens.map((call) => call.args.event), ['queue-changed']);
  assert.equal(await view.listenerCount('queue-changed'), 0);
  assert.equal(await view.listenerCount('open-event'), 1);
  assert.equal(await view.listenerCount('signed-out'), 1);
  await view.finish();
});
