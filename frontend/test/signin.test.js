import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

const APPROVAL_URL = 'https://quorilo.com/device?code=WXYZ-1234';
const code = (extra = {}) => ({
  device_code: 'device-1',
  user_code: 'WXYZ-1234',
  verification_url_complete: APPROVAL_URL,
  interval: 5,
  expires_in: 600,
  ...extra,
});
const EXPIRED = 'The code expired. Get a new one to try again.';

// Opens the sign-in view and asks for a code; answers the time it was shown.
async function connect(answers = {}) {
  const view = await suite.open({
    answers: {
      status: [{ value: SIGNED_OUT }],
      start_sign_in: [{ value: code() }],
      poll_sign_in: [{ value: 'pending' }],
      ...answers,
    },
  });
  await view.click('Connect to Quorilo');
  const [started] = await view.calls('start_sign_in');
  return { view, shownAt: started.at };
}

const pollTimes = async (view, shownAt) => (await view.calls('poll_sign_in')).map((call) => call.at - shownAt);

test('the code, the approval page and the waiting card', async () => {
  const { view } = await connect();
  assert.equal(
    await view.text(),
    'QUORILO UPLOADER\nSend a whole event from this computer\n' +
      'Approve this computer in the browser window that just opened: check it shows this code, tick the box, then click Connect.\n' +
      'WXYZ-1234\nWaiting for approval…\n' +
      "I've approved it: check now\nGet a new code\nOpen the page again\n" +
      'Approved but nothing happens (an unsteady connection, a closed tab)? Check now, or get a new code and approve that one.',
  );
  const opened = await view.calls('plugin:opener|open_url');
  assert.deepEqual(opened.map((call) => call.args), [{ url: APPROVAL_URL }]);
  await view.finish();
});

test('the poll period is the larger of 2 s and the interval, the first one period after the code', async (t) => {
  for (const [interval, period] of [[0, 2000], [1, 2000], [5, 5000], ['nonsense', 2000]]) {
    await t.test(`interval ${interval}`, async () => {
      const { view, shownAt } = await connect({ start_sign_in: [{ value: code({ interval }) }] });
      await view.tick(period - 101);
      assert.deepEqual(await pollTimes(view, shownAt), []);
      await view.tick(3 * period);
      assert.deepEqual(await pollTimes(view, shownAt), [period, 2 * period, 3 * period]);
      assert.deepEqual((await view.calls('poll_sign_in'))[0].args, { deviceCode: 'device-1' });
      await view.finish();
    });
  }
});

test("an interval beyond the timers' longest delay polls after that delay, not back to back", async () => {
  const longest = 2 ** 31 - 1;
  const { view, shownAt } = await connect({ start_sign_in: [{ value: code({ interval: 2_147_484, expires_in: 10 ** 7 }) }] });
  await view.tick(10_000);
  assert.deepEqual(await pollTimes(view, shownAt), []);
  await view.tick(longest - 10_101);
  assert.deepEqual(await pollTimes(view, shownAt), []);
  await view.tick(200);
  assert.deepEqual(await pollTimes(view, shownAt), [longest]);
  await view.finish();
});

test('a tick past the deadline makes no call and shows the code expired', async () => {
  const { view, shownAt } = await connect({ start_sign_in: [{ value: code({ interval: 2, expires_in: 5 }) }] });
  await view.tick(30_000);
  assert.deepEqual(await pollTimes(view, shownAt), [2000, 4000]);
  assert.match(await view.text(), /Connect to Quorilo/);
  assert.equal(await view.text(view.page.locator('.error')), EXPIRED);
  await view.finish();
});

