// The header filters and the result as query keys: empty fields are left out, the rating is a
// number. The filters apply when the form is submitted (Apply or Enter), not while a field is
// typed in; each applied one shows as a chip that removes it.
import { shownText } from './text.js';

export const FILTER_NAMES = { player: 'Player', 'date-from': 'From', 'date-to': 'To', 'elo-min': 'Rating ≥', eco: 'ECO', result: 'Result' };

// The filter keys of (name, value) pairs, those of other names and a rating that is no
// whole number left out.
export function filterValues(pairs) {
  const keys = {};
  for (const [name, value] of pairs) {
    const text = String(value).trim();
    if (!(name in FILTER_NAMES) || !text) continue;
    if (name !== 'elo-min') keys[name] = text;
    else if (/^\d+$/.test(text)) keys[name] = Number(text);
  }
  return keys;
}

export function filterKeys(form) {
  return filterValues(new FormData(form));
}

export function sameFilters(a, b) {
  return Object.keys(FILTER_NAMES).every((name) => a[name] === b[name]);
}

// The form's fields set to the filter keys.
export function fillFilters(form, keys) {
  for (const name of Object.keys(FILTER_NAMES)) form.elements[name].value = keys[name] ?? '';
}

// One chip per applied filter; onRemove(name) when its button is pressed.
export function showChips(list, keys, onRemove) {
  list.replaceChildren();
  for (const [name, value] of Object.entries(keys)) {
    const chip = document.createElement('span');
    chip.className = 'chip';
    chip.dataset.filter = name;
    chip.textContent = `${FILTER_NAMES[name]} ${shownText(value)}`;
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.title = `Remove the filter ${FILTER_NAMES[name]} ${shownText(value)}`;
    remove.textContent = '×';
    remove.addEventListener('click', () => onRemove(name));
    chip.append(remove);
    list.append(chip);
  }
}
