// The page's only way to the native side: the channel object that the
// program injects before the page loads (docs/page-channel.md).

function channel() {
  return window.__QUORILO_IPC__;
}

// Sends one command; resolves with its JSON value, rejects with the error.
export function invoke(cmd, args = {}) {
  try {
    return Promise.resolve(channel().invoke(cmd, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Registers `handler` for a native event and resolves with its release.
// Handlers never read the payload: every event only says "read again".
export async function listen(event, handler) {
  const ipc = channel();
  const callback = ipc.transformCallback(() => handler());
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  } catch (error) {
    ipc.unregisterCallback(callback);
    throw error;
  }
  return () => {
    ipc.unregisterCallback(callback);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

// The text shown for a failed call: the program's own commands reject with
// the user's sentence, which is shown unchanged.
export function errorText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error && reason.message) return reason.message;
  return 'Something went wrong';
}

// Calls a command that reports its progress through a callback the page
// does not read (the update download).
export async function invokeIgnoringProgress(cmd, args) {
  const ipc = channel();
  const onEvent = ipc.transformCallback(() => {});
  try {
    return await invoke(cmd, { ...args, onEvent });
  } finally {
    ipc.unregisterCallback(onEvent);
  }
}
