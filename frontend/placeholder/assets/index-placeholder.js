// Stands in for the front end until it is built: shows that the window and
// the channel to the program work.
const app = document.getElementById("app");
app.innerHTML =
  '<main><div class="mark"></div><h1>Quorilo Uploader</h1>' +
  "<p>The uploader's pages are not part of this build.</p>" +
  '<p id="version"></p></main>';

const ipc = window.__QUORILO_IPC__;
if (ipc) {
  ipc
    .invoke("plugin:app|version", {})
    .then((version) => {
      document.getElementById("version").textContent = "Version " + version;
    })
    .catch(() => {});
}
