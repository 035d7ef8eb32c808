// Module resolution hooks (registered by node-path.js): a bare specifier that
// the usual lookup does not find is looked up again from each directory of
// NODE_PATH, each of them a node_modules directory, in order.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

let parents = [];

export function initialize(nodePath) {
  // A module beside a node_modules directory finds what that directory holds.
  parents = nodePath.split(path.delimiter).filter(Boolean)
    .map((dir) => pathToFileURL(path.join(path.resolve(dir), '..', 'importer.js')).href);
}

const isBare = (specifier) => !/^(\.{0,2}\/|[a-zA-Z][a-zA-Z0-9+.-]*:|#)/.test(specifier);

export async function resolve(specifier, context, nextResolve) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    if (error?.code !== 'ERR_MODULE_NOT_FOUND' || !isBare(specifier)) throw error;
    for (const parentURL of parents) {
      try {
        return await nextResolve(specifier, { ...context, parentURL });
      } catch (retry) {
        if (retry?.code !== 'ERR_MODULE_NOT_FOUND') throw retry;
      }
    }
    throw error;
  }
}
