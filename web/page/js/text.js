// A text of the database (a player's name, an event, a filter's value) as the page shows it:
// never as markup (callers set textContent), without the characters that reorder the text
// around it (bidi overrides, embeddings and isolates, with which a tag can turn a rating
// or the other player's name backwards), and cut to MOST characters, so that a name of
// 100,000 letters leaves the table and the title usable. The game's PGN text keeps all.
const MOST = 100;
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

export function shownText(text) {
  const chars = [...String(text).replace(BIDI_CONTROLS, '')];
  return chars.length > MOST ? `${chars.slice(0, MOST).join('')}…` : chars.join('');
}
