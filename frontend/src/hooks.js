import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { listen } from './ipc.js';

// Calls the latest `handler` on every `event` while the view is shown. A
// registration that finishes after the view has gone is released then.
export function useEvent(event, handler) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const registration = listen(event, () => latest.current());
    return () => {
      registration.then((release) => release(), () => {});
    };
  }, [event]);
}

// Calls the latest `tick` every `period` ms while `period` is set.
export function useInterval(tick, period) {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    if (!period) return undefined;
    const timer = setInterval(() => latest.current(), period);
    return () => clearInterval(timer);
  }, [period]);
}

// A runner of the latest `task` (which gives a promise) with at most one run
// in flight: calls while it runs ask for one more run after it, however
// many they are.
export function useCoalesced(task) {
  const latest = useRef(task);
  latest.current = task;
  return useMemo(() => {
    let running = false;
    let again = false;
    const run = () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      Promise.resolve(latest.current()).finally(() => {
        running = false;
        if (again) {
          again = false;
          run();
        }
      });
    };
    return run;
  }, []);
}

// Whether the page is shown (the window is not hidden or minimised).
export function usePageShown() {
  const read = () => document.visibilityState !== 'hidden';
  const [shown, setShown] = useState(read);
  useEffect(() => {
    const handler = () => setShown(read());
    document.addEventListener('visibilitychange', handler);
    return () => document.removeEventListener('visibilitychange', handler);
  }, []);
  return shown;
}
