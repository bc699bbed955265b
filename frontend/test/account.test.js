import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36';
// What WebKitGTK sends on Linux.
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const queueWith = (...counts) => ({
  value: {
    jobs: counts.map(([waiting, originalsLeft], i) => ({ id: i + 1, waiting, originals_left: originalsLeft })),
    failures: [],
    paused: false,
  },
});
const focusWindow = (view) => view.page.evaluate(() => window.dispatchEvent(new Event('focus')));

test('the header names the account', async (t) => {
  const cases = [
    [SIGNED_IN, 'Signed in as Asha Rao (asha@example.com)'],
    [{ ...SIGNED_IN, name: null }, 'Signed in as asha@example.com'],
    [{ ...SIGNED_IN, name: null, email: null }, "Can't reach Quorilo right now. Uploads carry on when the connection is back."],
  ];
  for (const [status, line] of cases) {
    await t.test(line, async () => {
      const view = await suite.open({ answers: { status: [{ value: status }] } });
      assert.equal(await view.text(view.page.locator('header')), `QUORILO UPLOADER\n${line}\nHelp\nSign out`);
      await view.finish();
    });
  }
});

test('sign out with nothing to send signs out at once', async () => {
  const view = await suite.open();
  await view.answer('sign_out', { value: null });
  await view.answer('status', { value: SIGNED_OUT });
  await view.click('Sign out');
  assert.equal((await view.calls('sign_out')).length, 1);
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.finish();
});

test('sign out asks first while files wait, with the count', async (t) => {
  const cases = [
    [[[1, 0]], '1 file'],
    [[[1000, 0], [200, 34]], '1,234 files'],
    [[[0, 2]], '2 files'],
  ];
  for (const [jobs, count] of cases) {
    await t.test(count, async () => {
      const view = await suite.open({ answers: { queue_view: [queueWith(...jobs)] } });
      await view.click('Sign out');
      const box = view.page.getByRole('alertdialog', { name: 'Sign out' });
      assert.equal(
        await view.text(box),
        `Sign out? ${count} still to send will wait here and carry on when this account connects again. ` +
          'They never go up to another account.\nStay signed in\nSign out',
      );
      assert.equal((await view.calls('sign_out')).length, 0);
      await view.finish();
    });
  }
});

test('the confirmation follows the queue while open, and its buttons', async () => {
  const view = await suite.open({ answers: { queue_view: [queueWith([3, 0])], sign_out: [{ value: null }] } });
  await view.click('Sign out');
  const box = view.page.getByRole('alertdialog', { name: 'Sign out' });
  await view.answer('queue_view', queueWith([0, 0]));
  await view.tick(2000);
  assert.match(await view.text(box), /^Sign out\? 0 files still to send/);
  await box.getByRole('button', { name: 'Stay signed in' }).click();
  await view.flush();
  assert.equal(await box.count(), 0);
  // With 0 to send now, Sign out goes straight on.
  await view.answer('status', { value: SIGNED_OUT });
  await view.click('Sign out');
  assert.equal((await view.calls('sign_out')).length, 1);
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.finish();
});

test('confirmed sign out, and a rejected one that changes nothing', async () => {
  const view = await suite.open({
    answers: { queue_view: [queueWith([5, 0])], sign_out: [{ reject: 'database is locked' }, { value: null }] },
  });
  const box = view.page.getByRole('alertdialog', { name: 'Sign out' });
  await view.click('Sign out');
  await box.getByRole('button', { name: 'Sign out' }).click();
  await view.flush();
  assert.equal(await box.count(), 0);
  assert.match(await view.text(), /Signed in as Asha Rao/);
  assert.doesNotMatch(await view.text(), /database is locked/);
  assert.equal((await view.calls('status')).length, 1);
  await view.answer('status', { value: SIGNED_OUT });
  await view.click('Sign out');
  await box.getByRole('button', { name: 'Sign out' }).click();
  await view.flush();
  assert.match(await view.text(), /Connect to Quorilo/);
  await view.finish();
});

test('help opens over the view and closes by Close, Escape or a click beside it', async () => {
  const view = await suite.open();
  const help = view.page.getByRole('dialog', { name: 'How to use Quorilo Uploader' });
  await view.click('Help');
  const text = await view.text(help);
  assert.match(text, /^How to use Quorilo Uploader\nClose\nChoose the event, the sub-event and the quality\. Made an event just now on quorilo\.com\? Click Refresh\./);
  assert.match(text, /Add a folder \(subfolders too\) or Add photos, check the summary and click Start upload\./);
  assert.match(text, /Let it run\. Close the window if you like: it carries on from .+\. Keep the lid open\./);
  assert.match(text, /restarted: open the app and it carries on\. Tick "Open when this .+ starts" below to have it reopen by itself\./);
  assert.match(text, /Disconnect: Sign out here, or on quorilo\.com in Settings, Privacy & Security, Your devices\.\nFull guide with pictures on quorilo\.com$/);
  assert.equal(await help.locator('.steps > li').count(), 6);
  assert.equal(await help.locator('.faq > li').count(), 6);
  await view.screenshot('help-light');

  await help.getByText('Let it run.').click();
  await view.flush();
  assert.equal(await help.count(), 1);
  await view.page.keyboard.press('Escape');
  await view.flush();
  assert.equal(await help.count(), 0);

  await view.click('Help');
  await view.page.mouse.click(4, 600);
  await view.flush();
  assert.equal(await help.count(), 0);

  await view.click('Help');
  await view.click('Full guide with pictures on quorilo.com');
  assert.deepEqual((await view.calls('plugin:opener|open_url')).map((c) => c.args.url), ['https://quorilo.com/guides/quorilo-uploader/']);
  await help.getByRole('button', { name: 'Close' }).click();
  await view.flush();
  assert.equal(await help.count(), 0);
  await view.finish();
});

