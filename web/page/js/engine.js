// The engine panel: the server's analysis of the shown position (GET api/analysis, a stream
// of Server-Sent Events read by an EventSource) as K lines in SAN, each with its depth and
// score, an evaluation bar and the best move as an arrow on the board. A new position closes
// the stream of the old one, which stops the server's search; so does turning the panel off.
// The lines belong to the position they were computed for: until the new position's first
// line comes they are marked stale, and a click on them does nothing (rows.js).
import { check, serverLost } from './connection.js';
import { RowGuard } from './rows.js';

const STORE = 'veltrane-engine';  // {"on": bool, "multipv": K} in localStorage
const RESTART_PAUSE = 1000;       // before asking again when the engine was restarted

// A score from the side to move ({"cp": n} or {"mate": n}, with "bound" when it is only
// one) seen from White: "+0.31", "-1.20", "#3" (White mates in 3), "#-2" (Black mates in 2),
// "≥+0.40" (at least).
export function scoreText(score, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  const atLeast = score.bound === 'lower' ? whiteToMove : score.bound === 'upper' ? !whiteToMove : null;
  const bound = atLeast === null ? '' : atLeast ? '≥' : '≤';
  if ('mate' in score) return `${bound}#${sign * score.mate}`;
  const pawns = (sign * score.cp) / 100;
  return `${bound}${pawns > 0 ? '+' : ''}${pawns.toFixed(2)}`;
}

// White's share of the evaluation bar, in percent.
function whiteShare(score, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  if ('mate' in score) return sign * score.mate > 0 ? 100 : 0;
  return 100 / (1 + Math.exp(-0.004 * sign * score.cp));
}

function saved() {
  try {
    return JSON.parse(localStorage.getItem(STORE)) || {};
  } catch {
    return {};
  }
}

export class EnginePanel {
  // onPlay(fen, sans): a click on a line's move, with the line's moves up to it and the
  // position they start from; onArrow(uci or null): the best move to show on the board.
  constructor(root, { onPlay, onArrow }) {
    this.root = root;
    this.onPlay = onPlay;
    this.onArrow = onArrow;
    this.toggle = root.querySelector('#engine-on');
    this.select = root.querySelector('#engine-multipv');
    this.state = root.querySelector('#engine-state');
    this.bar = root.querySelector('#eval-white');
    this.score = root.querySelector('#eval-text');
    this.list = root.querySelector('#engine-lines');
    this.guard = new RowGuard(this.list);
    this.depth = '';
    const { on = true, multipv = 3 } = saved();
    this.on = Boolean(on);
    this.multipv = Math.max(1, Math.min(5, Number(multipv) || 3));
    this.available = false;  // until the server says it has an engine
    this.fen = null;
    this.source = null;
    this.lines = [];
    this.retry = null;
    this.toggle.checked = this.on;
    this.toggle.disabled = true;
    this.select.value = String(this.multipv);
    this.toggle.addEventListener('change', () => { this.setOn(this.toggle.checked); this.save(); });
    // The server has one engine for all its clients: a page out of sight lets it go, and
    // asks again when it is seen (also after another page took the engine).
    this.interrupted = false;
    document.addEventListener('visibilitychange', () => {
      if (document.hidden && this.source) {
        this.close();
        this.interrupted = true;
      } else if (!document.hidden && this.interrupted) {
        this.analyse(this.fen, true);
      }
    });
    this.select.addEventListener('change', () => {
      this.multipv = Number(this.select.value);
      this.save();
      this.analyse(this.fen, true);
    });
  }

  save() {
    localStorage.setItem(STORE, JSON.stringify({ on: this.on, multipv: this.multipv }));
  }

  // The server's "engine" field of api/info: "off" (or none at all) when it runs no engine.
  setAvailable(engine) {
    this.available = typeof engine === 'string' && engine !== 'off';
    this.toggle.disabled = !this.available;
    this.root.classList.toggle('absent', !this.available);
    if (!this.available) {
      this.toggle.checked = false;
      this.stop();
      this.state.textContent = 'No engine: this server runs without one';
      return;
    }
    this.toggle.checked = this.on;
    this.analyse(this.fen, true);
  }

  // Turns the panel on (analysing the shown position, unless later is true: the page then
  // asks for the position it is about to show) or off (stopping the search).
  setOn(on, later = false) {
    this.on = on;
    this.toggle.checked = on && this.available;
    if (!on) this.stop();
    else if (!later) this.analyse(this.fen, true);
  }

