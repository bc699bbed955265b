import { accountText } from '../account.js';
import { invoke } from '../ipc.js';
import { SITE_NAME } from '../site.js';

// Offered when the web site hands over a sign-in for another account than
// the one this app is signed in to.
export function SwitchAccountDialog({ offer, status, onClose, onTicketNote, onSignedIn }) {
  const keep = () => {
    invoke('drop_sign_in_ticket').catch(() => {});
    onClose();
  };

  const switchAccount = () => {
    onClose();
    invoke('accept_sign_in_ticket').then(
      (outcome) => outcome?.kind,
      () => 'error',
    ).then((kind) => {
      if (kind === 'signed_in') {
        onTicketNote('');
        onSignedIn();
      } else if (kind === 'expired') {
        onTicketNote(`That sign-in from ${SITE_NAME} has expired. Click Open Quorilo Uploader there again.`);
      } else {
        onTicketNote(`Couldn't switch accounts. Try again from ${SITE_NAME}.`);
      }
    });
  };

  return (
    <div class="overlay">
      <div class="panel" role="alertdialog" aria-label="Switch account">
        <h2>Switch to {offer.name || offer.email || 'another account'}?</h2>
        <p class="small">
          {SITE_NAME} is signed in as <b>{accountText(offer)}</b>, and this app as{' '}
          <b>{accountText(status)}</b>. Photos still to send for this account wait here and carry on
          when it signs in again.
        </p>
        <div class="row">
          <button class="secondary" onClick={keep}>Keep {status.name || 'this account'}</button>
          <button class="primary" onClick={switchAccount}>Switch</button>
        </div>
      </div>
    </div>
  );
}
