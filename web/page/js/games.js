// The list of games that reached the position, one page of the answer's matches with their
// headers. Clicking a row opens the game.

function player(headers, side) {
  const name = headers[side] || '?';
  const elo = headers[`${side}Elo`];
  return elo && elo !== '?' && elo !== '-' ? `${name} (${elo})` : name;
}

// Fills the table; onOpen(k, match) for the k-th listed match clicked.
export function showGames(table, matches, onOpen) {
  const body = table.tBodies[0];
  body.replaceChildren();
  matches.forEach((match, k) => {
    const h = match.headers || {};
    const tr = body.insertRow();
    for (const text of [player(h, 'White'), player(h, 'Black'), h.Result || '', h.Date || '', h.Event || ''])
      tr.insertCell().textContent = text;
    tr.addEventListener('click', () => onOpen(k, match));
  });
}

// "White – Black, Event, Date, Result" for a game's title.
export function gameTitle(headers = {}) {
  return [`${player(headers, 'White')} – ${player(headers, 'Black')}`, headers.Event, headers.Date, headers.Result]
    .filter(Boolean).join(', ');
}
