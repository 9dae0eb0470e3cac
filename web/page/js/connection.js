// Whether the server answers. A request that cannot reach it (not one the server refused,
// nor one a newer request aborted) puts the page offline: the banner says so, the tables
// and engine lines are greyed, and the server is asked for its info with a growing pause
// (a quarter of a second, doubled up to four seconds) until it answers; then every
// listener is called, to ask again for the position shown.

const FIRST_PAUSE = 250;
const LONGEST_PAUSE = 4000;

const listeners = [];
let offline = false;
let pause = FIRST_PAUSE;

// True for the error of a fetch that reached no server.
export function unreachable(error) {
  return error instanceof TypeError;
}

export function isOffline() {
  return offline;
}

export function onServerBack(listener) {
  listeners.push(listener);
}

function show() {
  document.body.classList.toggle('offline', offline);
  document.getElementById('offline').hidden = !offline;
}

async function answers() {
  try {
    return (await fetch('api/info', { cache: 'no-store' })).ok;
  } catch {
    return false;
  }
}

async function probe() {
  if (!(await answers())) {
    pause = Math.min(2 * pause, LONGEST_PAUSE);
    setTimeout(probe, pause);
    return;
  }
  offline = false;
  pause = FIRST_PAUSE;
  show();
  for (const listener of listeners) listener();
}

// Whether the server answers; when it does not, the page goes offline.
export async function check() {
  const up = await answers();
  if (!up) serverLost();
  return up;
}

// Called when a request or stream found no server.
export function serverLost() {
  if (offline) return;
  offline = true;
  show();
  setTimeout(probe, pause);
}
