// The page's conversion worker as it is, each message it posts stamped with
// the moment it was posted (milliseconds since the epoch, on the worker's
// clock), so that the batch benchmark tells the worker's own time from the
// page's delay in hearing it. Served beside the site's worker/worker.js; the
// stamp is set before worker.js runs.
import './stamp.js';
import './worker.js';
