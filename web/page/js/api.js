// The server's API. Each channel holds at most one request: a new one aborts the one before,
// whose answer nobody waits for any more (the server then stops its scan). The status line
// shows while any request runs, with the seconds it has taken. A request that reaches no
// server puts the page offline (connection.js) and rejects as a request aborted would: the
// page asks again when the server is back.
import { serverLost, unreachable } from './connection.js';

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
  // carrying the server's message, or with an AbortError when a newer request replaced it
  // or when the server does not answer.
  // The warnings about ignored query keys and values are kept in this.warnings.
  async post(path, body) {
    if (this.controller) this.controller.abort();
    const controller = new AbortController();
    this.controller = controller;
    const token = performance.now();
    running.add(token);
    showStatus();
    try {
      let response, text;
      try {
        response = await fetch(path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body,
          signal: controller.signal,
        });
        text = await response.text();
      } catch (error) {
        if (!unreachable(error)) throw error;
        serverLost();
        throw new DOMException('the server does not answer', 'AbortError');
      }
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

// The database's name, the server's limits and its engine's state.
export async function info() {
  const response = await fetch('api/info', { cache: 'no-store' });
  return response.json();
}
