// The server's API. Each channel holds at most one request: a new one aborts the one before,
// whose answer nobody waits for any more (the server then stops its scan). The status line
// shows while any request runs, with the seconds it has taken.

export class ApiError extends Error {}

const running = new Set();
let ticker = null;

function showStatus() {
  const status = document.getElementById('status');
  if (running.size === 0) {
    clearInterval(ticker);
    ticker = null;
    status.className = 'idle';
    status.textContent = '';
    return;
  }
  const started = Math.min(...running);
  status.className = 'busy';
  status.textContent = `Searching… ${((performance.now() - started) / 1000).toFixed(1)} s`;
  if (!ticker) ticker = setInterval(showStatus, 100);
}

export class Channel {
  constructor() {
    this.controller = null;
    this.warnings = [];
  }

  // Posts body (a text) to path; resolves to the answer's text, rejects with ApiError
  // carrying the server's message, or with an AbortError when a newer request replaced it.
  // The warnings about ignored query keys and values are kept in this.warnings.
  async post(path, body) {
    if (this.controller) this.controller.abort();
    const controller = new AbortController();
    this.controller = controller;
    const token = performance.now();
    running.add(token);
    showStatus();
    try {
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        signal: controller.signal,
      });
      const text = await response.text();
      this.warnings = JSON.parse(response.headers.get('X-Query-Warnings') || '[]');
      if (!response.ok) throw new ApiError(text.trim() || `HTTP ${response.status}`);
      return text;
    } finally {
      running.delete(token);
      if (this.controller === controller) this.controller = null;
      showStatus();
    }
  }
}

export function isAbort(error) {
  return error && error.name === 'AbortError';
}

// The database's name and the server's limits.
export async function info() {
  const response = await fetch('api/info');
  return response.json();
}
