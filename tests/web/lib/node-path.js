// Loaded with `node --import`: lets ES modules find the test packages in the
// directories that NODE_PATH names, as CommonJS's require does by itself.
// The packages are installed in the build tree (see install-modules.cmake),
// which is not among the directories above these files.
import { register } from 'node:module';

register('./node-path-hooks.js', import.meta.url, { data: process.env.NODE_PATH ?? '' });
