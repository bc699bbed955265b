// One test's desktop: a private X display and session bus (xvfb-run,
// dbus-run-session), fresh home and XDG folders, optionally a Secret Service,
// and WebKitWebDriver inside it, which starts the program and drives its
// web view. Also what the test needs around the program: the answers of its
// file dialogs, the addresses it opened, second launches and SIGKILL.
//
// How WebKitWebDriver (WebKitGTK 2.50) meets the program, as tried on this
// machine with a bare GTK + WebKitGTK window:
// - It starts "webkitgtk:browserOptions".binary with exactly its "args" (it
//   adds none), in its own environment plus WEBKIT_INSPECTOR_SERVER=
//   127.0.0.1:PORT, through which WebKit inside the program calls back.
// - The program calls webkit_web_context_set_automation_allowed(context,
//   TRUE) on its view's context and handles the context's
//   "automation-started": there it connects the session's "create-web-view"
//   and returns its one web view (webkit_automation_session_set_application_
//   info names the browserName/browserVersion the session reports).
// - That view must have been built with "is-controlled-by-automation" TRUE,
//   else the new session fails: "session not created: The remote session
//   failed to create a new browsing context."
// - The driver must run inside the test's display and bus, so the program
//   it starts gets both; a second launch needs the same DISPLAY and
//   DBUS_SESSION_BUS_ADDRESS to reach the running instance.
// - A screenshot is the last painted frame: it lags a DOM change by a
//   frame or two, so take it a moment after what it should show appeared.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createWriteStream, existsSync, readlinkSync, readFileSync } from 'node:fs';
import { appendFile, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Session, waitFor } from './webdriver.mjs';

const SESSION_SCRIPT = new URL('./desktop_session.sh', import.meta.url).pathname;

// The password of the test user's login keyring, as typed at login.
export const KEYRING_PASSWORD = 'e2e-keyring';

export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

function readEnvFile(file) {
  const values = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) values[line.slice(0, at)] = line.slice(at + 1);
  }
  return values;
}

function alive(pid) {
  return existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
}

export class Desktop {
  // `program`: the program file; `notifier`: the notification-daemon
  // stand-in; `artefacts`: this test's folder for screenshots and logs; `keyring`: a Secret Service on the bus (without
  // one the program keeps its session in "session.json").
  static async start({ program, notifier, artefacts, keyring = false }) {
    const desktop = new Desktop();
    desktop.program = resolve(program);
    desktop.artefacts = artefacts;
    await mkdir(artefacts, { recursive: true });
    desktop.root = await mkdtemp(join(tmpdir(), 'quorilo-e2e-'));
    const folder = async (name, mode = 0o755) => {
      const path = join(desktop.root, name);
      await mkdir(path, { recursive: true, mode });
      return path;
    };
    desktop.home = await folder('home');
    desktop.dataHome = await folder('home/.local/share');
    desktop.configHome = await folder('home/.config');
    desktop.dialogAnswers = join(desktop.root, 'dialog-answers.jsonl');
    desktop.openedUrls = join(desktop.root, 'opened-urls.txt');
    desktop.noticesFile = join(desktop.root, 'notices.txt');
    desktop.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: desktop.home,
      XDG_DATA_HOME: desktop.dataHome,
      XDG_CONFIG_HOME: desktop.configHome,
      XDG_CACHE_HOME: await folder('home/.cache'),
      XDG_RUNTIME_DIR: await folder('runtime', 0o700),
      QUORILO_DIALOG_ANSWERS: desktop.dialogAnswers,
      QUORILO_OPENED_URLS: desktop.openedUrls,
      QUORILO_E2E_KEYRING_PASSWORD: keyring ? KEYRING_PASSWORD : '',
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
    };

