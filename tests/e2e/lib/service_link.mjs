// The program's road to the development service. The e2e build knows the
// service by one fixed address (the base address is a build setting); this
// forwarder listens there and passes every connection on to the service's
// real port. The drills use it to take the service away and bring it back
// without losing what the service holds, and to slow uploads down so that a
// program can be killed while photos are in flight.
//
// It also follows the requests that pass, so that a scenario can wait until
// those in flight have ended before it says that nothing more is sent: on a
// slow link an upload takes seconds to land, longer on a busy machine.

import net from 'node:net';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

import { waitFor } from './webdriver.mjs';

// The two upload calls: a photo's first pass and its original.
const isUpload = (request) => /\/photos\/(upload|[^/]+\/original)$/.test(request?.path);

export class ServiceLink {
  #open = null;

  constructor(port, target) {
    this.port = port;
    this.target = target;
    this.server = null;
    this.connections = new Set();
    this.bytesPerSecond = 0; // 0: no limit
    this.held = null; // while uploads are held: settles on release()
    // Every request the program began, in order: {method, path, ended}.
    this.requests = [];
    this.lastChange = Date.now(); // when a request last began or ended
  }

  static async open(port, target) {
    const link = new ServiceLink(port, target);
    await link.up();
    return link;
  }

  // Listens again: the service is back.
  async up() {
    if (this.server) return;
    this.server = net.createServer((client) => this.#forward(client));
    this.server.on('error', () => {});
    this.server.listen(this.port, '127.0.0.1');
    await once(this.server, 'listening');
  }

  // The service is gone: the listener closes (connections are refused) and
  // every open connection breaks off on the program's side. What already
  // went on towards the service stays sent, and the service finishes with it
  // (see settled()).
  async down() {
    if (!this.server) return;
    const server = this.server;
    this.server = null;
    const closed = new Promise((resolve) => server.close(resolve));
    for (const { client } of this.connections) client.destroy();
    await closed;
  }

  // Uploads (bytes towards the service) pass at most this fast; 0 lifts it.
  throttle(bytesPerSecond) {
    this.bytesPerSecond = bytesPerSecond;
  }

  // Uploads stall where they are, both ways, until release(): none ends
  // meanwhile, so none frees its upload slot for another photo. Other calls
  // pass.
  hold() {
    this.held ??= new Promise((open) => (this.#open = open));
  }

  release() {
    this.#open?.();
    this.held = null;
  }

  // The upload requests begun so far, ended or not.
  uploads() {
    return this.requests.filter(isUpload);
  }

  // The upload requests on their way now.
  uploadsInFlight() {
    return this.uploads().filter((r) => !r.ended);
  }

  // Waits until every request on the link has ended (the service answered
  // it, or closed its connection: either way the service is done with it)
  // and the `more` uploads after the first `since` that the program may
  // still begin (photos it had in hand) have begun and ended too. Where
  // fewer come, the link carrying nothing for `quiet` ms ends the wait. It
  // ends at once when more than `more` began, for the caller to report.
  async settled({ since = this.uploads().length, more = 0, quiet = 5000, timeout = 120_000 } = {}) {
    await waitFor(
      () => {
        const begun = this.uploads().length - since;
        if (begun > more) return true;
        if (this.requests.some((r) => !r.ended)) return false;
        return begun === more || Date.now() - this.lastChange >= quiet;
      },
      { timeout, interval: 100, what: 'the requests on the link to end' },
    );
  }

  #forward(client) {
    const upstream = net.connect(this.target, '127.0.0.1');
    // `request`: the one the connection carries that the service has not
    // answered yet (HTTP/1.1 without pipelining: one at a time).
    const connection = { client, upstream, request: null, head: '', answer: '' };
    this.connections.add(connection);
    // Towards the service: one chunk at a time, held back for as long as it
    // takes at the throttled rate, then passed on; the next is read once the
    // service took it. Held before it is passed on, so that the program's
    // next request is read as soon as the program sends it.
    let forwarded = Promise.resolve();
    client.on('data', (chunk) => {
      const request = this.#sent(connection, chunk);
      client.pause();
      const wait = this.bytesPerSecond > 0 ? (chunk.length / this.bytesPerSecond) * 1000 : 0;
      forwarded = sleep(wait)
        .then(() => isUpload(request) && this.held)
        .then(() => upstream.write(chunk) || once(upstream, 'drain'))
        .then(() => client.resume(), () => client.destroy());
    });
    // The program's end closed: the service still gets all the program sent,
    // then the end of the connection, and closes its side once done.
    const programGone = () => forwarded.then(() => upstream.end());
    client.on('error', programGone).on('close', programGone);
    // Towards the program: answers are small, passed on as they come.
    let answered = Promise.resolve();
    upstream.on('data', (chunk) => {
      const request = connection.request;
      this.#answered(connection, chunk);
      answered = answered
        .then(() => isUpload(request) && this.held)
        .then(() => client.writable && client.write(chunk));
    });
    upstream.on('error', () => {}).on('close', () => {
      if (connection.request) this.#ended(connection.request);
      this.connections.delete(connection);
      answered.then(() => client.destroy());
    });
  }

  // Bytes from the program: the first after an answer begin a request.
  // Answers the request they belong to.
  #sent(connection, chunk) {
    if (!connection.request) {
      connection.request = { method: undefined, path: undefined, ended: false };
      connection.head = '';
      connection.answer = '';
      this.requests.push(connection.request);
      this.lastChange = Date.now();
    }
    const request = connection.request;
    if (request.method === undefined) {
      connection.head += chunk.toString('latin1', 0, 4096);
      const end = connection.head.indexOf('\r\n');
      if (end >= 0) [request.method, request.path] = connection.head.slice(0, end).split(' ');
    }
    return request;
  }

  // Bytes from the service: the head of an answer that is not an interim
  // one (1xx, such as "100 Continue") ends the request.
  #answered(connection, chunk) {
    const request = connection.request;
    if (!request) return; // the rest of an answer already seen
    connection.answer += chunk.toString('latin1');
    for (;;) {
      const end = connection.answer.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!/^HTTP\/\S+ 1\d\d /.test(connection.answer)) break;
      connection.answer = connection.answer.slice(end + 4);
    }
    this.#ended(request);
    connection.request = null;
  }

  #ended(request) {
    request.ended = true;
    this.lastChange = Date.now();
  }

  async close() {
    this.release();
    await this.down();
    for (const { upstream } of this.connections) upstream.destroy();
  }
}
