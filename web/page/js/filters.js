// The header filters as query keys: empty fields are left out, the rating is a number.

export function filterKeys(form) {
  const keys = {};
  for (const [name, value] of new FormData(form)) {
    const text = String(value).trim();
    if (text) keys[name] = name === 'elo-min' ? Number(text) : text;
  }
  return keys;
}
