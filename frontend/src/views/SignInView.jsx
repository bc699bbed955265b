import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../ipc.js';
import { SITE_NAME, openGuide, openUrl } from '../site.js';
import { MAX_TIMER_MS, MIN_POLL_MS } from '../timing.js';

const CODE_EXPIRED = 'The code expired. Get a new one to try again.';
const DECLINED = 'The connection was declined.';
const NOT_APPROVED_YET = 'Not approved yet. Approve it in the browser, or get a new code.';
const POLL_FAILED = "Couldn't reach Quorilo just now. It keeps trying; you can also get a new code.";

function pollPeriod(interval) {
  const seconds = Number(interval);
  return Math.min(MAX_TIMER_MS, Math.max(MIN_POLL_MS, Number.isFinite(seconds) ? seconds * 1000 : 0));
}

// Connects the app by the device-code flow: the service gives a code, the
// user approves it in the browser, and the view polls until it is settled.
export function SignInView({ onSignedIn }) {
  const [code, setCode] = useState(null); // { record, deadline }
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [starting, setStarting] = useState(false);
  const [browserFailed, setBrowserFailed] = useState(false);
  const current = useRef(null);
  const timer = useRef(null);
  // The codes with a poll in flight: a poll that hangs holds up its own code only.
  const polling = useRef(new Set());
  // Set while a new code is asked for: the one on screen is being replaced.
  const replacing = useRef(false);
  const shown = useRef(true);

  const stopTimer = () => {
    clearInterval(timer.current);
    timer.current = null;
  };
  const showCode = (next) => {
    current.current = next;
    setCode(next);
  };
  // Only answers about the code on screen, and not being replaced, change
  // what the view shows.
  const stillShown = (polled) => current.current === polled && !replacing.current;

  useEffect(() => () => {
    shown.current = false;
    stopTimer();
  }, []);

  const openApprovalPage = (record) => {
    openUrl(record.verification_url_complete).then(
      () => setBrowserFailed(false),
      () => setBrowserFailed(true),
    );
  };

  const pollSignIn = async (polled, asked) => {
    if (polling.current.has(polled)) return;
    polling.current.add(polled);
    try {
      if (Date.now() > polled.deadline) {
        if (!stillShown(polled)) return;
        stopTimer();
        showCode(null);
        setError(CODE_EXPIRED);
        return;
      }
      let answer;
      try {
        answer = await invoke('poll_sign_in', { deviceCode: polled.record.device_code });
      } catch {
        if (asked && stillShown(polled)) setNote(POLL_FAILED);
        return;
      }
      if (answer === 'done') {
        stopTimer();
        onSignedIn();
        return;
      }
      if (!stillShown(polled)) return;
      if (answer === 'pending') {
        if (asked) setNote(NOT_APPROVED_YET);
        return;
      }
      stopTimer();
      showCode(null);
      setError(answer === 'denied' ? DECLINED : CODE_EXPIRED);
    } finally {
      polling.current.delete(polled);
    }
  };

  const startSignIn = async () => {
    setError('');
    setNote('');
    setStarting(true);
    stopTimer();
    replacing.current = true;
    let record;
    try {
      record = await invoke('start_sign_in');
      if (!record || typeof record !== 'object') throw record;
    } catch (reason) {
      setError(errorText(reason));
      setStarting(false);
      return;
    } finally {
      replacing.current = false;
    }
    if (!shown.current) return;
    const started = { record, deadline: Date.now() + Number(record.expires_in) * 1000 };
    showCode(started);
    openApprovalPage(record);
    timer.current = setInterval(() => pollSignIn(started, false), pollPeriod(record.interval));
    setStarting(false);
  };

  const checkNow = () => {
    setNote('');
    pollSignIn(current.current, true);
  };

  return (
    <div class="center">
      <div class="card narrow">
        <div class="eyebrow">Quorilo Uploader</div>
        <h1>Send a whole event from this computer</h1>
        {code ? (
          <>
            <p class="muted">
              Approve this computer in the browser window that just opened: check it shows this code,
              tick the box, then click Connect.
            </p>
            <div class="code">{code.record.user_code}</div>
            <p class="muted small">Waiting for approval…</p>
            {browserFailed && (
              <p class="small">
                Your browser didn't open. Go to{' '}
                <span class="url">{code.record.verification_url_complete}</span>
              </p>
            )}
            <div class="row tight center-row">
              <button class="secondary small" onClick={checkNow}>I've approved it: check now</button>
              <button class="secondary small" onClick={startSignIn} disabled={starting}>
                {starting ? 'Getting a code…' : 'Get a new code'}
              </button>
            </div>
            <button class="link small" onClick={() => openApprovalPage(code.record)}>
              Open the page again
            </button>
            {/* The note's line is kept while empty, so nothing jumps when it shows. */}
            <p class="small muted note">{note}</p>
            <p class="small muted">
              Approved but nothing happens (an unsteady connection, a closed tab)? Check now, or get a
              new code and approve that one.
            </p>
          </>
        ) : (
          <>
            <p class="muted">
              Connect the app to your Quorilo account. You approve it on {SITE_NAME}, so no password is
              typed here.
            </p>
            <button class="primary" onClick={startSignIn} disabled={starting}>
              {starting ? 'Connecting…' : 'Connect to Quorilo'}
            </button>
            <button class="link small" onClick={openGuide}>How to use Quorilo Uploader</button>
          </>
        )}
        {error && <p class="error">{error}</p>}
      </div>
    </div>
  );
}
