// The view in the address, so that a reload, a copied link or a bookmark opens it again and
// the browser's Back and Forward step through it. Query parameters, each left out when it
// holds its default:
//   fen     the line's start position when it is not the standard one
//   moves   the moves played from it, in SAN without check marks, separated by "+"
//   ply     the shown ply when it is not the line's end
//   game    the opened game: its place in the games list ("skip") of the position at ply "at"
//   at      of the line under the filters
//   player, date-from, date-to, elo-min, eco, result   the applied filters (the query's keys)
//   distinct  "off" when every copy of a game counts (each game once is the default)
//   order   the games list's order when it is not the file's ("-rating", "-date", ...)
//   engine  "on" or "off" (always written; a link without it leaves the engine panel as
//           the browser last left it)
// For example ?moves=e4+c5+Nf3+d6&ply=3&player=Carlsen&engine=off
import { filterValues, FILTER_NAMES } from './filters.js';
import { readListing } from './listing.js';
import { START } from './position.js';

// A value as it reads in the address: spaces as "+", "/" and "=" as they are.
function encode(value) {
  return encodeURIComponent(value).replace(/%20/g, '+').replace(/%2F/gi, '/').replace(/%3D/gi, '=');
}

// A count of the address (a ply, a place in the list), or null: a number past the ones a
// double holds exactly is no place of a list the server can give.
function whole(text) {
  return /^\d+$/.test(text || '') && Number.isSafeInteger(Number(text)) ? Number(text) : null;
}

// The view of an address's query part (location.search); what it lacks or cannot use
// takes its default. The moves are not checked here: the line plays what it can.
export function readView(search) {
  const p = new URLSearchParams(search);
  const moves = (p.get('moves') || '').split(' ').filter(Boolean);
  const game = whole(p.get('game'));
  const at = whole(p.get('at'));
  const engine = p.get('engine');
  return {
    fen: p.get('fen') || START,
    moves,
    ply: whole(p.get('ply')) ?? moves.length,
    filters: filterValues(p.entries()),
    listing: readListing(p.get('distinct'), p.get('order')),
    game: game !== null && at !== null ? { index: game, at } : null,
    engine: engine === 'on' ? true : engine === 'off' ? false : null,
  };
}

// The query part ("?..." or "") of a view.
export function writeView(view) {
  const parts = [];
  const add = (key, value) => parts.push(`${key}=${encode(String(value))}`);
  if (view.fen !== START) add('fen', view.fen);
  if (view.moves.length) add('moves', view.moves.map((san) => san.replace(/[+#]/g, '')).join(' '));
  if (view.ply !== view.moves.length) add('ply', view.ply);
  if (view.game) {
    add('game', view.game.index);
    add('at', view.game.at);
  }
  for (const key of Object.keys(FILTER_NAMES)) if (key in view.filters) add(key, view.filters[key]);
  if (!view.listing.distinct) add('distinct', 'off');
  if (view.listing.order !== 'file') add('order', view.listing.order);
  add('engine', view.engine ? 'on' : 'off');
  return parts.length ? `?${parts.join('&')}` : '';
}
