// The choice of event, audience, sub-event and quality, and adding photos.
export function EventCard({ status, events, loadQueue, recheckFaceConsent }) {
  return null;
}