    const envFile = join(desktop.root, 'session.env');
    desktop.driverPort = await freePort();
    desktop.driverUrl = `http://127.0.0.1:${desktop.driverPort}`;
    desktop.log = createWriteStream(join(artefacts, 'desktop.log'));
    desktop.session = spawn(
      'xvfb-run',
      ['-a', '-s', '-screen 0 1280x1024x24', 'dbus-run-session', '--', 'bash', SESSION_SCRIPT, envFile, String(desktop.driverPort), desktop.noticesFile, notifier],
      { env: desktop.env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] },
    );
    desktop.session.stdout.pipe(desktop.log, { end: false });
    desktop.session.stderr.pipe(desktop.log, { end: false });

    await waitFor(() => existsSync(envFile), { timeout: 20_000, what: 'the X display and session bus' });
    desktop.display = readEnvFile(envFile);
    await waitFor(
      async () => (await (await fetch(`${desktop.driverUrl}/status`)).json()).value.ready,
      { timeout: 20_000, what: 'WebKitWebDriver' },
    );
    return desktop;
  }

  // Starts the program through WebKitWebDriver; answers the session that
  // drives its web view.
  async launch(args = []) {
    this.view = await Session.start(this.driverUrl, { binary: this.program, args });
    return this.view;
  }

  // The program WebKitWebDriver started, if it runs.
  programPid() {
    const driver = this.display.DRIVER_PID;
    const children = readFileSync(`/proc/${driver}/task/${driver}/children`, 'utf8').trim().split(/\s+/);
    return children.map(Number).find((pid) => {
      try {
        return alive(pid) && readlinkSync(`/proc/${pid}/exe`) === this.program;
      } catch {
        return false;
      }
    });
  }

  // The program killed at once, as by a power cut of the process.
  async killProgram() {
    const pid = this.programPid();
    if (!pid) throw new Error('the program is not running');
    process.kill(pid, 'SIGKILL');
    await waitFor(() => !alive(pid), { what: `process ${pid} to end` });
    await this.view?.end();
    this.view = null;
  }

  // A second start of the program with these arguments, on the same
  // display and bus, as the desktop does for a deep link; answers its exit
  // code once it has handed over and ended.
  async secondLaunch(args, { timeout = 20_000 } = {}) {
    const child = spawn(this.program, args, { env: this.#environment(), stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.pipe(this.log, { end: false });
    child.stderr.pipe(this.log, { end: false });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    const [code] = await once(child, 'exit');
    clearTimeout(timer);
    return code;
  }

  // Runs a short-lived command on this desktop (its display, bus and
  // folders) with `input` on its standard input; answers its exit code and
  // its standard output once it has ended and closed it. What it reports on
  // standard error goes to the desktop's log.
  async run(command, args, { input = '' } = {}) {
    const child = spawn(command, args, { env: this.#environment(), stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.pipe(this.log, { end: false });
    // A command may end before it reads its input, or read none (dbus-send):
    // the pipe it closed is no failure of the run; its exit code tells.
    child.stdin.on('error', (error) => {
      if (error.code !== 'EPIPE') throw error;
    });
    child.stdin.end(input);
    const [code] = await once(child, 'close');
    return { code, stdout };
  }

  // What a program started on this desktop gets.
  #environment() {
    const env = { ...this.env, ...this.display };
    delete env.DRIVER_PID;
    return env;
  }

  // The next file dialog the program opens is answered with `answer` (a
  // path, a list of paths, or null for "cancelled").
  answerDialog(answer) {
    return appendFile(this.dialogAnswers, `${JSON.stringify(answer)}\n`);
  }

  // Every address the program asked the desktop to open, in order.
  async opened() {
    if (!existsSync(this.openedUrls)) return [];
    return (await readFile(this.openedUrls, 'utf8')).split('\n').filter(Boolean);
  }

  // The text on the desktop's clipboard, as a paste elsewhere would get it.
  async clipboard() {
    const { code, stdout } = await this.run('xclip', ['-o', '-selection', 'clipboard']);
    return code === 0 ? stdout : null;
  }

  // The desktop notices the program sent, in order: {summary, body, …}.
  async notices() {
    if (!existsSync(this.noticesFile)) return [];
    const text = await readFile(this.noticesFile, 'utf8');
    return text
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  }

  // The program's local data folder.
  get dataFolder() {
    return join(this.dataHome, 'app.quorilo.uploader');
  }

  // The window as "<name>.png", scrolled to the element `css` selects when
  // given (WebKitGTK's element screenshots come out black under Xvfb).
  async screenshot(name, css) {
    if (!this.view) return null;
    if (css) await (await this.view.find(css)).scrollIntoView();
    await sleep(500); // let the view paint what the DOM already shows
    return this.view.screenshot(join(this.artefacts, `${name}.png`));
  }

  async stop() {
    await this.view?.end();
    this.view = null;
    const group = this.session.pid;
    for (const signal of ['SIGTERM', 'SIGKILL']) {
      try {
        process.kill(-group, signal);
      } catch {
        break; // the group is gone
      }
      if (this.session.exitCode === null && this.session.signalCode === null) {
        await Promise.race([once(this.session, 'exit'), sleep(3000)]);
      }
    }
    this.log.end();
    await rm(this.root, { recursive: true, force: true });
  }
}
