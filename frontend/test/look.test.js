import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { SIGNED_IN, SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

const PALETTES = {
  light: {
    '--bg': '#fbf8f2', '--card': '#fff', '--ink': '#1c1917', '--muted': '#78716c', '--line': '#e7e1d8',
    '--accent': '#c2410c', '--accent-ink': '#fff', '--ok': '#15803d', '--error': '#b91c1c', '--warn': '#b45309',
  },
  dark: {
    '--bg': '#141210', '--card': '#1f1c19', '--ink': '#f5f0e7', '--muted': '#a8a29e', '--line': '#34302b',
    '--accent': '#e0703f', '--accent-ink': '#1c1917', '--ok': '#4ade80', '--error': '#f87171', '--warn': '#fbbf24',
  },
};

const palette = (view) =>
  view.page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    const values = Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
    return { values, scheme: style.colorScheme, background: getComputedStyle(document.body).backgroundColor };
  }, Object.keys(PALETTES.light));

test('the page is one document, one stylesheet and one script', () => {
  const build = new URL('../test-build/', import.meta.url);
  // Sorted by extension: the hashes decide nothing.
  const assets = readdirSync(new URL('assets/', build)).sort((a, b) => a.endsWith('.js') - b.endsWith('.js'));
  assert.equal(assets.length, 2);
  assert.match(assets[0], /^index-[\w-]+\.css$/);
  assert.match(assets[1], /^index-[\w-]+\.js$/);
  const html = readFileSync(new URL('index.html', build), 'utf8');
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<meta charset="UTF-8" \/>/);
  assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/);
  assert.match(html, /<title>Quorilo Uploader<\/title>/);
  assert.deepEqual(html.match(/<script[^>]*>/g), [`<script type="module" crossorigin src="/assets/${assets[1]}">`]);
  assert.deepEqual(html.match(/<link[^>]*>/g), [`<link rel="stylesheet" crossorigin href="/assets/${assets[0]}">`]);
  assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
  const script = readFileSync(new URL(`assets/${assets[1]}`, build), 'utf8');
  assert.doesNotMatch(script, /import\(|localStorage|sessionStorage|indexedDB|document\.cookie|fetch\(|XMLHttpRequest/);
});

test('the palette follows the system scheme without a reload', async () => {
  const view = await suite.open();
  assert.deepEqual(await palette(view), { values: PALETTES.light, scheme: 'light', background: 'rgb(251, 248, 242)' });
  await view.page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await palette(view), { values: PALETTES.dark, scheme: 'dark', background: 'rgb(20, 18, 16)' });
  await view.page.emulateMedia({ colorScheme: 'light' });
  assert.equal((await palette(view)).scheme, 'light');
  assert.equal((await view.calls('status')).length, 1);
  await view.finish();
});

test('only the code, the page address and the job details can be selected', async () => {
  const view = await suite.open({
    answers: {
      status: [{ value: SIGNED_OUT }],
      start_sign_in: [{ value: { device_code: 'd', user_code: 'ABCD', verification_url_complete: 'https://quorilo.com/d', interval: 5, expires_in: 600 } }],
      'plugin:opener|open_url': [{ reject: 'no browser' }],
    },
  });
  await view.click('Connect to Quorilo');
  const selectable = await view.page.evaluate(() =>
    [...document.querySelectorAll('#root *')]
      .filter((element) => getComputedStyle(element).userSelect !== 'none')
      .map((element) => element.className),
  );
  assert.deepEqual(selectable, ['code', 'url']);
  await view.finish();
});

// Pictures of the two main screens in both palettes, for a person to look at.
for (const colorScheme of ['light', 'dark']) {
  test(`screenshots, ${colorScheme}`, async () => {
    const signIn = await suite.open({ colorScheme, answers: { status: [{ value: SIGNED_OUT }] } });
    await signIn.screenshot(`sign-in-${colorScheme}`);
    await signIn.answer('start_sign_in', {
      value: { device_code: 'd', user_code: 'WXYZ-1234', verification_url_complete: 'https://quorilo.com/device?code=WXYZ-1234', interval: 5, expires_in: 600 },
    });
    await signIn.answer('plugin:opener|open_url', { reject: 'no browser' });
    await signIn.click('Connect to Quorilo');
    await signIn.screenshot(`sign-in-code-${colorScheme}`);
    await signIn.finish();

    const account = await suite.open({
      colorScheme,
      answers: {
        status: [{ value: { ...SIGNED_IN, face_consent: null } }],
        'plugin:updater|check': [{ value: { rid: 1, version: '0.2.0' } }],
        'plugin:autostart|is_enabled': [{ value: true }],
        queue_view: [{ value: { jobs: [{ id: 1, waiting: 1234, originals_left: 0 }], failures: [], paused: false } }],
      },
    });
    await account.click('Sign out');
    await account.screenshot(`account-${colorScheme}`);
    await account.finish();
  });
}

test('the served policy catches inline scripts and requests to other places', async () => {
  const view = await suite.open();
  assert.deepEqual(await view.trouble(), []);
  await view.page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.body.append(script);
    fetch('http://127.0.0.2:9/').catch(() => {});
  });
  await view.flush();
  assert.equal(await view.page.evaluate(() => window.inlineRan), undefined);
  const trouble = (await view.trouble()).join('\n');
  assert.match(trouble, /policy: script-src-elem inline/);
  assert.match(trouble, /policy: connect-src http:\/\/127\.0\.0\.2:9/);
  await view.page.context().close();
});

test("the page talks through the program's own bridge", async () => {
  const view = await suite.open({ answers: { job_details: [{ reject: 'The job is gone.' }] } });
  const seen = await view.page.evaluate(async () => {
    const ipc = window.__QUORILO_IPC__;
    const refused = await ipc.invoke('job_details', { jobId: 1 }).catch((error) => error);
    const unknown = await ipc.invoke('no_such_command').catch((error) => error);
    return { frozen: Object.isFrozen(ipc), refused, unknown };
  });
  assert.deepEqual(seen, { frozen: true, refused: 'The job is gone.', unknown: 'Command no_such_command not found' });
  assert.deepEqual((await view.calls()).slice(-2).map(({ cmd, args }) => [cmd, args]), [
    ['job_details', { jobId: 1 }],
    ['no_such_command', {}],
  ]);
  // Outside links open in the browser: with target "_blank", or Ctrl held.
  await view.page.evaluate(() => {
    for (const [href, target] of [['https://quorilo.com/a', '_blank'], ['mailto:help@quorilo.com', '']]) {
      const link = Object.assign(document.createElement('a'), { href, target, textContent: href });
      document.body.append(link);
    }
  });
  await view.page.getByText('https://quorilo.com/a').click();
  await view.page.getByText('mailto:help@quorilo.com').click({ modifiers: ['Control'] });
  await view.flush();
  assert.deepEqual((await view.calls('plugin:opener|open_url')).map((call) => call.args.url), [
    'https://quorilo.com/a',
    'mailto:help@quorilo.com',
  ]);
  await view.finish();
});
