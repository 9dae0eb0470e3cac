// The games: the list of those that reached the position (one page of the answer's matches
// with their headers; clicking a row opens the game), the game opened from it, and their
// PGN text to download.
import { shownText } from './text.js';

function player(headers, side) {
  const name = shownText(headers[side] || '?');
  const elo = headers[`${side}Elo`];
  return elo && elo !== '?' && elo !== '-' ? `${name} (${shownText(elo)})` : name;
}

// Fills the table; onOpen(k, match) for the k-th listed match clicked.
export function showGames(table, matches, onOpen) {
  const body = table.tBodies[0];
  body.replaceChildren();
  matches.forEach((match, k) => {
    const h = match.headers || {};
    const tr = body.insertRow();
    for (const text of [player(h, 'White'), player(h, 'Black'), ...[h.Result, h.Date, h.Event].map((t) => shownText(t || ''))])
      tr.insertCell().textContent = text;
    tr.cells[4].className = 'event';
    tr.addEventListener('click', () => onOpen(k, match));
  });
}

// "White – Black, Event, Date, Result" for a game's title.
export function gameTitle(headers = {}) {
  return [`${player(headers, 'White')} – ${player(headers, 'Black')}`,
    ...[headers.Event, headers.Date, headers.Result].filter(Boolean).map(shownText)].join(', ');
}

// "1 game", "2,345 games".
export function gameCount(n) {
  return `${n.toLocaleString('en')} ${n === 1 ? 'game' : 'games'}`;
}

// A stored game's text as the move reader takes it: control bytes (a file may hold NULs
// after a game's result) are spaces, and the text is trimmed.
export function readableGame(text) {
  return text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, ' ').trim() + '\n';
}

// The game opened from the list: its moves, title and text, kept while moves played
// inside it make a variation.
export class OpenGame {
  constructor() {
    this.close();
  }

  close() {
    this.moves = null;
    this.title = '';
    this.pgn = '';
  }

  // The line has just loaded the game from its text.
  open(line, pgn) {
    this.moves = line.moves.slice();
    this.title = line.title;
    this.pgn = pgn;
  }

  // The index of the first move where the line leaves the game; -1 while it follows the
  // game (or no game is open).
  branch(line) {
    if (!this.moves) return -1;
    for (let i = 0; i < line.moves.length; i++)
      if (i >= this.moves.length || line.moves[i].san !== this.moves[i].san) return i;
    return -1;
  }

  // Puts the game's line back, shown at ply.
  restore(line, ply) {
    line.moves = this.moves.slice();
    line.title = this.title;
    line.go(ply);
  }
}

// Offers a text or a blob to save as a file.
function save(name, data) {
  const url = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type: 'application/x-chess-pgn' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function saveGame(game) {
  if (game.pgn) save('game.pgn', game.pgn);
}

// Every game the listed query matches (all pages), the server's games text byte for byte;
// onError(Error) when it cannot be had.
export async function saveList(listedQuery, onError) {
  const query = { ...listedQuery };
  for (const key of ['next-moves', 'headers', 'skip', 'limit']) delete query[key];
  try {
    const response = await fetch('api/games', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(query) });
    if (!response.ok) throw new Error((await response.text()).trim() || `HTTP ${response.status}`);
    save('games.pgn', await response.blob());
  } catch (error) {
    onError(error);
  }
}

// The opened game's title and tools under the board: the way back to the game's line
// while the line leaves it, the game's text to download.
export function showOpenGame(game, line) {
  const open = game.moves !== null;
  document.getElementById('game-title').textContent = open ? game.title : line.title;
  document.getElementById('game-tools').hidden = !open;
  document.getElementById('back-to-game').hidden = game.branch(line) < 0;
}

// The buttons of the games: back to the game (onGo(ply) shows the line at a ply) and the
// downloads (listed() is the query the list shows; onError for a download refused).
export function bindGames(game, line, { onGo, listed, onError }) {
  const $ = (id) => document.getElementById(id);
  $('back-to-game').onclick = () => {
    const ply = game.branch(line);
    game.restore(line, ply);
    onGo(ply);
  };
  $('game-pgn').onclick = () => saveGame(game);
  $('list-pgn').onclick = () => { if (listed()) saveList(listed(), onError); };
}
