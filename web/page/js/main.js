// The page: the board and its line, the explorer table and the games of the shown position
// under the filters, the engine's lines, the game viewer and the box for any query. Every
// change of position, filters or page asks the server once; a newer question replaces an
// older one. The view is kept in the address (urlstate.js): a move played, a step, a game
// opened or a position pasted is a new entry of the browser's history, a filter or the
// engine switch changes the entry shown.
import { Channel, ApiError, isAbort, info } from './api.js';
import { Board } from './board.js';
import { onServerBack, serverLost, unreachable } from './connection.js';
import { EnginePanel } from './engine.js';
import { Explorer } from './explorer.js';
import { filterKeys, fillFilters, sameFilters, showChips } from './filters.js';
import { showGames, gameTitle, gameCount, readableGame, OpenGame, showOpenGame, bindGames } from './games.js';
import { Listing, sameListing } from './listing.js';
import { showMoves } from './moves.js';
import { Line, positionKeys } from './position.js';
import { readView, writeView } from './urlstate.js';

const PAGE = 20;
const KEY_REPEAT_WAIT = 80;  // ms: a held arrow key steps on before the server is asked
const $ = (id) => document.getElementById(id);

const line = new Line();
const game = new OpenGame();  // the game opened from the list, kept through a variation
// An illegal move is put back by showing the line's position again.
const board = new Board($('board'), (move) => { if (line.play(move)) moved(); else render('none'); });
const explorer = new Explorer($('explorer'), (san, fen) => playFrom(fen, [san]), pointAt);
const engine = new EnginePanel($('engine'), {
  onPlay: (fen, sans) => playFrom(fen, sans),
  onArrow: (uci) => board.arrow('engine', uci && { from: uci.slice(0, 2), to: uci.slice(2, 4) }),
});
const listing = new Listing();  // each game once or all, and the list's order
const positionChannel = new Channel();
const gameChannel = new Channel();
const boxChannel = new Channel();
let filters = {};         // the applied filters
let opened = null;        // where the address finds the opened game, {index, at} as in urlstate.js
let skip = 0;
let total = 0;
let listedQuery = null;   // the query whose matches the games table lists
let pending = null;

// The message of what could not be done. An answer clears the message of a refused query; a
// game that could not be opened or a FEN refused stays said until the next move or step.
let queryError = false;
function showError(error, ofQuery = false) {
  $('error').textContent = error ? error.message : '';
  queryError = ofQuery;
}

// The query of the shown position under the filters, for the explorer and a page of games.
function positionQuery() {
  return { ...positionKeys(line), ...filters, ...listing.keys(),
    'next-moves': true, headers: true, skip, limit: PAGE };
}

// The arrow of the explorer row under the pointer (san null: none), when the row belongs to
// the position shown.
function pointAt(san, fen) {
  let move = null;
  if (san && fen === line.chess().fen()) {
    try {
      move = line.chess().move(san);
    } catch {
      move = null;
    }
  }
  board.arrow('row', move);
}

// The tables hold nothing: no rows of another question stand under an error.
function clearTables() {
  explorer.show(null, null);
  showGames($('games'), [], openGame);
  $('games').classList.remove('stale');
  listedQuery = null;
  $('total').textContent = '';
  $('page-range').textContent = '';
  $('previous-page').disabled = true;
  $('next-page').disabled = true;
}

async function refresh() {
  clearTimeout(pending);
  const query = positionQuery();
  const fen = line.chess().fen();
  explorer.pending();
  $('games').classList.add('stale');
  try {
    const answer = JSON.parse(await positionChannel.post('api/query', JSON.stringify(query)));
    total = answer.position ? answer.position.games
      : (answer['next moves'] || []).reduce((sum, row) => sum + row.games, 0);
    listedQuery = query;
    explorer.show(answer, fen);
    showGames($('games'), answer.matches, openGame);
    $('games').classList.remove('stale');
    $('total').textContent = `(${gameCount(total)})`;
    const shown = answer.matches.length;
    $('page-range').textContent = shown ? `${skip + 1}–${skip + shown} of ${total.toLocaleString('en')}` : 'no games';
    $('previous-page').disabled = skip === 0;
    $('next-page').disabled = skip + shown >= total;
    if (queryError) showError(null);
    // The query now shown and its position, for scripts that drive the page.
    document.body.dataset.query = JSON.stringify(query);
    document.body.dataset.fen = fen;
  } catch (error) {
    if (isAbort(error)) return;
    clearTables();
    showError(error, true);
  }
}

