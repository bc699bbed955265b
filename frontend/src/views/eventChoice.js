// The event card's choices and the rules that tie them together. Every change
// goes through `reduceEventChoice`, so the rules hold whichever path made the
// change: a refreshed list, an open request, a click.

// The sub-event picker's value for "New sub-event…".
export const NEW_SUB_EVENT = '__new';

// The service's account type whose users, having no photo storage, see
// Original as a locked choice that points to the plans with storage.
const LOCKED_ORIGINAL_ACCOUNT_TYPE = 'photographer';

export function initialEventChoice() {
  return {
    eventList: [],
    selectedEventId: '',
    subEventChoice: '',
    newSubEventName: '',
    addingSubEvent: false,
    audienceChoice: 'group',
    chosenMembers: [],
    memberSearch: '',
    qualityChoice: 'standard',
    keepWatching: false,
    storageFigures: null,
    pendingScan: null,
    scanning: false,
    starting: false,
    cardNotice: '',
    // What the user's last action on the card went into; it stays until the
    // next one, whatever reloads meanwhile.
    cardError: '',
    // Why the event list could not be read; the next list read replaces it.
    listError: '',
    pendingOpenEventId: null,
    // The card loads the events as soon as it starts, so it starts loading:
    // the "No events yet" hint must not flash before the first answer.
    refreshingEvents: true,
  };
}

// `change` is a partial state, or a function of the state giving one.
export function reduceEventChoice(state, change) {
  const patch = typeof change === 'function' ? change(state) : change;
  if (!patch) return state;
  return settle(state, { ...state, ...patch });
}

function settle(before, state) {
  let next = state;
  if (next.pendingOpenEventId !== null && next.eventList.length > 0) next = openRequestedEvent(next);
  if (next.selectedEventId !== before.selectedEventId) {
    next = { ...next, audienceChoice: 'group', chosenMembers: [], memberSearch: '' };
  }
  if (next.subEventChoice !== '' && !subEventChoiceFits(next.subEventChoice, selectedEvent(next))) {
    next = { ...next, subEventChoice: '' };
  }
  const members = selectedEvent(next)?.members ?? [];
  if (next.chosenMembers.some((id) => !members.some((member) => member.id === id))) {
    // A member who left the event (seen at a refresh) is no longer chosen.
    next = { ...next, chosenMembers: next.chosenMembers.filter((id) => members.some((member) => member.id === id)) };
  }
  return next;
}

// A sub-event choice only stands for an event that takes sub-events: an
// event whose sub-events are locked sends its photos to Unsorted, as its
// locked box says, and "New sub-event…" would leave the add buttons disabled
// with no picker to change it.
function subEventChoiceFits(choice, event) {
  if (!event) return choice === NEW_SUB_EVENT;
  if (!event.sub_events_allowed) return false;
  return choice === NEW_SUB_EVENT || event.sub_events.some((sub) => sub.id === choice);
}

function openRequestedEvent(state) {
  const event = state.eventList.find((candidate) => candidate.id === state.pendingOpenEventId);
  if (!event) {
    return {
      ...state,
      pendingOpenEventId: null,
      cardNotice: "That event isn't in this account's list: check you're signed in to the right account, or click Refresh.",
    };
  }
  return {
    ...state,
    pendingOpenEventId: null,
    selectedEventId: event.id,
    pendingScan: null,
    cardNotice: `${event.name} is chosen. Choose the quality, then add a folder.`,
  };
}

// A `list_events` answer: the selection stays where it can, else the first.
export function eventsLoaded(state, answer) {
  const eventList = readEvents(answer);
  const kept = eventList.some((event) => event.id === state.selectedEventId);
  return {
    eventList,
    listError: '',
    selectedEventId: kept ? state.selectedEventId : (eventList[0]?.id ?? ''),
  };
}

// A `photo_storage` answer [limit, used]; anything else is no answer.
export function readStorageFigures(answer) {
  if (!Array.isArray(answer) || !Number.isFinite(answer[0]) || !Number.isFinite(answer[1])) return null;
  return { limit: answer[0], used: answer[1] };
}

