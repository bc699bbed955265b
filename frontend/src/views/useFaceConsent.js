import { useState } from 'preact/hooks';
import { errorText, invoke } from '../ipc.js';

const knowsAccount = (status) => Boolean(status.name || status.email);

// Whether to ask for face-recognition consent, shared by the card, the
// window-focus handler and the adding buttons (which may reopen the card).
export function useFaceConsent(status) {
  const [show, setShow] = useState(() => status.face_consent == null && knowsAccount(status));
  const [consent, setConsent] = useState(status.face_consent ?? null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const recheck = async (reopen) => {
    let answer;
    try {
      answer = await invoke('status');
    } catch {
      return;
    }
    if (!answer || typeof answer !== 'object' || !knowsAccount(answer)) return;
    const value = answer.face_consent ?? null;
    setConsent(value);
    if (reopen && value === null) setShow(true);
  };

  const enable = async () => {
    setSaving(true);
    setError('');
    try {
      await invoke('enable_face_detection');
      setConsent(true);
      setShow(false);
    } catch (reason) {
      setError(errorText(reason));
    }
    setSaving(false);
  };

  return {
    visible: show && consent === null,
    saving,
    error,
    recheck,
    enable,
    dismiss: () => setShow(false),
  };
}
