// Loaded with `node --import`: lets ES modules find the test packages in the
// directories that NODE_PATH names, as CommonJS's require does by itself.
// The packages are installed in the web preset's build tree (see
// install-modules.cmake), which is not among the directories above these
// files; without NODE_PATH, that is where they are looked for.
import { register } from 'node:module';
import { fileURLToPath } from 'node:url';

const preset = fileURLToPath(new URL('../../../build-web/tests/web/node_modules', import.meta.url));
register('./node-path-hooks.js', import.meta.url, { data: process.env.NODE_PATH || preset });