// Asks the server about the line's position: the explorer and games, and the engine. After
// wait ms (a held key) unless the position changes again before. It is called before the
// board is drawn, so that the query is on its way meanwhile.
function ask(wait = 0) {
  clearTimeout(pending);
  explorer.pending();
  $('games').classList.add('stale');
  const go = () => { refresh(); engine.analyse(line.chess().fen()); };
  if (wait) pending = setTimeout(go, wait);
  else go();
}

// The address of the view shown: a new history entry ('push'), the same one changed
// ('replace') or none ('none', for a view that came from the address).
function keepView(how) {
  if (how === 'none') return;
  const branch = game.branch(line);
  const named = opened && (branch < 0 || branch >= opened.at) ? opened : null;
  const url = writeView({ fen: line.start, moves: line.moves.map((m) => m.san), ply: line.ply,
    filters, listing: listing.get(), game: named, engine: engine.on });
  if (url === location.search) return;
  if (how === 'push') history.pushState(null, '', url);
  else history.replaceState(null, '', url);
}

function render(how) {
  const chess = line.chess();
  board.show(chess, line.moves[line.ply - 1]);
  showMoves($('moves'), line, (ply) => step(ply), game);
  $('fen').value = chess.fen();
  if (game.moves === null) opened = null;
  showOpenGame(game, line);
  keepView(how);
}

// A move was played on the line: the new position's games from their first page.
function moved() {
  showError(null);
  skip = 0;
  ask();
  render('push');
}

// Moves of a table or an engine line, played when they belong to the position shown.
function playFrom(fen, sans) {
  if (fen !== line.chess().fen()) return;
  for (const san of sans) if (!line.play(san)) break;
  moved();
}

// Shows the line at a ply; the games list of the new position starts at its first page. A
// held key replaces the history entry and lets the server be asked once it is let go.
function step(ply, held = false) {
  line.go(ply);
  showError(null);
  skip = 0;
  ask(held ? KEY_REPEAT_WAIT : 0);
  render(held ? 'replace' : 'push');
}

async function openGame(k, match) {
  if (!listedQuery || $('games').classList.contains('stale')) return;
  const index = listedQuery.skip + k;
  const at = match.ply[match.ply.length - 1];
  const query = { ...listedQuery, skip: index, limit: 1 };
  delete query['next-moves'];
  delete query.headers;
  if (await loadGame(query, at)) {
    showError(null);
    opened = { index, at };
    skip = 0;
    render('push');
    // Brought into view before the question makes the header's status line come and go.
    board.bringIntoView();
    ask();
  }
}

// Loads the game that query lists, shown at ply, and opens it; false when it could not be had.
async function loadGame(query, ply) {
  try {
    const text = await gameChannel.post('api/games', JSON.stringify(query));
    if (!text.trim()) throw new Error('the list has no such game');
    const pgn = readableGame(text);
    try {
      line.load(pgn, ply, gameTitle);
    } catch {
      // chess.js's words name its grammar's rules: say it in the page's.
      throw new Error('the move reader of the page cannot read its PGN text');
    }
    game.open(line, pgn);
    return true;
  } catch (error) {
    if (!isAbort(error)) showError(error instanceof ApiError ? error : new Error(`Could not open the game: ${error.message}`));
    return false;
  }
}

function showFilters(keys) {
  filters = keys;
  fillFilters($('filters'), filters);
  showChips($('chips'), filters, (name) => {
    const { [name]: _, ...rest } = filters;
    applyFilters(rest);
  });
}

// New filters (or a new way of counting and listing) for the shown position. An opened game
// stays on the board, but the address no longer names it: its place was in the list of the
// filters before.
function applyFilters(keys) {
  showFilters(keys);
  opened = null;
  skip = 0;
  keepView('replace');
  ask();
}

