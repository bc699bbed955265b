import { useLayoutEffect, useRef } from 'preact/hooks';
import { formatGigabytes, plural, qualityLabels } from '../format.js';
import { SITE_NAME, openUrl } from '../site.js';
import {
  NEW_SUB_EVENT,
  effectiveQuality,
  originalLocked,
  originalOffered,
  selectedEvent,
  storageLeft,
  visibleMembers,
} from './eventChoice.js';
import { ConfirmUpload } from './ConfirmUpload.jsx';

// The search box shows once an event has more members than fit at a glance.
const MEMBERS_WITHOUT_SEARCH = 6;

// Where the photos go, who sees them, in which quality; then the folder or
// the files, the summary and the start. `events` is MainView's
// useEventChoice. `faceCardShown` tells whether the face-consent card shows
// above: what a click here brings up stays in view when that card comes.
export function EventCard({ status, events, loadQueue, recheckFaceConsent, faceCardShown }) {
  const { state, change } = events;
  const outcome = useRef(null);
  // The lines' holder draws no box of its own (they are the card's items),
  // so the line itself is brought into view.
  useLayoutEffect(() => {
    if (state.cardError || state.cardNotice) outcome.current.lastElementChild?.scrollIntoView({ block: 'nearest' });
  }, [state.cardError, state.cardNotice, faceCardShown]);
  const event = selectedEvent(state);
  const pickBlocked = !event || state.subEventChoice === NEW_SUB_EVENT || state.scanning || state.pendingScan !== null;

  return (
    <section class="card">
      <EventField state={state} change={change} event={event} loadEvents={events.loadEvents} />
      {event?.is_group && <AudienceField state={state} change={change} event={event} />}
      {event && <SubEventField state={state} change={change} event={event} addSubEvent={events.addSubEvent} />}
      <QualityField state={state} change={change} event={event} accountType={status.account_type} />
      <label class="check">
        <input
          type="checkbox"
          checked={state.keepWatching}
          onChange={(e) => change({ keepWatching: e.currentTarget.checked })}
        />
        <span>
          <strong>Keep uploading new photos from this folder</strong>
          <span class="hint block">
            After the photos already in it are uploaded, the app keeps checking the folder. Anything you export or
            copy into it later, like the next batch from Lightroom, uploads by itself. (Works with Add a folder.)
          </span>
        </span>
      </label>
      <div class="row">
        <button class="primary" disabled={pickBlocked} onClick={() => events.pickPhotos(true, recheckFaceConsent)}>
          {state.scanning ? 'Checking the photos…' : 'Add a folder'}
        </button>
        <button class="secondary" disabled={pickBlocked} onClick={() => events.pickPhotos(false, recheckFaceConsent)}>
          Add photos
        </button>
      </div>
      {state.subEventChoice === NEW_SUB_EVENT && (
        <p class="small muted">Add the new sub-event first (or choose another), then add photos.</p>
      )}
      {state.pendingScan && event && (
        <ConfirmUpload
          events={events}
          event={event}
          onStart={() => events.startUpload(loadQueue)}
          faceCardShown={faceCardShown}
        />
      )}
      <div class="card-status" aria-live="polite" ref={outcome}>
        {state.cardNotice && <p class="small ok">{state.cardNotice}</p>}
        {state.cardError && <p class="error">{state.cardError}</p>}
        {state.listError && <p class="error">{state.listError}</p>}
      </div>
    </section>
  );
}

function eventName(event) {
  return `${event.name}${event.is_group ? ' · Group' : ''}`;
}

function eventOptionText(event) {
  return `${eventName(event)} (${event.photo_count})`;
}

function EventField({ state, change, event, loadEvents }) {
  return (
    <div class="field">
      <div class="bar">
        <label for="event">Event</label>
        <button class="link small" disabled={state.refreshingEvents} onClick={loadEvents}>
          {state.refreshingEvents ? 'Refreshing…' : 'Refresh'}
        </button>
      </div>
      {/* The closed list shows the chosen event as its name, cut short when
          it is long, and its count, always whole. */}
      <div class="picker" data-name={event ? eventName(event) : ''} data-count={event ? `(${event.photo_count})` : ''}>
        <select id="event" value={state.selectedEventId} onChange={(e) => change({ selectedEventId: e.currentTarget.value })}>
          {state.eventList.map((item) => (
            <option key={item.id} value={item.id}>
              {eventOptionText(item)}
            </option>
          ))}
        </select>
      </div>
      {event?.is_group && <p class="hint">Group event: choose below who sees these photos.</p>}
      {state.eventList.length === 0 && !state.refreshingEvents && (
        <p class="hint">No events yet. Create one on {SITE_NAME}, then come back here.</p>
      )}
    </div>
  );
}

function AudienceField({ state, change, event }) {
  const everyone = event.members.length === 0
    ? 'Every member, as soon as the upload finishes'
    : `All ${event.members.length + 1} members, as soon as the upload finishes`;
  const choices = [
    ['group', 'Everyone in the group', everyone],
    ['faces', 'Only people in the photos', "Matched to each member's selfie after upload"],
    ['custom', 'Only people I choose', 'Pick members by name'],
  ];
  return (
    <div class="field">
      <span>Who can see</span>
      <div class="choices" role="radiogroup" aria-label="Who can see">
        {choices.map(([value, title, hint]) => (
          <label class="choice" key={value}>
            <input
              type="radio"
              name="audience"
              value={value}
              checked={state.audienceChoice === value}
              onChange={() => change({ audienceChoice: value })}
            />
            <span>
              <strong>{title}</strong>
              <span class="hint block">{hint}</span>
            </span>
          </label>
        ))}
      </div>
      {state.audienceChoice === 'custom' && <MemberPicker state={state} change={change} event={event} />}
    </div>
  );
}

