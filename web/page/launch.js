// Files opened with the installed app from the system's file manager (the
// manifest's file handlers). Chromium queues them for the page as file
// handles in window.launchQueue; elsewhere there is no queue and nothing
// happens.
export function onLaunchedFiles(add) {
  if (!('launchQueue' in window)) return;
  window.launchQueue.setConsumer(async (params) => {
    const handles = (params.files ?? []).filter((handle) => handle.kind === 'file');
    if (!handles.length) return;
    add(await Promise.all(handles.map((handle) => handle.getFile())));
  });
}