// The view of the address: the opened game, whose text is asked for again (from the list
// under gameFilters and gameListing, the filters and listing it was opened under) unless it
// is the one open; the line (the game's own or a variation inside it), as far as its moves
// are legal; the filters, the listing and the engine switch.
async function showView(view, gameFilters = view.filters, gameListing = view.listing) {
  await infoRead;
  const sameGame = opened && view.game && opened.index === view.game.index && opened.at === view.game.at;
  showFilters(view.filters);
  listing.set(view.listing);
  if (view.engine !== null && view.engine !== engine.on) engine.setOn(view.engine, true);
  skip = 0;
  if (!sameGame) {
    game.close();
    opened = null;
  }
  if (view.game && !sameGame) {
    const at = lineOf(view);
    at.go(view.game.at);
    const query = { ...positionKeys(at), ...gameFilters, ...listing.keys(gameListing), skip: view.game.index, limit: 1 };
    if (await loadGame(query, view.ply) && sameFilters(gameFilters, filters) && sameListing(gameListing, listing.get()))
      opened = view.game;
  }
  const shown = lineOf(view);
  line.start = shown.start;
  line.moves = shown.moves;
  line.title = game.moves ? game.title : '';
  line.go(view.ply);
  ask();
  render('none');
}

// The line of a view's start and moves, as far as they are legal.
function lineOf(view) {
  let shown;
  try {
    shown = new Line(view.fen);
  } catch {
    shown = new Line();
  }
  for (const san of view.moves) if (!shown.play(san)) break;
  return shown;
}

$('first').onclick = () => step(0);
$('back').onclick = () => step(line.ply - 1);
$('forward').onclick = () => step(line.ply + 1);
$('last').onclick = () => step(line.moves.length);
$('flip').onclick = () => board.flip();
$('reset').onclick = () => { line.reset(); game.close(); moved(); };
document.addEventListener('keydown', (e) => {
  if (e.target.closest('input, textarea, select')) return;
  const keys = { ArrowLeft: line.ply - 1, ArrowRight: line.ply + 1, Home: 0, End: line.moves.length };
  if (e.key in keys) {
    e.preventDefault();
    step(keys[e.key], e.repeat);
  }
});
// Back and Forward step through the moves played and the games opened; the filters and the
// engine switch stay as they are.
window.addEventListener('popstate', () => {
  const entry = readView(location.search);
  showView({ ...entry, filters, listing: listing.get(), engine: engine.on }, entry.filters, entry.listing)
    .then(() => keepView('replace'));
});

$('fen-form').onsubmit = (e) => {
  e.preventDefault();
  try {
    line.reset($('fen').value.trim());
    game.close();
    moved();
  } catch (error) {
    showError(new Error(`Not a position: ${error.message}`));
  }
};

$('filters').onsubmit = (e) => {
  e.preventDefault();
  applyFilters(filterKeys($('filters')));
};
$('filters').onreset = (e) => {
  e.preventDefault();
  applyFilters({});
};
$('previous-page').onclick = () => { skip = Math.max(0, skip - PAGE); refresh(); };
$('next-page').onclick = () => { skip += PAGE; refresh(); };
$('engine-on').addEventListener('change', () => keepView('replace'));
bindGames(game, line, { onGo: () => moved(), listed: () => listedQuery, onError: showError });
listing.bind(() => applyFilters(filters));

$('copy-position').onclick = () => {
  const { skip: _s, limit: _l, ...query } = positionQuery();
  $('query-text').value = JSON.stringify({ ...query, limit: 10 }, null, 1);
};
$('run-query').onclick = async () => {
  $('query-answer').textContent = '';
  let text;
  try {
    text = await boxChannel.post('api/query', $('query-text').value);
  } catch (error) {
    if (isAbort(error)) return;
    text = error.message;
  }
  $('query-answer').textContent = [...boxChannel.warnings, text].join('\n');
};

// The database's name (and its shards' count on a cluster), whether it has an index and
// whether the server has an engine; asked again when the server comes back.
let named = false;
async function loadInfo() {
  try {
    const i = await info();
    const name = i.shards ? `${i.database} (${i.shards} shards)` : i.database;
    $('database').textContent = name;
    listing.available(i);
    document.title = `${name} – Veltrane explorer`;
    named = true;
    engine.setAvailable(i.engine);
  } catch (error) {
    if (unreachable(error)) serverLost();
  }
}

onServerBack(async () => {
  if (!named) await loadInfo();
  engine.analyse(line.chess().fen(), true);
  refresh();
});
// The first question waits for the answer of /api/info: whether the database has an index
// decides the keys it holds.
const infoRead = loadInfo();
showView(readView(location.search)).then(() => keepView('replace'));