test('the texts name the computer and its tray icon as the system does', async (t) => {
  const cases = [
    ['Windows', WINDOWS, 'PC', 'PC', 'the Quorilo icon by the clock (on Windows 11 it may be under the ^ arrow there)'],
    ['Mac', MAC, 'Mac', 'Mac', 'the menu bar icon'],
    ['Linux', LINUX, 'computer', 'Computer', 'the Quorilo icon in the system tray'],
  ];
  for (const [system, userAgent, computer, atStart, trayPlace] of cases) {
    await t.test(system, async () => {
      const view = await suite.open({ userAgent, answers: { 'plugin:autostart|is_enabled': [{ value: true }] } });
      const settings = view.page.locator('.settings');
      await view.page.locator('.settings .check').waitFor();
      assert.match(await view.text(settings), new RegExp(`^Settings\nOpen Quorilo Uploader when this ${computer} starts\n`));
      await view.click('Help');
      const text = await view.text(view.page.getByRole('dialog'));
      assert.ok(text.includes(`Let it run. Close the window if you like: it carries on from ${trayPlace}. Keep the lid open.`), text);
      assert.ok(
        text.includes(`${atStart} restarted: open the app and it carries on. Tick "Open when this ${computer} starts" below to have it reopen by itself.`),
        text,
      );
      await view.finish();
    });
  }
});

test('the update card', async (t) => {
  const release = { rid: 7, version: '0.2.0', currentVersion: '0.1.6' };
  const card = (view) => view.page.locator('.card.update');

  await t.test('a release found at start, gone at the 6-hour check', async () => {
    const view = await suite.open({ answers: { 'plugin:updater|check': [{ value: release }, { value: null }] } });
    assert.equal(
      await view.text(card(view)),
      'Quorilo Uploader 0.2.0 is ready. Restarting takes a moment; uploads carry on where they stopped.\nRestart to update',
    );
    await view.tick(6 * 3600 * 1000 - 1000);
    assert.equal((await view.calls('plugin:updater|check')).length, 1);
    await view.tick(1000);
    const checks = await view.calls('plugin:updater|check');
    assert.equal(checks.length, 2);
    assert.equal(checks[1].at - checks[0].at, 21_600_000);
    assert.equal(await card(view).count(), 0);
    await view.finish();
  });

  await t.test('a failed check leaves the card as it was', async () => {
    const view = await suite.open({
      answers: { 'plugin:updater|check': [{ value: release }, { reject: 'error sending request' }] },
    });
    await view.tick(21_600_000);
    assert.equal((await view.calls('plugin:updater|check')).length, 2);
    assert.equal(await card(view).count(), 1);
    await view.finish();
  });

  await t.test('install and restart', async () => {
    const view = await suite.open({
      answers: {
        'plugin:updater|check': [{ value: release }],
        'plugin:updater|download_and_install': [{ hold: true }],
        'plugin:process|restart': [{ hold: true }],
      },
    });
    await view.click('Restart to update');
    assert.equal(await view.page.getByRole('button', { name: 'Updating…' }).isDisabled(), true);
    const [install] = await view.calls('plugin:updater|download_and_install');
    assert.equal(install.args.rid, 7);
    assert.equal(typeof install.args.onEvent, 'number');
    await view.settle('plugin:updater|download_and_install', { value: null });
    assert.equal((await view.calls('plugin:process|restart')).length, 1);
    await view.finish();
  });

  for (const failing of ['plugin:updater|download_and_install', 'plugin:process|restart']) {
    await t.test(`${failing} fails`, async () => {
      const view = await suite.open({
        answers: {
          'plugin:updater|check': [{ value: release }],
          'plugin:updater|download_and_install': [{ value: null }],
          'plugin:process|restart': [{ value: null }],
          [failing]: [{ reject: 'the signature does not match' }, { value: null }],
        },
      });
      await view.click('Restart to update');
      assert.equal(
        await view.text(card(view)),
        'Quorilo Uploader 0.2.0 is ready. Restarting takes a moment; uploads carry on where they stopped.\n' +
          'the signature does not match\nRestart to update',
      );
      await view.click('Restart to update');
      assert.equal(await view.page.locator('.update .error').count(), 0);
      assert.equal((await view.calls(failing)).length, 2);
      await view.finish();
    });
  }
});

