import { useLayoutEffect, useRef } from 'preact/hooks';
import { formatGigabytes, groupDigits, plural, qualityLabels } from '../format.js';
import { effectiveQuality, selectedSubEvent, storageLeft, watchesFolder } from './eventChoice.js';

// The summary of a scan before it is queued. Every line follows the current
// choices, so changing one while the box is open changes what is sent.
// The box comes into view and takes the focus when it opens, and comes into
// view again when the face-consent card above it comes or goes
// (`faceCardShown`), which moves it down or up.
export function ConfirmUpload({ events, event, onStart, faceCardShown }) {
  const { state, change } = events;
  const box = useRef(null);
  useLayoutEffect(() => box.current.focus({ preventScroll: true }), []);
  useLayoutEffect(() => box.current.scrollIntoView({ block: 'nearest' }), [faceCardShown]);
  const scan = state.pendingScan;
  const count = scan.files.length;
  const sub = selectedSubEvent(state);
  const quality = effectiveQuality(state);
  const watch = watchesFolder(state);
  const others = scan.unsupported.length;

  return (
    <div class="confirm" role="dialog" aria-label="Confirm the upload" tabIndex={-1} ref={box}>
      <p class="confirm-title">
        Add {groupDigits(count)} {plural(count, 'photo', 'photos')} to {event.name}
        {sub ? ` · ${sub.name}` : ''}?
      </p>
      <p class="small muted">{summary(state, event, sub, quality)}</p>
      {others > 0 && (
        <p class="small warn-text">
          {others} other photo {plural(others, 'file', 'files')} (HEIC, RAW and so on) can't be sent yet;{' '}
          {plural(others, "it's", "they're")} listed in the upload's details.
        </p>
      )}
      {quality === 'original' && state.storageFigures && <OriginalsLine bytes={scan.bytes} left={storageLeft(state)} />}
      {watch && <p class="small muted">Then keeps watching the folder for new photos.</p>}
      <div class="row">
        <button class="secondary" onClick={() => change({ pendingScan: null })}>
          Cancel
        </button>
        <button class="primary" disabled={state.starting || (count === 0 && !watch)} onClick={onStart}>
          {state.starting ? 'Starting…' : 'Start upload'}
        </button>
      </div>
    </div>
  );
}

function summary(state, event, sub, quality) {
  const scan = state.pendingScan;
  const parts = [
    `From ${scan.folder ? `"${scan.source}"` : scan.source}`,
    formatGigabytes(scan.bytes),
    qualityLabels[quality],
  ];
  if (event.is_group) parts.push(audienceText(state));
  if (!sub && event.sub_events_allowed) parts.push('Unsorted');
  return parts.join(' · ');
}

function audienceText(state) {
  if (state.audienceChoice === 'group') return 'Everyone in the group';
  if (state.audienceChoice === 'faces') return 'Only people in the photos';
  const chosen = state.chosenMembers.length;
  return chosen > 0 ? `${chosen} chosen ${plural(chosen, 'person', 'people')}` : 'Only you';
}

function OriginalsLine({ bytes, left }) {
  const need = formatGigabytes(bytes);
  const room = formatGigabytes(left);
  if (bytes > left) {
    return (
      <p class="small warn-text">
        Originals need about {need}, more than the {room} of photo storage left: the photos that fit go up; the rest
        wait, with their originals, until you free up space or upgrade.
      </p>
    );
  }
  return (
    <p class="small muted">
      Originals need about {need}; {room} of photo storage left.
    </p>
  );
}
