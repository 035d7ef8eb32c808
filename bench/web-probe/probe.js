// Runs one probe of probe-worker.js on the chosen file and gives its time in
// milliseconds: window.probe('read') or window.probe('write', bytes);
// window.probe('prepare', bytes), then a click on the download button starts
// the browser's download of that ready file (timed by the benchmark, until
// the file is complete in the downloads folder), then window.probe('remove');
// window.pickedWrite(bytes) writes to a file chosen in the save dialog;
// window.probe('readAll') reads every chosen source (and 'readWhole' each one
// at once); window.folderWrite(bytes,
// count) writes `count` files into a folder chosen in the directory dialog.
const worker = new Worker('probe-worker.js');
let answer = null;
worker.onmessage = ({ data }) => answer(data);
window.probe = (name, bytes) => new Promise((resolve) => {
  answer = resolve;
  const { files } = document.getElementById('source');
  worker.postMessage({ name, bytes, file: files[0], files: [...files] });
});

// The ready file downloaded as it is, the File that the origin-private
// storage gives for it, with no copy by the page, on a click of the button
// (as the page's download follows a click on Convert: a browser may hold
// back a second download that no click started).
document.getElementById('download').onclick = async () => {
  const directory = await navigator.storage.getDirectory();
  const file = await (await directory.getFileHandle('probe-download.bin')).getFile();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(file);
  link.download = 'probe-download.bin';
  link.click();
};

// `bytes` written to a file chosen in the save dialog by the probe worker,
// as the page's worker writes it (see probe-worker.js). The dialog opens
// only on a person's click: window.pickedWrite(bytes) waits for one on the
// button.
window.pickedWrite = (bytes) => new Promise((resolve, reject) => {
  document.getElementById('pick').onclick = async () => {
    try {
      const handle = await window.showSaveFilePicker({ suggestedName: 'probe-picked.wav' });
      answer = resolve;
      worker.postMessage({ name: 'picked', bytes, handle });
    } catch (error) {
      reject(String(error));
    }
  };
});

// `count` files of `bytes` each written into a folder chosen in the
// directory dialog by the probe worker, as the page's worker writes a
// batch's outputs (see probe-worker.js), after a click on the button.
window.folderWrite = (bytes, count) => new Promise((resolve, reject) => {
  document.getElementById('folder').onclick = async () => {
    try {
      const handle = await window.showDirectoryPicker({ id: 'pcm2wav-probe', mode: 'readwrite' });
      answer = resolve;
      worker.postMessage({ name: 'folder', bytes, count, handle });
    } catch (error) {
      reject(String(error));
    }
  };
});