test('face consent', async (t) => {
  const card = (view) => view.page.getByRole('region', { name: 'Recognize faces in your photos?' });
  const asking = (answers = {}) =>
    suite.open({ answers: { status: [{ value: { ...SIGNED_IN, face_consent: null } }], ...answers } });

  await t.test('asked only while unanswered and the account is known', async () => {
    for (const [consent, name, shown] of [[null, 'Asha', 1], [true, 'Asha', 0], [false, 'Asha', 0], [null, null, 0]]) {
      const status = { ...SIGNED_IN, face_consent: consent, name, email: name && SIGNED_IN.email };
      const view = await suite.open({ answers: { status: [{ value: status }] } });
      assert.equal(await card(view).count(), shown, JSON.stringify(status));
      await view.finish();
    }
  });

  await t.test('the card', async () => {
    const view = await asking();
    assert.equal(
      await view.text(card(view)),
      [
        'Recognize faces in your photos?',
        "So guests can find themselves with Wyndle. Your photos upload either way, but they're only processed by themselves once this is on.",
        'Covers the photos you add, and in group events the photos other members add.',
        "Runs on Quorilo's own servers. Photos and face data are never sent to a third-party face recognition service.",
        'Used only to group your photos and for Wyndle.',
        'Runs by itself a couple of minutes after each upload (you can switch the automatic part off on quorilo.com).',
        'Turn it off any time on quorilo.com in Settings, Privacy & Security. Deleting a photo deletes its face data.',
        'Enable face detection\nNot now',
        'Details in our Privacy Policy.',
      ].join('\n'),
    );
    await view.click('Privacy Policy');
    assert.deepEqual((await view.calls('plugin:opener|open_url')).map((c) => c.args.url), ['https://quorilo.com/privacy']);
    await view.finish();
  });

  await t.test('enable', async () => {
    const view = await asking({ enable_face_detection: [{ hold: true }] });
    await view.click('Enable face detection');
    assert.equal(await view.page.getByRole('button', { name: 'Saving…' }).isDisabled(), true);
    await view.settle('enable_face_detection', { value: null });
    assert.equal(await card(view).count(), 0);
    await view.finish();
  });

  await t.test('enable rejected', async () => {
    const view = await asking({ enable_face_detection: [{ reject: 'Signed out. Connect the app again.' }] });
    await view.click('Enable face detection');
    assert.equal(await view.text(card(view).locator('.error')), 'Signed out. Connect the app again.');
    assert.equal(await view.page.getByRole('button', { name: 'Enable face detection' }).isEnabled(), true);
    await view.finish();
  });

  await t.test('not now stays hidden when the window gains focus', async () => {
    const view = await asking();
    await view.click('Not now');
    assert.equal(await card(view).count(), 0);
    await focusWindow(view);
    await view.flush();
    assert.equal((await view.calls('status')).length, 2);
    assert.equal(await card(view).count(), 0);
    assert.equal((await view.calls('enable_face_detection')).length, 0);
    await view.finish();
  });

  await t.test('consent given on the web site hides the card at the next focus', async () => {
    const view = await asking();
    await view.answer('status', { value: { ...SIGNED_IN, face_consent: true } });
    await focusWindow(view);
    await view.flush();
    assert.equal(await card(view).count(), 0);
    await view.finish();
  });

  await t.test('a focus check without the account changes nothing', async () => {
    for (const answer of [{ reject: 'offline' }, { value: { ...SIGNED_IN, name: null, email: null, face_consent: true } }]) {
      const view = await asking();
      await view.answer('status', answer);
      await focusWindow(view);
      await view.flush();
      assert.equal(await card(view).count(), 1);
      await view.finish();
    }
  });
});

test('settings', async (t) => {
  const settings = (view) => view.page.locator('section.settings');
  const box = (view) => view.page.getByRole('checkbox', { name: /Open Quorilo Uploader when this computer starts/ });

  await t.test('start at login and the version', async () => {
    const view = await suite.open({
      answers: { 'plugin:autostart|disable': [{ reject: 'permission denied' }, { value: null }] },
    });
    assert.equal(
      await view.text(settings(view)),
      'Settings\nOpen Quorilo Uploader when this computer starts\nSo uploads carry on by themselves after a restart.\nQuorilo Uploader 0.1.6',
    );
    assert.equal(await box(view).isChecked(), false);
    await box(view).click();
    await view.flush();
    assert.equal((await view.calls('plugin:autostart|enable')).length, 1);
    assert.equal(await box(view).isChecked(), true);
    await box(view).click();
    await view.flush();
    assert.equal((await view.calls('plugin:autostart|disable')).length, 1);
    assert.equal(await box(view).isChecked(), true);
    await box(view).click();
    await view.flush();
    assert.equal(await box(view).isChecked(), false);
    await view.finish();
  });

  await t.test('nothing known from the shell', async () => {
    const view = await suite.open({
      answers: { 'plugin:app|version': [{ reject: 'no' }], 'plugin:autostart|is_enabled': [{ reject: 'no' }] },
    });
    assert.equal(await view.text(settings(view)), 'Settings');
    await view.finish();
  });
});