test('the answers of a poll', async (t) => {
  const cases = [
    ['expired', EXPIRED],
    ['denied', 'The connection was declined.'],
    ['something new', EXPIRED],
  ];
  for (const [answer, error] of cases) {
    await t.test(answer, async () => {
      const { view } = await connect({ poll_sign_in: [{ value: answer }] });
      await view.tick(5000);
      assert.match(await view.text(), /Connect to Quorilo/);
      assert.equal(await view.text(view.page.locator('.error')), error);
      await view.tick(20_000);
      assert.equal((await view.calls('poll_sign_in')).length, 1);
      await view.finish();
    });
  }

  await t.test('done', async () => {
    const { view } = await connect({ poll_sign_in: [{ value: 'done' }] });
    await view.answer('status', { value: SIGNED_IN });
    await view.tick(5000);
    assert.match(await view.text(), /Signed in as Asha Rao/);
    assert.equal((await view.calls('status')).length, 2);
    await view.tick(20_000);
    assert.equal((await view.calls('poll_sign_in')).length, 1);
    await view.finish();
  });
});

test('check now', async (t) => {
  const cases = [
    [{ value: 'pending' }, 'Not approved yet. Approve it in the browser, or get a new code.'],
    [{ reject: "couldn't reach Quorilo" }, "Couldn't reach Quorilo just now. It keeps trying; you can also get a new code."],
  ];
  for (const [answer, note] of cases) {
    await t.test(JSON.stringify(answer), async () => {
      const { view, shownAt } = await connect({ poll_sign_in: [answer] });
      await view.click("I've approved it: check now");
      assert.match(await view.text(), new RegExp(note.replace(/[.?()]/g, '\\$&')));
      // The timer's own polls show no note and go on.
      await view.click("I've approved it: check now");
      await view.tick(10_000);
      assert.deepEqual((await pollTimes(view, shownAt)).slice(2), [5000, 10000]);
      await view.finish();
    });
  }
});

test('check now while the timer poll is out does nothing', async () => {
  const { view, shownAt } = await connect({ poll_sign_in: [{ hold: true }, { value: 'pending' }] });
  await view.tick(5000);
  assert.equal(await view.heldCount('poll_sign_in'), 1);
  await view.click("I've approved it: check now");
  assert.equal((await view.calls('poll_sign_in')).length, 1);
  await view.settle('poll_sign_in', { value: 'pending' });
  assert.doesNotMatch(await view.text(), /Not approved yet/);
  // A tick that comes while a poll is out is dropped, not queued.
  await view.answer('poll_sign_in', { hold: true });
  await view.tick(5000);
  await view.tick(5000);
  assert.deepEqual(await pollTimes(view, shownAt), [5000, 10000]);
  await view.finish();
});

test('a failed "Get a new code" keeps the old code, unpolled but checkable', async () => {
  const { view, shownAt } = await connect({
    start_sign_in: [{ value: code() }, { reject: 'Too many requests, slow down.' }],
  });
  await view.click('Get a new code');
  const text = await view.text();
  assert.match(text, /WXYZ-1234/);
  assert.match(text, /Too many requests, slow down\.$/);
  await view.tick(30_000);
  assert.deepEqual(await pollTimes(view, shownAt), []);
  await view.click("I've approved it: check now");
  assert.equal((await view.calls('poll_sign_in')).length, 1);
  await view.finish();
});

test('a new code replaces the old one and its timer', async () => {
  const { view, shownAt } = await connect({
    start_sign_in: [{ value: code() }, { value: code({ device_code: 'device-2', user_code: 'NEW-CODE', interval: 2 }) }],
  });
  await view.tick(3000);
  await view.click('Get a new code');
  const renewedAt = (await view.calls('start_sign_in'))[1].at;
  await view.tick(4000);
  const polls = await view.calls('poll_sign_in');
  assert.deepEqual(
    polls.map((call) => [call.args.deviceCode, call.at - renewedAt]),
    [['device-2', 2000], ['device-2', 4000]],
  );
  assert.ok(renewedAt - shownAt >= 3000);
  assert.match(await view.text(), /NEW-CODE/);
  await view.finish();
});

