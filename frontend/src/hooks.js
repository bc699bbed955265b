import { useEffect, useRef } from 'preact/hooks';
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
