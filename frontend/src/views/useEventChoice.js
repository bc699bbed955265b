import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke, errorText } from '../ipc.js';
import { plural } from '../format.js';
import {
  initialEventChoice,
  reduceEventChoice,
  eventsLoaded,
  readStorageFigures,
  readScan,
  selectedEvent,
  uploadArguments,
  watchesFolder,
} from './eventChoice.js';

const FOLDER_DIALOG = { directory: true, multiple: false, title: 'Choose a folder of photos' };
const FILES_DIALOG = {
  multiple: true,
  title: 'Choose photos',
  filters: [
    {
      name: 'Photos',
      extensions: ['jpg', 'jpeg', 'png', 'heic', 'heif', 'tif', 'tiff', 'webp', 'dng', 'cr2', 'cr3', 'nef', 'arw', 'raf', 'orf', 'rw2'],
    },
  ],
};

// The event card's state (event list, storage figures, choices) and its
// operations, kept in MainView so the focus handler and the upload list can
// reload the events. `openRequest` is an event id to open (or null), which
// `onOpenRequestTaken(id)` reports once an event list has taken it.
export function useEventChoice(openRequest, onOpenRequestTaken) {
  const store = useRef(null);
  if (store.current === null) store.current = initialEventChoice();
  const [, rerender] = useState(0);
  const taken = useRef(onOpenRequestTaken);
  taken.current = onOpenRequestTaken;

  const actions = useMemo(() => {
    const current = () => store.current;
    // Applied at once, so an operation reads what the one before it wrote.
    const change = (patch) => {
      const next = reduceEventChoice(store.current, patch);
      if (next === store.current) return;
      const requested = store.current.pendingOpenEventId;
      store.current = next;
      rerender((count) => count + 1);
      if (requested !== null && next.pendingOpenEventId === null) taken.current(requested);
    };

    async function loadEvents() {
      change({ refreshingEvents: true });
      await Promise.allSettled([
        invoke('list_events').then(
          (answer) => change((state) => eventsLoaded(state, answer)),
          (error) => change({ listError: errorText(error) }),
        ),
        invoke('photo_storage').then((answer) => {
          const storageFigures = readStorageFigures(answer);
          if (storageFigures) change({ storageFigures });
        }, () => {}),
      ]);
      change({ refreshingEvents: false });
    }

    // A request that comes while the card is shown: the event may be new,
    // so the list is read again before it is looked up.
    async function openRequested(id) {
      await loadEvents();
      change({ pendingOpenEventId: id });
    }

    async function addSubEvent() {
      const state = current();
      const event = selectedEvent(state);
      const name = state.newSubEventName.trim();
      if (!event || name === '' || state.addingSubEvent) return;
      change({ addingSubEvent: true, cardError: '' });
      try {
        const answer = await invoke('create_sub_event', { eventId: event.id, name });
        if (typeof answer?.id !== 'string' || typeof answer.name !== 'string') throw new Error('unexpected answer');
        const created = { id: answer.id, name: answer.name };
        change((now) => ({
          eventList: now.eventList.map((candidate) =>
            candidate.id !== event.id || candidate.sub_events.some((known) => known.id === created.id)
              ? candidate
              : { ...candidate, sub_events: [...candidate.sub_events, created] },
          ),
        }));
        loadEvents();
        change({ subEventChoice: created.id, newSubEventName: '' });
      } catch (error) {
        change({ cardError: errorText(error) });
      }
      change({ addingSubEvent: false });
    }

    // `recheckFaceConsent(reopen)` may bring the face-consent card back.
    async function pickPhotos(folder, recheckFaceConsent) {
      change({ cardError: '', cardNotice: '', pendingScan: null });
      if (!selectedEvent(current())) return;
      recheckFaceConsent(true);
      let picked;
      try {
        picked = await invoke('plugin:dialog|open', { options: folder ? FOLDER_DIALOG : FILES_DIALOG });
      } catch {
        return;
      }
      const paths = (Array.isArray(picked) ? picked : [picked]).filter((path) => typeof path === 'string');
      if (paths.length === 0) return;
      change({ scanning: true });
      try {
        const scan = readScan(await invoke('scan_photos', { paths }));
        change((state) => scanAnswered(state, scan));
      } catch (error) {
        change({ cardError: errorText(error) });
      }
      change({ scanning: false });
    }

    // `loadQueue` shows the new job in the upload list.
    async function startUpload(loadQueue) {
      const state = current();
      const event = selectedEvent(state);
      if (!event || !state.pendingScan || state.starting) return;
      change({ starting: true });
      const watch = watchesFolder(state);
      try {
        const answer = await invoke('add_photos', uploadArguments(state));
        const count = Number.isFinite(answer) ? answer : state.pendingScan.files.length;
        change({ pendingScan: null, cardNotice: queuedNotice(count, event.name, watch) });
        loadQueue();
      } catch (error) {
        change({ cardError: errorText(error) });
      }
      change({ starting: false });
    }

    // A request held from before waits for the list the start reads.
    function start(held) {
      loadEvents();
      if (held !== null) change({ pendingOpenEventId: held });
    }

    return { start, openRequested, shared: { change, loadEvents, addSubEvent, pickPhotos, startUpload } };
  }, []);

  const seenRequest = useRef(openRequest);
  useEffect(() => actions.start(openRequest), []);
  useEffect(() => {
    if (openRequest === seenRequest.current) return;
    seenRequest.current = openRequest;
    if (openRequest !== null) actions.openRequested(openRequest);
  }, [openRequest]);

  return { state: store.current, ...actions.shared };
}

function scanAnswered(state, scan) {
  if (scan.files.length > 0 || (scan.folder && state.keepWatching)) return { pendingScan: scan };
  const others = scan.unsupported.length;
  if (others === 0) return { cardError: 'No photos found there.' };
  return {
    cardError: `No JPEG or PNG photos there: ${others} other photo ${plural(others, 'file', 'files')} (HEIC, RAW and so on), which the app can't send yet.`,
  };
}

function queuedNotice(count, eventName, watch) {
  const photos = `${count} ${plural(count, 'photo', 'photos')}`;
  return watch
    ? `${photos} queued for ${eventName}. New photos saved in that folder will follow.`
    : `${photos} added to the queue for ${eventName}.`;
}
