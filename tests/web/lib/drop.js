// Runs in the page: a drop of a made-up tree, as the engines give a dropped
// folder: entries whose folders' readers give at most 100 entries a call.
// `tree` maps a path to a file's contents, a size in bytes (zeros) or its
// bytes in base64; the drop holds its top-level names, and lands on the
// element `on` (a selector) or the page.
export function dropTree({ tree, on }) {
  const node = (fullPath, isDirectory) => ({ fullPath, name: fullPath.split('/').at(-1), isDirectory, isFile: !isDirectory });
  const bytesOf = (content) => (typeof content === 'number' ? new Uint8Array(content)
    : Uint8Array.from(atob(content), (c) => c.charCodeAt(0)));
  const paths = Object.keys(tree);
  const entryOf = (fullPath) => {
    const inside = paths.filter((p) => `/${p}`.startsWith(`${fullPath}/`));
    if (inside.length === 0) {
      const entry = node(fullPath, false);
      entry.file = (done) => done(new File([bytesOf(tree[fullPath.slice(1)])], entry.name));
      return entry;
    }
    const entry = node(fullPath, true);
    const children = [...new Set(inside.map((p) => `${fullPath}/${p.slice(fullPath.length).split('/')[0]}`))];
    entry.createReader = () => {
      let at = 0;
      return { readEntries: (done) => setTimeout(() => { done(children.slice(at, at + 100).map(entryOf)); at += 100; }) };
    };
    return entry;
  };
  const tops = [...new Set(paths.map((p) => `/${p.split('/')[0]}`))];
  const items = tops.map((top) => ({ kind: 'file', webkitGetAsEntry: () => entryOf(top) }));
  const event = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { items, files: [] } });
  (on ? document.querySelector(on) : document.body).dispatchEvent(event);
}
