import { useCallback, useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../ipc.js';
import { useEvent, useInterval } from '../hooks.js';
import { statusRecord } from '../account.js';
import { SITE_NAME } from '../site.js';
import { STATUS_REREAD_MS } from '../timing.js';
import { MainView } from './MainView.jsx';
import { SignInView } from './SignInView.jsx';
import { SwitchAccountDialog } from './SwitchAccountDialog.jsx';

export function RootView() {
  const [status, setStatus] = useState(null);
  const [startError, setStartError] = useState('');
  const [ticketNote, setTicketNote] = useState('');
  const [switchOffer, setSwitchOffer] = useState(null);
  // The event a link asked to open, held here until an event list takes it:
  // the main view may be made again (or not be there yet) meanwhile.
  const [openRequest, setOpenRequest] = useState(null);

  const loadStatus = useCallback(() => {
    setStartError('');
    return invoke('status').then(
      (answer) => setStatus(statusRecord(answer)),
      (reason) => setStartError(errorText(reason)),
    );
  }, []);

  const checkSignInTicket = useCallback(() => {
    invoke('use_sign_in_ticket').then((outcome) => {
      switch (outcome?.kind) {
        case 'signed_in':
          setTicketNote('');
          loadStatus();
          break;
        case 'different':
          setSwitchOffer(outcome);
          break;
        case 'expired':
          setTicketNote(
            `That sign-in from ${SITE_NAME} has expired (it lasts two minutes). ` +
              'Click Open Quorilo Uploader there again, or connect with a code.',
          );
          break;
        case 'error':
          setTicketNote(`Couldn't sign in from ${SITE_NAME}: ${outcome.message || 'try again'}.`);
          break;
        default:
          break;
      }
    }, () => {});
  }, [loadStatus]);

  useEffect(() => {
    loadStatus();
  }, []);
  useEvent('signed-out', loadStatus);
  // The keyring answered after the start had shown the sign-in view.
  useEvent('signed-in', loadStatus);
  useEffect(() => {
    checkSignInTicket();
  }, []);
  useEvent('sign-in-ticket', checkSignInTicket);

  const takeOpenRequest = useCallback(() => {
    invoke('take_open_request').then((id) => {
      if (typeof id === 'string' && id !== '') setOpenRequest(id);
    }, () => {});
  }, []);
  useEffect(takeOpenRequest, []);
  useEvent('open-event', takeOpenRequest);
  const openRequestTaken = useCallback((id) => setOpenRequest((held) => (held === id ? null : held)), []);

  // Signed in, but the service has not told who: ask again until it does.
  const accountUnknown = status?.signed_in === true && !status.name && !status.email;
  useInterval(() => {
    invoke('status').then((answer) => setStatus(statusRecord(answer)), () => {});
  }, accountUnknown ? STATUS_REREAD_MS : null);

  if (startError) {
    return (
      <div class="center">
        <div class="card narrow">
          <p class="muted">Couldn't start: {startError}</p>
          <button class="secondary" onClick={loadStatus}>Try again</button>
        </div>
      </div>
    );
  }
  if (!status) {
    return (
      <div class="center">
        <p class="muted">Starting…</p>
      </div>
    );
  }
  const signedIn = status.signed_in === true;
  return (
    <>
      {ticketNote && <p class="small warn-text ticket-note">{ticketNote}</p>}
      {signedIn ? (
        <MainView
          key={status.user_id ?? 'account'}
          status={status}
          onSignedOut={loadStatus}
          openRequest={openRequest}
          onOpenRequestTaken={openRequestTaken}
        />
      ) : (
        <SignInView onSignedIn={loadStatus} />
      )}
      {signedIn && switchOffer && (
        <SwitchAccountDialog
          offer={switchOffer}
          status={status}
          onClose={() => setSwitchOffer(null)}
          onTicketNote={setTicketNote}
          onSignedIn={loadStatus}
        />
      )}
    </>
  );
}
