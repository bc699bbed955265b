// The program's road to the development service. The e2e build knows the
// service by one fixed address (the base address is a build setting); this
// forwarder listens there and passes every connection on to the service's
// real port. The drills use it to take the service away and bring it back
// without losing what the service holds, and to slow uploads down so that a
// program can be killed while photos are in flight.

import net from 'node:net';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

export class ServiceLink {
  constructor(port, target) {
    this.port = port;
    this.target = target;
    this.server = null;
    this.sockets = new Set();
    this.bytesPerSecond = 0; // 0: no limit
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
  // every open connection breaks off.
  async down() {
    if (!this.server) return;
    const server = this.server;
    this.server = null;
    const closed = new Promise((resolve) => server.close(resolve));
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
    await closed;
  }

  // Uploads (bytes towards the service) pass at most this fast; 0 lifts it.
  throttle(bytesPerSecond) {
    this.bytesPerSecond = bytesPerSecond;
  }

  #forward(client) {
    const upstream = net.connect(this.target, '127.0.0.1');
    this.sockets.add(client);
    this.sockets.add(upstream);
    const drop = () => {
      client.destroy();
      upstream.destroy();
      this.sockets.delete(client);
      this.sockets.delete(upstream);
    };
    client.on('error', drop).on('close', drop);
    upstream.on('error', drop).on('close', drop);
    upstream.pipe(client);
    // Towards the service: one chunk at a time, each held back for as long
    // as it takes at the throttled rate and until the service took it.
    client.on('data', (chunk) => {
      client.pause();
      const written = upstream.write(chunk) ? Promise.resolve() : once(upstream, 'drain');
      const held = this.bytesPerSecond > 0 ? sleep((chunk.length / this.bytesPerSecond) * 1000) : null;
      Promise.all([written, held]).then(() => client.resume(), drop);
    });
  }

  async close() {
    await this.down();
  }
}