test('answers for a code being replaced change nothing on screen', async (t) => {
  const cases = [{ value: 'expired' }, { value: 'denied' }, { reject: "couldn't reach Quorilo" }];
  for (const answer of cases) {
    await t.test(JSON.stringify(answer), async () => {
      const { view } = await connect({
        start_sign_in: [{ value: code() }, { hold: true }],
        poll_sign_in: [{ hold: true }],
      });
      await view.click("I've approved it: check now");
      await view.click('Get a new code');
      await view.settle('poll_sign_in', answer);
      await view.settle('start_sign_in', { value: code({ device_code: 'device-2', user_code: 'NEW-CODE' }) });
      const text = await view.text();
      assert.match(text, /NEW-CODE/);
      assert.doesNotMatch(text, /expired|declined|Couldn't reach/);
      await view.finish();
    });
  }
});

test('answers for an old code that come once the new code shows change nothing; the new code goes on polling', async (t) => {
  const cases = [{ value: 'expired' }, { value: 'denied' }, { reject: "couldn't reach Quorilo" }];
  for (const answer of cases) {
    await t.test(JSON.stringify(answer), async () => {
      const { view } = await connect({
        start_sign_in: [{ value: code() }, { value: code({ device_code: 'device-2', user_code: 'NEW-CODE', interval: 2 }) }],
        poll_sign_in: [{ hold: true }, { value: 'pending' }],
      });
      await view.click("I've approved it: check now");
      await view.click('Get a new code');
      const renewedAt = (await view.calls('start_sign_in'))[1].at;
      assert.match(await view.text(), /NEW-CODE/);
      await view.settle('poll_sign_in', answer);
      const text = await view.text();
      assert.match(text, /NEW-CODE/);
      assert.doesNotMatch(text, /expired|declined|Couldn't reach/);
      await view.tick(renewedAt + 4000 - (await view.now()));
      const polls = (await view.calls('poll_sign_in')).slice(1);
      assert.deepEqual(polls.map((call) => [call.args.deviceCode, call.at - renewedAt]), [['device-2', 2000], ['device-2', 4000]]);
      await view.finish();
    });
  }
});

test("a poll of an old code that hangs holds up neither the new code's ticks nor check now", async () => {
  const { view } = await connect({
    start_sign_in: [{ value: code() }, { value: code({ device_code: 'device-2', user_code: 'NEW-CODE', interval: 2 }) }],
    poll_sign_in: [{ hold: true }, { value: 'pending' }],
  });
  await view.tick(5000);
  await view.click('Get a new code');
  await view.tick(4000);
  await view.click("I've approved it: check now");
  const polled = (await view.calls('poll_sign_in')).map((call) => call.args.deviceCode);
  assert.deepEqual(polled, ['device-1', 'device-2', 'device-2', 'device-2']);
  assert.match(await view.text(), /Not approved yet\. Approve it in the browser, or get a new code\./);
  await view.finish();
});

test('a browser that does not open shows the address to type', async () => {
  const { view } = await connect({ 'plugin:opener|open_url': [{ reject: 'Not allowed to open url' }, { value: null }] });
  const fallback = view.page.getByText("Your browser didn't open.");
  assert.equal(await view.text(fallback), `Your browser didn't open. Go to ${APPROVAL_URL}`);
  await view.click('Open the page again');
  assert.equal(await fallback.count(), 0);
  assert.equal((await view.calls('plugin:opener|open_url')).length, 2);
  await view.finish();
});

test('a failed start shows its text under the card', async () => {
  const view = await suite.open({
    answers: { status: [{ value: SIGNED_OUT }], start_sign_in: [{ hold: true }] },
  });
  await view.click('Connect to Quorilo');
  const button = view.page.getByRole('button', { name: 'Connecting…' });
  assert.equal(await button.isDisabled(), true);
  await view.settle('start_sign_in', { reject: "couldn't reach Quorilo" });
  assert.equal(await view.text(view.page.locator('.error')), "couldn't reach Quorilo");
  assert.equal(await view.page.getByRole('button', { name: 'Connect to Quorilo' }).isEnabled(), true);
  await view.finish();
});

test('the guide opens on the site', async () => {
  const view = await suite.open({ answers: { status: [{ value: SIGNED_OUT }] } });
  await view.click('How to use Quorilo Uploader');
  const opened = await view.calls('plugin:opener|open_url');
  assert.deepEqual(opened.map((call) => call.args.url), ['https://quorilo.com/guides/quorilo-uploader/']);
  await view.finish();
});
