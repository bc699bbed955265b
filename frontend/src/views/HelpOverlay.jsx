import { useEffect, useRef } from 'preact/hooks';
import { SITE_NAME, computerWord, openGuide, trayPlace } from '../site.js';

// How to use the app, over everything; Escape or a click beside the panel
// closes it.
export function HelpOverlay({ onClose }) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (event) => {
      if (event.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div
      class="overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div class="panel" role="dialog" aria-modal="true" aria-label="How to use Quorilo Uploader">
        <div class="bar">
          <h2>How to use Quorilo Uploader</h2>
          <button class="link" onClick={onClose}>Close</button>
        </div>
        <ol class="steps">
          <li>
            <b>Choose the event</b>, the sub-event and the quality. Made an event just now on {SITE_NAME}?
            Click Refresh.
          </li>
          <li>
            <b>Group event?</b> Choose who can see: everyone, only people in the photos, or people you pick.
          </li>
          <li>
            <b>Add a folder</b> (subfolders too) or <b>Add photos</b>, check the summary and click{' '}
            <b>Start upload</b>.
          </li>
          <li>
            <b>Let it run.</b> Close the window if you like: it carries on from {trayPlace}. Keep the lid
            open.
          </li>
          <li>
            <b>When it's in</b>, Quorilo sends one notification, and with face recognition on it finds the
            people in the photos by itself a couple of minutes later.
          </li>
          <li>
            <b>Something missing?</b> Click Details on the upload to see which photos weren't added and
            why; Retry tries again.
          </li>
        </ol>
        <h3>Something not right?</h3>
        <ul class="faq">
          <li>
            <b>Not supported:</b> the app sends JPEG and PNG. Export HEIC or RAW photos as JPEGs, or upload
            them from the website.
          </li>
          <li>
            <b>Photo storage is full:</b> the photos that don't fit wait, with their originals. Free up
            space on {SITE_NAME} (delete an older event) or upgrade your plan, then click Resume.
          </li>
          <li>
            <b>An upload stopped:</b> the event was deleted, the plan is full, or someone you chose left the
            group. Fix it, then Retry.
          </li>
          <li>
            <b>Card or drive unplugged:</b> those photos wait for it. Plug it back in and click Retry.
          </li>
          <li>
            <b>{computerWord[0].toUpperCase() + computerWord.slice(1)} restarted:</b> open the app and it carries on. Tick "Open when this{' '}
            {computerWord} starts" below to have it reopen by itself.
          </li>
          <li>
            <b>Disconnect:</b> Sign out here, or on {SITE_NAME} in Settings, Privacy &amp; Security, Your
            devices.
          </li>
        </ul>
        <button class="link" onClick={openGuide}>Full guide with pictures on {SITE_NAME}</button>
      </div>
    </div>
  );
}