function MemberPicker({ state, change, event }) {
  if (event.members.length === 0) {
    return <p class="hint">No other members yet: only you will see these photos until people join.</p>;
  }
  const chosen = state.chosenMembers;
  const toggle = (id, ticked) =>
    change((now) => ({
      chosenMembers: ticked
        ? now.chosenMembers.includes(id) ? now.chosenMembers : [...now.chosenMembers, id]
        : now.chosenMembers.filter((known) => known !== id),
    }));
  return (
    <div class="members">
      {event.members.length > MEMBERS_WITHOUT_SEARCH && (
        <input
          class="text"
          type="search"
          placeholder="Search by name"
          aria-label="Search members"
          value={state.memberSearch}
          onInput={(e) => change({ memberSearch: e.currentTarget.value })}
        />
      )}
      <div class="member-list">
        {visibleMembers(state).map((member) => (
          <label class="check" key={member.id}>
            <input
              type="checkbox"
              checked={chosen.includes(member.id)}
              onChange={(e) => toggle(member.id, e.currentTarget.checked)}
            />
            <span>{member.name}</span>
          </label>
        ))}
      </div>
      <p class="hint">
        You always see your own photos.{' '}
        {chosen.length === 0
          ? 'Nobody picked yet: only you will see them.'
          : `Sharing with ${chosen.length} ${plural(chosen.length, 'person', 'people')}.`}
      </p>
    </div>
  );
}

function seePlans(event) {
  openUrl(event.plans_url).catch(() => {});
}

function Locked({ children, event }) {
  return (
    <div class="locked">
      <span>
        <span aria-hidden="true">🔒 </span>
        {children}
      </span>
      <button class="link" onClick={() => seePlans(event)}>
        See plans
      </button>
    </div>
  );
}

function SubEventField({ state, change, event, addSubEvent }) {
  return (
    <div class="field">
      {event.sub_events_allowed ? (
        <>
          <label for="subevent">Sub-event</label>
          <select
            id="subevent"
            value={state.subEventChoice}
            onChange={(e) => change({ subEventChoice: e.currentTarget.value })}
          >
            <option value="">Not sure (Unsorted)</option>
            {event.sub_events.map((sub) => (
              <option key={sub.id} value={sub.id}>
                {sub.name}
              </option>
            ))}
            <option value={NEW_SUB_EVENT}>New sub-event…</option>
          </select>
          {state.subEventChoice === NEW_SUB_EVENT && (
            <NewSubEvent state={state} change={change} addSubEvent={addSubEvent} />
          )}
        </>
      ) : (
        <>
          <span>Sub-event</span>
          <Locked event={event}>
            Sub-events need {event.is_group ? "the group's" : 'the'} Tollivar plan. Photos go to Unsorted.
          </Locked>
        </>
      )}
    </div>
  );
}

function NewSubEvent({ state, change, addSubEvent }) {
  const box = useRef(null);
  useLayoutEffect(() => box.current?.focus(), []);
  const canAdd = !state.addingSubEvent && state.newSubEventName.trim() !== '';
  return (
    <div class="row add-row">
      <input
        ref={box}
        class="text"
        maxLength={40}
        placeholder="Haldi, Sangeet, Day 2…"
        aria-label="New sub-event name"
        value={state.newSubEventName}
        onInput={(e) => change({ newSubEventName: e.currentTarget.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && canAdd) addSubEvent();
        }}
      />
      <button class="secondary" disabled={!canAdd} onClick={addSubEvent}>
        {state.addingSubEvent ? 'Adding…' : 'Add'}
      </button>
    </div>
  );
}

const QUALITY_HINTS = {
  standard: () => '2048 px on the long side: sharp on any screen.',
  hd: () => 'Full resolution, up to 4032 px on the long side.',
  original: (left) =>
    'The JPEG exactly as you exported it, metadata kept (location removed), up to 30 MB each; a bigger file is ' +
    're-encoded to fit, at full size where it can be. PNGs, and JPEGs over 95 MB, go up in HD instead. The gallery ' +
    `fills first, then the originals follow. ${left} of photo storage left.`,
};

function QualityField({ state, change, event, accountType }) {
  const quality = effectiveQuality(state);
  const offered = originalOffered(state) ? ['standard', 'hd', 'original'] : ['standard', 'hd'];
  const locked = originalLocked(state, accountType);
  return (
    <div class="field">
      <span>Quality</span>
      <div class="segmented" role="radiogroup" aria-label="Quality">
        {offered.map((value) => (
          <button
            key={value}
            role="radio"
            aria-checked={value === quality ? 'true' : 'false'}
            class={value === quality ? 'on' : undefined}
            onClick={() => change({ qualityChoice: value })}
          >
            {qualityLabels[value]}
          </button>
        ))}
        {locked && (
          <button role="radio" aria-checked="false" class="muted" disabled title="Originals come with the Brisane and Corvelle plans">
            <span aria-hidden="true">🔒 </span>
            Original
          </button>
        )}
      </div>
      {locked && (
        <Locked event={event}>
          Originals (your JPEGs exactly as exported, for clients to download) need the Brisane or Corvelle plan, which
          bring photo storage.
        </Locked>
      )}
      <p class="hint">{QUALITY_HINTS[quality](formatGigabytes(storageLeft(state)))}</p>
    </div>
  );
}