  close() {
    this.interrupted = false;
    clearTimeout(this.retry);
    if (this.source) this.source.close();
    this.source = null;
  }

  // Stops the analysis and empties the panel.
  stop() {
    this.close();
    this.lines = [];
    this.showLines();
    if (this.available) this.state.textContent = this.on ? '' : 'Off';
  }

  // Analyses fen when the panel is on; the lines shown so far are marked stale. The same
  // position again is left to the search that runs or ran, unless again is true.
  analyse(fen, again = false) {
    if (fen === this.fen && !again && (this.source || this.lines.length)) return;
    this.fen = fen;
    this.close();
    this.onArrow(null);
    if (!fen || !this.on || !this.available) return;
    this.guard.pending();
    this.depth = '';
    this.state.textContent = 'Thinking…';
    const source = new EventSource(`api/analysis?fen=${encodeURIComponent(fen)}&multipv=${this.multipv}`);
    source.fen = fen;
    this.source = source;
    const ours = (handler) => (event) => { if (this.source === source) handler(event); };
    source.addEventListener('info', ours((event) => this.info(JSON.parse(event.data))));
    source.addEventListener('bestmove', ours((event) => {
      this.close();
      const { san } = JSON.parse(event.data);
      if (san === null) {
        this.stop();
        this.state.textContent = 'No legal move';
      } else {
        this.state.textContent = `${this.depth || 'depth 0'} · done`;
      }
    }));
    source.addEventListener('replaced', ours(() => {
      this.close();
      this.interrupted = true;
      this.state.textContent = 'Another page took the engine';
    }));
    source.addEventListener('error', ours((event) => {
      this.close();
      if (event.data !== undefined) {  // the server's "error" event
        const { error } = JSON.parse(event.data);
        this.state.textContent = `The engine: ${error}`;
        if (/stopping/.test(error)) serverLost();
        else if (/restarted/.test(error)) this.retry = setTimeout(() => this.analyse(this.fen, true), RESTART_PAUSE);
      } else {  // the stream broke, or the answer was no stream: is the server there?
        this.state.textContent = '';
        check().then((up) => {
          if (up && this.fen === source.fen) this.state.textContent = 'The engine cannot analyse this position';
        });
      }
    }));
  }

  info(line) {
    if (line.multipv > this.multipv) return;
    if (this.list.classList.contains('stale')) this.lines = [];
    this.guard.shown(this.fen);
    this.lines[line.multipv - 1] = line;
    const best = this.lines[0];
    if (best) {
      this.depth = `depth ${best.depth}`;
      const nps = best.nps >= 1e6 ? `${(best.nps / 1e6).toFixed(1)} M` : `${Math.round(best.nps / 1e3)} k`;
      this.state.textContent = `${this.depth} · ${nps}nodes/s`;
    }
    this.showLines();
  }

  showLines() {
    const whiteToMove = this.fen ? this.fen.split(' ')[1] === 'w' : true;
    const best = this.lines[0];
    this.bar.style.width = `${best ? whiteShare(best.score, whiteToMove) : 50}%`;
    this.score.textContent = best ? scoreText(best.score, whiteToMove) : '';
    this.onArrow(best && best.pv.length ? best.pv[0] : null);
    this.list.replaceChildren();
    const [, side, , , , full] = (this.fen || ' w    1').split(' ');
    for (const line of this.lines) {
      if (!line) continue;
      const li = document.createElement('li');
      li.dataset.multipv = line.multipv;
      li.dataset.fen = this.fen;
      const score = document.createElement('span');
      score.className = 'score';
      score.textContent = scoreText(line.score, whiteToMove);
      const depth = document.createElement('span');
      depth.className = 'depth';
      depth.textContent = `d${line.depth}`;
      li.append(score, depth);
      let number = Number(full) || 1;
      line.san.forEach((san, i) => {
        const white = (i % 2 === 0) === (side === 'w');
        if (white || i === 0) li.append(`${number}${white ? '.' : '…'}`);
        const move = document.createElement('span');
        move.className = 'move';
        move.textContent = san;
        const fen = this.fen;
        move.addEventListener('click', (event) => {
          if (this.guard.live(event)) this.onPlay(fen, line.san.slice(0, i + 1));
        });
        li.append(move);
        if (!white) number++;
      });
      this.list.append(li);
    }
  }
}