// The native side writes every key; a malformed answer still never breaks
// the card: odd elements are dropped, odd fields read as empty.
function readEvents(answer) {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((event) => event && typeof event === 'object' && (typeof event.id === 'string' || typeof event.id === 'number'))
    .map((event) => ({
      id: String(event.id),
      name: typeof event.name === 'string' ? event.name : 'Untitled',
      photo_count: Number.isFinite(event.photo_count) ? event.photo_count : 0,
      originals_ok: event.originals_ok === true,
      is_group: event.is_group === true,
      sub_events_allowed: event.sub_events_allowed === true,
      sub_events: readNamed(event.sub_events),
      plans_url: typeof event.plans_url === 'string' ? event.plans_url : '',
      members: readNamed(event.members),
    }));
}

function readNamed(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((item) => item && (typeof item.id === 'string' || typeof item.id === 'number'))
    .map((item) => ({ id: String(item.id), name: typeof item.name === 'string' ? item.name : '' }));
}

// A `scan_photos` answer, with missing lists read as empty.
export function readScan(answer) {
  const scan = answer && typeof answer === 'object' ? answer : {};
  const paths = (list) => (Array.isArray(list) ? list.filter((path) => typeof path === 'string') : []);
  return {
    files: paths(scan.files),
    unsupported: paths(scan.unsupported),
    bytes: Number.isFinite(scan.bytes) ? scan.bytes : 0,
    source: typeof scan.source === 'string' ? scan.source : '',
    folder: typeof scan.folder === 'string' && scan.folder !== '' ? scan.folder : null,
  };
}

export function selectedEvent(state) {
  return state.eventList.find((event) => event.id === state.selectedEventId) ?? null;
}

export function selectedSubEvent(state) {
  const event = selectedEvent(state);
  return event?.sub_events.find((sub) => sub.id === state.subEventChoice) ?? null;
}

export function originalOffered(state) {
  return state.storageFigures !== null && state.storageFigures.limit > 0 && selectedEvent(state)?.originals_ok === true;
}

export function originalLocked(state, accountType) {
  return (
    !originalOffered(state) &&
    accountType === LOCKED_ORIGINAL_ACCOUNT_TYPE &&
    selectedEvent(state)?.originals_ok === true &&
    state.storageFigures !== null &&
    state.storageFigures.limit <= 0
  );
}

export function effectiveQuality(state) {
  return state.qualityChoice === 'original' && !originalOffered(state) ? 'standard' : state.qualityChoice;
}

export function storageLeft(state) {
  const figures = state.storageFigures;
  return figures ? Math.max(0, figures.limit - figures.used) : 0;
}

export function visibleMembers(state) {
  const members = selectedEvent(state)?.members ?? [];
  const search = state.memberSearch.trim().toLowerCase();
  if (search === '') return members;
  return members.filter((member) => member.name.toLowerCase().includes(search));
}

// A folder scan that keeps watching may start with no photos in it yet.
export function watchesFolder(state) {
  return Boolean(state.pendingScan?.folder) && state.keepWatching;
}

// Who can see, as `add_photos` stores it; everyone in the group is no limit.
const VISIBILITY = { faces: 'faces', custom: 'restricted' };

// The eleven arguments of `add_photos` for the current choices.
export function uploadArguments(state) {
  const event = selectedEvent(state);
  const sub = selectedSubEvent(state);
  const scan = state.pendingScan;
  const audience = event.is_group ? state.audienceChoice : 'group';
  return {
    eventId: event.id,
    eventName: event.name,
    quality: effectiveQuality(state),
    files: scan.files,
    unsupported: scan.unsupported,
    source: scan.source,
    watchFolder: watchesFolder(state) ? scan.folder : null,
    subEventId: sub ? sub.id : null,
    subEventName: sub ? sub.name : null,
    visibility: VISIBILITY[audience] ?? null,
    audienceIds: audience === 'custom' ? state.chosenMembers : [],
  };
}
