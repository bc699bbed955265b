// A small W3C WebDriver client over Node's fetch, enough to drive one web
// view the way a person does: find by CSS or by visible text, click, type,
// read text, take screenshots.

import { writeFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, value) {
    super(`${method} ${path}: ${value.error}${value.message ? ` (${value.message})` : ''}`);
    this.code = value.error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok || (answer.value && answer.value.error)) {
    throw new WebDriverError(method, path, answer.value ?? { error: `HTTP ${response.status}` });
  }
  return answer.value;
}

// Waits until `probe` answers something truthy (errors count as "not yet");
// fails after `timeout` ms with `what` and the last error.
export async function waitFor(probe, { timeout = 10_000, interval = 200, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = undefined;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

// An XPath string literal for any text (quotes included).
function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  #path(suffix) {
    return `/element/${this.id}${suffix}`;
  }
  click() {
    return this.session.command('POST', this.#path('/click'), {});
  }
  clear() {
    return this.session.command('POST', this.#path('/clear'), {});
  }
  type(text) {
    return this.session.command('POST', this.#path('/value'), { text });
  }
  text() {
    return this.session.command('GET', this.#path('/text'));
  }
  property(name) {
    return this.session.command('GET', this.#path(`/property/${name}`));
  }
  attribute(name) {
    return this.session.command('GET', this.#path(`/attribute/${name}`));
  }
  enabled() {
    return this.session.command('GET', this.#path('/enabled'));
  }
  displayed() {
    return this.session.command('GET', this.#path('/displayed'));
  }
  find(css) {
    return this.session.findFrom(this, 'css selector', css);
  }
  findAll(css) {
    return this.session.findAllFrom(this, 'css selector', css);
  }
  // Scrolls the element to the top of the view, as a person scrolls to it.
  scrollIntoView() {
    return this.session.command('POST', '/execute/sync', {
      script: "arguments[0].scrollIntoView({ block: 'start' });",
      args: [{ [ELEMENT_KEY]: this.id }],
    });
  }
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  // A new session; WebKitWebDriver starts `binary` with `args` and drives
  // the web view the program hands it.
  static async start(base, { binary, args = [] }) {
    const value = await call(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(base, value.sessionId, value.capabilities);
  }

  command(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  async findFrom(scope, using, value) {
    const path = scope ? `/element/${scope.id}/element` : '/element';
    const found = await this.command('POST', path, { using, value });
    return new Element(this, found[ELEMENT_KEY]);
  }
  async findAllFrom(scope, using, value) {
    const path = scope ? `/element/${scope.id}/elements` : '/elements';
    const found = await this.command('POST', path, { using, value });
    return found.map((entry) => new Element(this, entry[ELEMENT_KEY]));
  }

  find(css) {
    return this.findFrom(null, 'css selector', css);
  }
  findAll(css) {
    return this.findAllFrom(null, 'css selector', css);
  }

  // The innermost visible-text match: an element of `tag` whose own text,
  // white space folded, equals `text` (or contains it when `exact` is false).
  byText(text, { tag = '*', exact = true } = {}) {
    const literal = xpathLiteral(text);
    const test = exact ? `normalize-space(.)=${literal}` : `contains(normalize-space(.), ${literal})`;
    return this.findFrom(null, 'xpath', `(//${tag}[${test} and not(.//${tag}[${test}])])[1]`);
  }
  // The button, link or other control a person would click by its label.
  button(label, { exact = true } = {}) {
    const literal = xpathLiteral(label);
    const test = exact ? `normalize-space(.)=${literal}` : `contains(normalize-space(.), ${literal})`;
    const withLabel = `(normalize-space(@aria-label)=${literal} or ${test})`;
    return this.findFrom(null, 'xpath', `(//button[${withLabel}] | //a[${withLabel}] | //*[@role='button' and ${withLabel}] | //input[@type='submit' and @value=${literal}])[1]`);
  }

  // Waits for the control, then clicks it.
  async click(label, options = {}) {
    const control = await waitFor(() => this.button(label, options), { what: `the control "${label}"`, ...options });
    await waitFor(() => control.enabled(), { what: `"${label}" to be enabled`, ...options });
    await control.click();
    return control;
  }

  // Waits until some element's own text shows `text`.
  waitForText(text, options = {}) {
    return waitFor(() => this.byText(text, options), { what: `the text "${text}"`, ...options });
  }

  // Whether some element's own text shows `text` now.
  async shows(text, options = {}) {
    try {
      await this.byText(text, options);
      return true;
    } catch (error) {
      if (error.code === 'no such element') return false;
      throw error;
    }
  }

  // Waits until no element shows `text` any more.
  waitForNoText(text, options = {}) {
    return waitFor(async () => !(await this.shows(text, options)), { what: `the text "${text}" to go`, ...options });
  }

  // The whole page's visible text.
  async pageText() {
    const body = await this.find('body');
    return body.text();
  }

  // Runs `script` (a function body) in the page; answers what it returns.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Resizes the program's window, as a person drags its edge, and waits
  // until the page has the new size.
  async resize(width, height) {
    await this.command('POST', '/window/rect', { width, height });
    await waitFor(
      async () => {
        const [w, h] = await this.execute('return [window.innerWidth, window.innerHeight];');
        return w === width && h === height;
      },
      { what: `the page to be ${width} × ${height}` },
    );
  }

  url() {
    return this.command('GET', '/url');
  }
  title() {
    return this.command('GET', '/title');
  }

  // The view as a PNG file.
  async screenshot(file) {
    const base64 = await this.command('GET', '/screenshot');
    await writeFile(file, Buffer.from(base64, 'base64'));
    return file;
  }

  async end() {
    try {
      await this.command('DELETE', '');
    } catch {
      // The program may already be gone (killed, or closed by the test).
    }
  }
}
