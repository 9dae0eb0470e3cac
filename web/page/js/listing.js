// How the games are counted and listed: each game once (the database's copies of a game
// left out) or every copy, and the order of the games list. Both read the database's index:
// on a database without one the controls stay hidden and every game counts in file order.

export const DEFAULT_LISTING = { distinct: true, order: 'file' };
const ORDERS = ['file', '-rating', '-date', 'date', 'rating'];

// A listing from the address's values ("off" for every copy, an order the list knows);
// what it cannot use takes its default.
export function readListing(distinct, order) {
  return { distinct: distinct !== 'off', order: ORDERS.includes(order) ? order : 'file' };
}

export function sameListing(a, b) {
  return a.distinct === b.distinct && a.order === b.order;
}

export class Listing {
  constructor() {
    this.distinct = document.getElementById('distinct');
    this.order = document.getElementById('order');
    this.indexed = false;  // until /api/info says the database has an index
    this.ordered = false;  // until it says the server knows the key "order"
    this.set(DEFAULT_LISTING);
  }

  // What /api/info says of the database (a server that does not say has an index).
  available(info) {
    this.indexed = info.index !== false;
    this.ordered = Boolean(info.order) && this.indexed;
    document.getElementById('counting').hidden = !this.indexed;
    document.getElementById('games-order').hidden = !this.ordered;
  }

  // The listing the controls show.
  get() {
    return { distinct: this.distinct.value === 'on', order: this.order.value };
  }

  set(listing) {
    this.distinct.value = listing.distinct ? 'on' : 'off';
    this.order.value = listing.order;
  }

  // The query keys of a listing, as far as the database can answer them.
  keys(listing = this.get()) {
    const keys = {};
    if (this.indexed && listing.distinct) keys.distinct = true;
    if (this.ordered && listing.order !== 'file') keys.order = listing.order;
    return keys;
  }

  // onChange() when a control changes.
  bind(onChange) {
    this.distinct.onchange = onChange;
    this.order.onchange = onChange;
  }
}
