import { useState } from 'preact/hooks';
import { accountText } from '../account.js';
import { groupDigits, plural } from '../format.js';
import { invoke } from '../ipc.js';

// The account line with Help and Sign out, and the sign-out confirmation
// when files are still waiting to be sent.
export function AccountHeader({ status, filesToSend, onHelp, onSignedOut }) {
  const [confirming, setConfirming] = useState(false);

  const signOut = () => {
    invoke('sign_out').then(() => onSignedOut(), () => {});
  };
  const askToSignOut = () => {
    if (filesToSend > 0) setConfirming(true);
    else signOut();
  };

  return (
    <>
      <header class="bar">
        <div class="account">
          <div class="eyebrow">Quorilo Uploader</div>
          {status.name || status.email ? (
            <p class="small muted account-line" title={accountText(status)}>
              Signed in as {accountText(status)}
            </p>
          ) : (
            <p class="small warn-text">
              Can't reach Quorilo right now. Uploads carry on when the connection is back.
            </p>
          )}
        </div>
        <div class="row tight">
          <button class="link" onClick={onHelp}>Help</button>
          <button class="link" onClick={askToSignOut}>Sign out</button>
        </div>
      </header>
      {confirming && (
        <div class="confirm" role="alertdialog" aria-label="Sign out">
          <p class="small">
            Sign out? {groupDigits(filesToSend)} {plural(filesToSend, 'file', 'files')} still to send will
            wait here and carry on when this account connects again. They never go up to another account.
          </p>
          <div class="row">
            <button class="secondary" onClick={() => setConfirming(false)}>Stay signed in</button>
            <button
              class="primary"
              onClick={() => {
                setConfirming(false);
                signOut();
              }}
            >
              Sign out
            </button>
          </div>
        </div>
      )}
    </>
  );
}
