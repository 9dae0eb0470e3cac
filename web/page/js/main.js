// The page: the board and its line, the explorer table and the games of the shown position
// under the filters, the game viewer and the box for any query. Every change of position,
// filters or page asks the server once; a newer question replaces an older one.
import { Channel, ApiError, isAbort, info } from './api.js';
import { Board } from './board.js';
import { showExplorer } from './explorer.js';
import { filterKeys } from './filters.js';
import { showGames, gameTitle, gameCount, readableGame, OpenGame, showOpenGame, bindGames, orderKeys } from './games.js';
import { showMoves } from './moves.js';
import { Line, positionConditions } from './position.js';

const PAGE = 20;
const $ = (id) => document.getElementById(id);

const line = new Line();
const game = new OpenGame();  // the game opened from the list, kept through a variation
// An illegal move is put back by showing the line's position again.
const board = new Board($('board'), (move) => { if (line.play(move)) step(line.ply); else render(); });
const positionChannel = new Channel();
const gameChannel = new Channel();
const boxChannel = new Channel();
let skip = 0;
let total = 0;
let listedQuery = null;  // the query whose matches the games table lists
let pending = null;

function showError(error) {
  $('error').textContent = error ? error.message : '';
}

// The query of the shown position under the filters, for the explorer and a page of games.
function positionQuery() {
  return { ...positionConditions(line.chess()), ...filterKeys($('filters')), ...orderKeys($('order')),
    'next-moves': true, headers: true, skip, limit: PAGE };
}

async function refresh() {
  const query = positionQuery();
  try {
    const answer = JSON.parse(await positionChannel.post('api/query', JSON.stringify(query)));
    const nextMoves = answer['next moves'] || [];
    total = nextMoves.reduce((sum, row) => sum + row.games, 0);
    listedQuery = query;
    showExplorer($('explorer'), nextMoves, (san) => { if (line.play(san)) step(line.ply); });
    showGames($('games'), answer.matches, openGame);
    $('total').textContent = `(${gameCount(total)})`;
    const shown = answer.matches.length;
    $('page-range').textContent = shown ? `${skip + 1}–${skip + shown} of ${total.toLocaleString('en')}` : 'no games';
    $('previous-page').disabled = skip === 0;
    $('next-page').disabled = skip + shown >= total;
    showError(null);
    // The query now shown, for scripts that drive the page.
    document.body.dataset.query = JSON.stringify(query);
  } catch (error) {
    if (!isAbort(error)) showError(error);
  }
}

// Asks again once the user has stopped stepping for a moment.
function scheduleRefresh() {
  clearTimeout(pending);
  pending = setTimeout(refresh, 80);
}

async function openGame(k, match) {
  const query = { ...listedQuery, skip: listedQuery.skip + k, limit: 1 };
  delete query['next-moves'];
  delete query.headers;
  try {
    const pgn = readableGame(await gameChannel.post('api/games', JSON.stringify(query)));
    line.load(pgn, match.ply[match.ply.length - 1], gameTitle);
    game.open(line, pgn);
    skip = 0;
    render();
    board.bringIntoView();
  } catch (error) {
    if (!isAbort(error)) showError(error instanceof ApiError ? error : new Error(`Could not open the game: ${error.message}`));
  }
}

function render() {
  const chess = line.chess();
  board.show(chess, line.moves[line.ply - 1]);
  showMoves($('moves'), line, step, game);
  $('fen').value = chess.fen();
  showOpenGame(game, line);
  scheduleRefresh();
}

// Shows the line at a ply; the games list of the new position starts at its first page.
function step(ply) {
  line.go(ply);
  skip = 0;
  render();
}

$('first').onclick = () => step(0);
$('back').onclick = () => step(line.ply - 1);
$('forward').onclick = () => step(line.ply + 1);
$('last').onclick = () => step(line.moves.length);
$('flip').onclick = () => board.flip();
$('reset').onclick = () => { line.reset(); game.close(); skip = 0; render(); };
document.addEventListener('keydown', (e) => {
  if (e.target.closest('input, textarea')) return;
  const keys = { ArrowLeft: line.ply - 1, ArrowRight: line.ply + 1, Home: 0, End: line.moves.length };
  if (e.key in keys) {
    e.preventDefault();
    step(keys[e.key]);
  }
});

$('fen-form').onsubmit = (e) => {
  e.preventDefault();
  try {
    line.reset($('fen').value.trim());
    game.close();
    skip = 0;
    showError(null);
    render();
  } catch (error) {
    showError(new Error(`Not a position: ${error.message}`));
  }
};

$('filters').onsubmit = (e) => { e.preventDefault(); skip = 0; scheduleRefresh(); };
$('filters').onreset = () => { skip = 0; setTimeout(scheduleRefresh); };
$('previous-page').onclick = () => { skip = Math.max(0, skip - PAGE); scheduleRefresh(); };
$('next-page').onclick = () => { skip += PAGE; scheduleRefresh(); };

bindGames(game, line, { onGo: step, listed: () => listedQuery, onError: showError,
  onOrder: () => { skip = 0; scheduleRefresh(); } });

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

info().then((i) => {
  $('database').textContent = i.database;
  $('games-order').hidden = !i.order;
  document.title = `${i.database} – Veltrane explorer`;
}).catch(() => {});
render();
