import { useEffect, useRef, useState } from 'preact/hooks';
import { AccountHeader } from './AccountHeader.jsx';
import { EventCard } from './EventCard.jsx';
import { FaceConsentCard } from './FaceConsentCard.jsx';
import { HelpOverlay } from './HelpOverlay.jsx';
import { SettingsSection } from './SettingsSection.jsx';
import { UpdateCard } from './UpdateCard.jsx';
import { UploadList } from './UploadList.jsx';
import { useEventChoice } from './useEventChoice.js';
import { useFaceConsent } from './useFaceConsent.js';
import { useQueueOverview } from './useQueueOverview.js';

// The signed-in view. It holds the state that several sections share; each
// section keeps the rest of its own state. Re-created (by key) for another
// account, so everything here starts afresh. `openRequest` is the event a
// link asked to open (or null), held by RootView until `onOpenRequestTaken`.
export function MainView({ status, onSignedOut, openRequest, onOpenRequestTaken }) {
  const [helpOpen, setHelpOpen] = useState(false);
  const events = useEventChoice(openRequest, onOpenRequestTaken);
  const queue = useQueueOverview(events.loadEvents);
  const faceConsent = useFaceConsent(status);

  // Coming back to the window: the event list and the consent may have
  // changed on the web site meanwhile.
  const onFocus = useRef();
  onFocus.current = () => {
    events.loadEvents();
    faceConsent.recheck(false);
  };
  useEffect(() => {
    const handler = () => onFocus.current();
    window.addEventListener('focus', handler);
    return () => window.removeEventListener('focus', handler);
  }, []);

  return (
    <div class="page">
      <AccountHeader
        status={status}
        filesToSend={queue.filesToSend}
        onHelp={() => setHelpOpen(true)}
        onSignedOut={onSignedOut}
      />
      <UpdateCard />
      <FaceConsentCard consent={faceConsent} />
      <EventCard
        status={status}
        events={events}
        loadQueue={queue.loadQueue}
        recheckFaceConsent={faceConsent.recheck}
        faceCardShown={faceConsent.visible}
      />
      <UploadList status={status} queue={queue} loadEvents={events.loadEvents} />
      <SettingsSection />
      {helpOpen && <HelpOverlay onClose={() => setHelpOpen(false)} />}
    </div>
  );
}
