import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installChannelDouble } from './channel-double.js';
import { startServer } from './server.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
export const artifactsDir = join(root, 'test-artifacts');

// The bridge the program injects into its page, the very file it embeds;
// the harness puts a token of its own where the shell puts its run's secret.
const bridgeScript = readFileSync(join(root, '..', 'src', 'shell', 'page_script.js'), 'utf8');

// Debian's chromium, never a downloaded browser; playwright gives each
// launch a fresh user data folder of its own.
const BROWSER_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const START_TIME = Date.UTC(2026, 0, 15, 9, 0, 0);

// Answers every page needs; a test overrides the ones it is about.
export const SIGNED_IN = {
  signed_in: true,
  name: 'Asha Rao',
  email: 'asha@example.com',
  account_type: 'pro',
  user_id: 'user-1',
  face_consent: true,
  paused: false,
  server: 'https://quorilo.com',
};
export const SIGNED_OUT = { ...SIGNED_IN, signed_in: false, name: null, email: null, user_id: null, face_consent: null };

const DEFAULT_ANSWERS = {
  status: [{ value: SIGNED_IN }],
  use_sign_in_ticket: [{ value: { kind: 'none', name: null, email: null, message: null } }],
  drop_sign_in_ticket: [{ value: null }],
  queue_view: [{ value: { jobs: [], failures: [], paused: false } }],
  list_events: [{ value: [] }],
  photo_storage: [{ value: [0, 0] }],
  take_open_request: [{ value: null }],
  'plugin:updater|check': [{ value: null }],
  'plugin:app|version': [{ value: '0.1.6' }],
  'plugin:autostart|is_enabled': [{ value: false }],
  'plugin:autostart|enable': [{ value: null }],
  'plugin:autostart|disable': [{ value: null }],
  'plugin:opener|open_url': [{ value: null }],
};

// One browser and one server per test file.
export async function startSuite() {
  const server = await startServer(join(root, 'test-build'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: BROWSER_ARGS,
  });
  return {
    server,
    open: (options) => openPage(browser, server, options),
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Opens the page with the program's bridge over the channel double, which
// answers `answers` (each a list of answers, see channel-double.js), and a
// paused clock at START_TIME.
async function openPage(browser, server, { answers = {}, colorScheme = 'light', userAgent } = {}) {
  const context = await browser.newContext({
    viewport: { width: 520, height: 680 },
    locale: 'en-US',
    colorScheme,
    userAgent,
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(server.origin)) problems.push(`request: ${request.url()}`);
  });
  server.stray.length = 0;
  // The installed clock runs until paused, so start it a minute early.
  await page.clock.install({ time: START_TIME - 60_000 });
  await page.clock.pauseAt(START_TIME);
  const token = randomBytes(16).toString('hex');
  await page.addInitScript(installChannelDouble, { answers: { ...DEFAULT_ANSWERS, ...answers }, token });
  await page.addInitScript({ content: bridgeScript.replace('@TOKEN@', token) });
  await page.goto(`${server.origin}/`);
  const view = new PageUnderTest(page, server, problems);
  await view.flush();
  return view;
}

class PageUnderTest {
  constructor(page, server, problems) {
    this.page = page;
    this.server = server;
    this.problems = problems;
  }

  // Lets the page's pending work (answers, renders, effects) run: effects
  // wait for the next frame, and an answer may lead to another render, so
  // the clock moves on by a few frames.
  async flush() {
    await this.page.clock.runFor(100);
  }

  // Moves the page's clock on, firing every timer that falls due.
  async tick(ms) {
    await this.page.clock.runFor(ms);
  }

  now() {
    return this.page.evaluate(() => Date.now());
  }

  // The recorded calls, all or of one command: [{ cmd, args, at }].
  async calls(cmd) {
    const calls = await this.page.evaluate(() => window.__double.calls);
    return cmd ? calls.filter((call) => call.cmd === cmd) : calls;
  }

  async answer(cmd, ...list) {
    await this.page.evaluate(([c, l]) => window.__double.setAnswers(c, l), [cmd, list]);
  }

  async settle(cmd, spec) {
    await this.page.evaluate(([c, s]) => window.__double.settle(c, s), [cmd, spec]);
    await this.flush();
  }

  heldCount(cmd) {
    return this.page.evaluate((c) => window.__double.heldCount(c), cmd);
  }

  listenerCount(event) {
    return this.page.evaluate((e) => window.__double.listenerCount(e), event);
  }

  async emit(event, payload = null) {
    const delivered = await this.page.evaluate(([e, p]) => window.__double.emit(e, p), [event, payload]);
    await this.flush();
    return delivered;
  }

  async click(name, options = {}) {
    await this.page.getByRole('button', { name, exact: true, ...options }).click();
    await this.flush();
  }

  // The visible text of the page, or of one locator, one line per block.
  async text(locator = this.page.locator('#root')) {
    return (await locator.innerText()).replace(/\n+/g, '\n').trim();
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    await this.page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true });
  }

  // Everything that went wrong besides the assertions: script errors,
  // policy violations, messages without the page's token, requests leaving
  // the page's own origin or asking for a file the build does not have.
  async trouble() {
    const { violations, foreign } = await this.page.evaluate(() => ({ violations: window.__double.violations, foreign: window.__double.foreign }));
    return [
      ...this.problems,
      ...violations.map((v) => `policy: ${v}`),
      ...foreign.map((message) => `message without the page's token: ${message}`),
      ...this.server.stray.map((path) => `stray request: ${path}`),
    ];
  }

  // Ends the test's page; fails when anything above went wrong.
  async finish() {
    const trouble = await this.trouble();
    await this.page.context().close();
    assert.deepEqual(trouble, []);
  }
}
