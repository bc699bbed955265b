import { useEffect, useState } from 'preact/hooks';
import { useInterval } from '../hooks.js';
import { errorText, invoke, invokeIgnoringProgress } from '../ipc.js';
import { UPDATE_CHECK_MS } from '../timing.js';

// Looks for a newer release while signed in and offers to restart into it.
// The shell's check answers null or the release ({ rid, version, … }); the
// install takes the release's resource handle.
export function UpdateCard() {
  const [release, setRelease] = useState(null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState('');

  const check = () => {
    invoke('plugin:updater|check').then(
      (answer) => setRelease(answer && typeof answer === 'object' ? answer : null),
      (reason) => console.warn('Update check failed (offline, or no release yet):', reason),
    );
  };
  useEffect(check, []);
  useInterval(check, UPDATE_CHECK_MS);

  if (!release) return null;

  const install = async () => {
    setInstalling(true);
    setError('');
    try {
      await invokeIgnoringProgress('plugin:updater|download_and_install', { rid: release.rid });
      await invoke('plugin:process|restart');
    } catch (reason) {
      setError(errorText(reason));
      setInstalling(false);
    }
  };

  return (
    <div class="card update">
      <p>
        <b>Quorilo Uploader {release.version} is ready.</b> Restarting takes a moment; uploads carry on
        where they stopped.
      </p>
      {error && <p class="error">{error}</p>}
      <button class="primary" onClick={install} disabled={installing}>
        {installing ? 'Updating…' : 'Restart to update'}
      </button>
    </div>
  );
}
