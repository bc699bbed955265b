import { SITE_NAME, openUrl, siteAddress } from '../site.js';

// Asks once per account whether the service may recognise faces.
export function FaceConsentCard({ consent }) {
  if (!consent.visible) return null;
  const openPrivacy = () => {
    openUrl(siteAddress('/privacy')).catch(() => {});
  };
  return (
    <section class="card" aria-labelledby="faces-q">
      <h2 id="faces-q" class="faces-title">Recognize faces in your photos?</h2>
      <p class="muted">
        So guests can find themselves with Wyndle. Your photos upload either way, but they're only
        processed by themselves once this is on.
      </p>
      <ul class="faces-list small">
        <li>Covers the photos you add, and in group events the photos other members add.</li>
        <li>
          Runs on Quorilo's own servers. Photos and face data are never sent to a third-party face
          recognition service.
        </li>
        <li>Used only to group your photos and for Wyndle.</li>
        <li>
          Runs by itself a couple of minutes after each upload (you can switch the automatic part off on{' '}
          {SITE_NAME}).
        </li>
        <li>
          Turn it off any time on {SITE_NAME} in Settings, Privacy &amp; Security. Deleting a photo deletes
          its face data.
        </li>
      </ul>
      <div class="row">
        <button class="primary" onClick={consent.enable} disabled={consent.saving}>
          {consent.saving ? 'Saving…' : 'Enable face detection'}
        </button>
        <button class="secondary" onClick={consent.dismiss}>Not now</button>
      </div>
      <p class="small muted">
        Details in our{' '}
        <button class="link small" onClick={openPrivacy}>Privacy Policy</button>.
      </p>
      {consent.error && <p class="error">{consent.error}</p>}
    </section>
  );
}
