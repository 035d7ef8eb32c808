// Runs one probe of probe-worker.js on the chosen file and gives its time in
// milliseconds: window.probe('read') or window.probe('write', bytes).
const worker = new Worker('probe-worker.js');
let answer = null;
worker.onmessage = ({ data }) => answer(data);
window.probe = (name, bytes) => new Promise((resolve) => {
  answer = resolve;
  worker.postMessage({ name, bytes, file: document.getElementById('source').files[0] });
});
