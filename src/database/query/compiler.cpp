// Query compiler: walks the JSON value, checks the type of every listed key's value and
// builds the patterns of each condition. A value of the wrong type, a partial position
// that is not 8 ranks of 8 squares, an invalid material code or nesting deeper than the
// query language uses refuses the whole query with a message (which shows a bounded part
// of the offending value); keys and values that give nothing are ignored and named in the
// warnings.
#include "database/query/compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "board/position.h"
#include "database/query/game_filter.h"
#include "database/query/header_filter.h"
#include "database/query/position_line.h"

namespace Trovik::Querying {

namespace {

// Deepest nesting of arrays and objects a query may hold; the query language needs 7.
constexpr int MAX_DEPTH = 64;

// The longest query text read: its JSON value takes some 25 times its size in memory, and
// the longest list of names or moves anyone writes is far shorter.
constexpr std::size_t MAX_QUERY_BYTES = std::size_t(16) << 20;

// Where a key is read: in the query object itself, or in a condition (the query object
// when it holds neither "sequence" nor "streak", else each element of those lists).
enum KeyPlace { QUERY_KEY, CONDITION_KEY };

struct KnownKey {
  const char* name;
  KeyPlace place;
};

// Every key of the query language. A key missing here is warned about as unknown.
const KnownKey KnownKeys[] = {
    {"skip", QUERY_KEY},           {"limit", QUERY_KEY},          {"sequence", QUERY_KEY},
    {"streak", QUERY_KEY},         {"result", CONDITION_KEY},     {"result-type", CONDITION_KEY},
    {"sub-fen", CONDITION_KEY},    {"material", CONDITION_KEY},   {"imbalance", CONDITION_KEY},
    {"white-move", CONDITION_KEY}, {"black-move", CONDITION_KEY}, {"captured", CONDITION_KEY},
    {"moved", CONDITION_KEY},      {"stm", CONDITION_KEY},        {"pass", CONDITION_KEY},
    {"white", QUERY_KEY},          {"black", QUERY_KEY},          {"player", QUERY_KEY},
    {"event", QUERY_KEY},          {"site", QUERY_KEY},           {"date-from", QUERY_KEY},
    {"date-to", QUERY_KEY},        {"elo-min", QUERY_KEY},        {"elo-max", QUERY_KEY},
    {"eco", QUERY_KEY},            {"opening", QUERY_KEY},
    {"next-moves", QUERY_KEY},     {"headers", QUERY_KEY},
    {"order", QUERY_KEY},          {"count", QUERY_KEY},          {"sums", QUERY_KEY},
    {"fen", CONDITION_KEY},        {"line", QUERY_KEY},
    {"distinct", QUERY_KEY},
};

const KnownKey* known_key(const std::string& name) {
  for (const KnownKey& k : KnownKeys)
    if (name == k.name)
      return &k;
  return nullptr;
}

// A value as a message shows it: its JSON text, bounded.
std::string as_json(const json& v) { return shown(v.dump()); }

// Why a query text is not JSON, from where the JSON parser stopped (it counts the bytes
// it read, the one it refused among them): "not JSON: unexpected "}" at byte 9 ...".
std::string not_json(const std::string& text, std::size_t bytesRead) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return "not JSON: the query is empty";
  if (bytesRead == 0 || bytesRead > text.size())
    return "not JSON: the text ends before the value is complete";
  auto letter = [&](std::size_t i) { return std::isalpha(static_cast<unsigned char>(text[i])) != 0; };
  std::size_t at = bytesRead - 1;
  bool inText = false, escaped = false;
  for (std::size_t i = 0; i < at; ++i) {
    inText ^= text[i] == '"' && !escaped;
    escaped = inText && text[i] == '\\' && !escaped;
  }
  while (!inText && at > 0 && letter(at - 1))
    --at;  // the parser refuses a word at the byte after it
  if (!inText && letter(at)) {
    std::size_t end = at;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
      ++end;
    const std::string word = text.substr(at, end - at);
    const bool known = word == "true" || word == "false" || word == "null";
    return "not JSON: unexpected word \"" + shown(word, 40) + "\" at byte " + std::to_string(at) +
           (known ? "" : " (a key or a text needs double quotes; the only bare words are true, "
                         "false and null)");
  }
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const std::string where = (inText ? " in a text at byte " : " at byte ") + std::to_string(at);
  if (c < ' ' || c >= 127) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", c);
    return "not JSON: unexpected byte " + std::string(byte) + where +
           (c >= 128 ? " (text must be UTF-8)" : "");
  }
  return "not JSON: unexpected \"" + std::string(1, char(c)) + "\"" + where +
         " (the text from there: " + shown(text.substr(at), 40) + ")";
}

void warn(Warnings* warnings, const std::string& text) {
  if (warnings)
    warnings->push_back(text);
}

// The first number of a text (outside its strings) too large for the parser, which reads
// numbers as doubles: its byte into at and its text into number; false when there is none.
bool overflowing_number(const std::string& text, std::size_t& at, std::string& number) {
  bool inText = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      inText = escaped || c != '"';
      escaped = !escaped && c == '\\';
    } else if (c == '"')
      inText = true;
    else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
      number = text.substr(i, end - i);
      if (std::isinf(std::strtod(number.c_str(), nullptr))) {
        at = i;
        return true;
      }
      i = end - 1;
    }
  }
  return false;
}

// The JSON value of a query text (throws json::parse_error, or QueryError for nesting too
// deep or a number too large); a key given again in one object is warned about, once.
json parse_query(const std::string& text, Warnings* warnings) {
  std::vector<std::unordered_map<std::string, int>> keys;  // of each object open, how often
  try {
    return json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
      if (depth > MAX_DEPTH)
        throw QueryError("the query is nested deeper than " + std::to_string(MAX_DEPTH) +
                         " levels");
      if (event == json::parse_event_t::object_start)
        keys.emplace_back();
      else if (event == json::parse_event_t::object_end)
        keys.pop_back();
      else if (event == json::parse_event_t::key && ++keys.back()[parsed.get<std::string>()] == 2)
        warn(warnings, "query key " + as_json(parsed) + " given more than once: its last value is read");
      return true;
    });
  } catch (const json::out_of_range&) {
    std::size_t at;
    std::string number;
    if (!overflowing_number(text, at, number))
      throw QueryError("a number is too large (numbers are read up to about 1.8e308)");
    throw QueryError("the number " + shown(number, 40) + " at byte " + std::to_string(at) +
                     " is too large (numbers are read up to about 1.8e308)");
  }
}

void warn_value(Warnings* warnings, const json& v, const char* key, const char* why = "") {
  warn(warnings, "unknown value " + as_json(v) + " of \"" + key + "\" ignored" + why);
}

// Warns about each key of an object that is not read there: an unknown key, or a known
// one for which `reads` is false (the warning then says `where` it stands).
template <typename Reads>
void check_keys(const json& j, Reads reads, const std::string& where, Warnings* warnings) {
  if (!warnings || !j.is_object())
    return;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const KnownKey* k = known_key(it.key());
    if (!k)
      warn(warnings, "unknown query key " + as_json(it.key()) + " ignored");
    else if (!reads(*k))
      warn(warnings, "query key " + as_json(it.key()) + " ignored " + where);
  }
}

// Warns about the keys of a condition that is an element of a list.
void check_condition_keys(const json& j, Warnings* warnings) {
  check_keys(j, [](const KnownKey& k) { return k.place == CONDITION_KEY; }, "inside a condition",
             warnings);
}

// Calls f for each element of a value: array elements, object values, a single value;
// nothing for null.
template <typename F> void for_each_value(const json& v, F f) {
  if (v.is_null())
    return;
  if (v.is_array() || v.is_object())
    for (const json& e : v)
      f(e);
  else
    f(v);
}

// The whole number >= 0 of a value into n; false for any other value. "-0" is 0.
bool whole_number(const json& v, std::uint64_t& n) {
  if (v.is_number_unsigned())
    n = v.get<std::uint64_t>();
  else if (v.is_number_integer() && v.get<std::int64_t>() == 0)
    n = 0;
  else
    return false;
  return true;
}

// The text of a value that must be a string.
const std::string& text_of(const json& v, const char* key) {
  if (!v.is_string())
    throw QueryError(std::string("\"") + key + "\" needs a text, not " + as_json(v));
  return v.get_ref<const std::string&>();
}

// Calls f for each text of a key that takes a text or a list of texts.
template <typename F> void for_each_text(const json& j, const char* key, F f) {
  auto it = j.find(key);
  if (it != j.end())
    for_each_value(*it, [&](const json& e) { f(text_of(e, key)); });
}

// The piece type of a letter of PieceToChar, or -1 for a character not in it.
int piece_type_of(char ch) {
  const char* p = ch ? std::strchr(PieceToChar, ch) : nullptr;
  return p ? int(p - PieceToChar) & 7 : -1;
}

// The set of piece types named by the letters of a text (other characters ignored).
std::uint64_t piece_types(const std::string& text) {
  std::uint64_t types = 0;
  for (char ch : text)
    if (piece_type_of(ch) >= 0)
      types |= std::uint64_t(1) << piece_type_of(ch);
  return types;
}

// The header conditions of the query object, or null when it has none.
std::shared_ptr<HeaderFilter> parse_header_conditions(const json& j) {
  auto filter = std::make_shared<HeaderFilter>();
  bool any = false;
  static const char* const TextKeys[HeaderFilter::FIELD_NB] = {"white", "black", "player",
                                                               "event", "site"};
  for (int f = 0; f < HeaderFilter::FIELD_NB; ++f)
    for_each_text(j, TextKeys[f], [&](const std::string& t) {
      filter->texts[f].push_back(t);
      any = true;
    });
  for (const char* key : {"date-from", "date-to"})
    if (j.contains(key)) {
      DatePrefix& d = std::strcmp(key, "date-from") == 0 ? filter->dateFrom : filter->dateTo;
      if (!date_prefix(text_of(j[key], key), d))
        throw QueryError(std::string("\"") + key +
                         "\" needs a date such as 1990, 1990.06 or 1990.06.15, not " +
                         as_json(j[key]));
      any = true;
    }
  for (const char* key : {"elo-min", "elo-max"})
    if (j.contains(key)) {
      const json& v = j[key];
      std::uint64_t rating;
      if (!whole_number(v, rating) || rating > 65535)
        throw QueryError(std::string("\"") + key + "\" needs a rating, a whole number from 0 to 65535, not " +
                         as_json(v));
      (std::strcmp(key, "elo-min") == 0 ? filter->eloMin : filter->eloMax) = int(rating);
      any = true;
    }
  for_each_text(j, "eco", [&](const std::string& t) {
    std::pair<int, int> range;
    if (!eco_range(t, range))
      throw QueryError("\"eco\" needs an ECO code or its start, such as B90, B9 or B, not " +
                       as_json(t));
    filter->ecos.push_back(range);
    any = true;
  });
  if (j.contains("opening")) {
    // Only a text or a list of them: no object values or null, as other keys take.
    const json& v = j["opening"];
    const std::string why = "\"opening\" needs a text or a list of texts, not ";
    if (!v.is_string() && !v.is_array())
      throw QueryError(why + as_json(v));
    for_each_value(v, [&](const json& e) {
      if (!e.is_string())
        throw QueryError(why + as_json(e));
      filter->openings.add(e.get<std::string>());
      any = true;
    });
  }
  return any ? filter : nullptr;
}

}  // namespace

bool material_of(const std::string& code, Key& key, std::pair<int, int>& imbalance) {
  const std::size_t k = code.find('K', 1);
  if (code.size() < 2 || code[0] != 'K' || k == std::string::npos ||
      code.find('K', k + 1) != std::string::npos)
    return false;
  int count[PIECE_NB] = {};
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char* p = std::strchr("PNBRQK", code[i]);
    if (!p || code[i] == '\0')
      return false;
    ++count[make_piece(i < k ? WHITE : BLACK, PieceType(p - "PNBRQK" + 1))];
  }
  key = 0;
  int material[COLOR_NB] = {};
  for (Color c : {WHITE, BLACK}) {
    int total = 0;
    for (PieceType pt = PAWN; pt <= KING; ++pt)
      total += count[make_piece(c, pt)];
    if (count[make_piece(c, PAWN)] > 8 || total > 16)
      return false;
  }
  for (Piece pc : Pieces) {
    for (int i = 0; i < count[pc]; ++i)
      key ^= Zobrist::psq[pc][i];
    if (type_of(pc) != PAWN && type_of(pc) != KING)
      material[color_of(pc)] += count[pc] * PieceValue[MG][pc];
  }
  imbalance = {material[WHITE] - material[BLACK], count[W_PAWN] - count[B_PAWN]};
  return true;
}

MovePattern parse_move(const std::string& text, Color c) {
  MovePattern m;
  if (text.empty())
    return m;
  if (text[0] == 'O' || text[0] == '0') {  // castling, also with zeros as make reads it
    const char o = text[0];
    const bool kingSide = text.size() >= 3 && text[0] == o && text[1] == '-' && text[2] == o &&
                          text.find_first_not_of("+#", 3) == std::string::npos;
    m.piece = make_piece(c, KING);
    m.castling = true;
    m.to = relative_square(c, kingSide ? SQ_H1 : SQ_A1);
    return m;
  }
  const std::size_t eq = text.find('=');
  if (eq != std::string::npos) {
    const Square to = eq >= 2 ? square_of(text[eq - 2], text[eq - 1]) : SQ_NONE;
    if (to != SQ_NONE) {
      m.piece = make_piece(c, PAWN);
      m.to = to;
    }
    return m;
  }
  const bool pawn = text[0] >= 'a' && text[0] <= 'h';
  const int pt = pawn ? int(PAWN) : piece_type_of(text[0]);
  if (pt < 0)
    return m;
  std::size_t end = text.back() == '+' || text.back() == '#' ? text.size() - 1 : text.size();
  // A promotion without "=" ("e8Q"): the square is before the piece's letter.
  if (pawn && end >= 3 && std::strchr("QRBN", text[end - 1]) && (text[end - 2] == '8' || text[end - 2] == '1'))
    --end;
  if (end < 2)
    return m;
  const std::size_t dest = end - 2;
  const Square to = square_of(text[dest], text[dest + 1]);
  if (to == SQ_NONE)
    return m;
  m.piece = make_piece(c, PieceType(pt));
  m.to = to;
  if (!pawn && dest > 1) {
    std::size_t h = dest - 1;
    if (text[h] == 'x')
      h = h > 1 ? h - 1 : 0;
    if (h > 0)
      m.fromHint = text[h] >= '0' && text[h] <= '9' ? 8 + (text[h] - '0') : text[h] - 96;
  }
  return m;
}

void parse_condition(Query& data, const json& j, int streakId, Warnings* warnings,
                     const PlayedLine* line) {
  if (!j.is_object()) {
    warn(warnings, "condition " + as_json(j) + " ignored: a condition is a JSON object");
    return;
  }
  Condition c;
  c.streakId = streakId;
  for_each_text(j, "result", [&](const std::string& t) {
    static const char* const Names[] = {"1-0", "0-1", "1/2-1/2", "*"};
    const std::size_t before = c.results.size();
    for (int r = 0; r < 4; ++r)
      if (t == Names[r])
        c.results.push_back(Format::GameResult(r + 1));
    if (c.results.size() == before)
      warn_value(warnings, t, "result");
  });
  if (!c.results.empty())
    c.rules.push_back(RULE_RESULT);
  // A whole position: "fen" (after the query's "line" when the condition is the query
  // object), or the query's "line" alone, which asks for the games that begin with it.
  static const char* const PositionKeys[] = {"sub-fen", "material", "imbalance", "white-move",
                                             "black-move", "captured", "moved", "stm",
                                             "result-type", "pass"};
  const bool beginsWith = line && line->hasLine && !j.contains("fen") &&
                          std::none_of(std::begin(PositionKeys), std::end(PositionKeys),
                                       [&](const char* k) { return j.contains(k); });
  std::vector<SubFen> factFens;
  if (j.contains("fen") || beginsWith) {
    const PlayedLine own = line ? PlayedLine() : play_line(&text_of(j["fen"], "fen"), nullptr);
    const PlayedLine& p = line ? *line : own;
    if (beginsWith) {
      c.line = p.moves;
      c.rules.push_back(RULE_LINE);
    } else {
      c.exact = p.last;
      c.rules.push_back(RULE_EXACT);
    }
    // What the index's facts can rule out: the position's pieces and material, unless
    // the condition's own "sub-fen" or "material" give the facts their alternatives.
    if (!j.contains("sub-fen")) {
      factFens.push_back(p.placement);
      add_sub_fen_facts(c.facts, p.placement);
    }
    if (!j.contains("material"))
      add_material_facts(c.facts, p.material);
  }
  // A list of result types asks for nothing (only a single text names one).
  if (j.contains("result-type")) {
    if (j["result-type"].is_array())
      warn_value(warnings, j["result-type"], "result-type", ": it takes a single text");
    else {
      const std::string& t = text_of(j["result-type"], "result-type");
      c.resultType = t == "mate" ? 1 : t == "stalemate" ? 2 : 0;
      if (c.resultType)
        c.rules.push_back(RULE_RESULT_TYPE);
      else
        warn_value(warnings, t, "result-type");
    }
  }
  for_each_text(j, "sub-fen", [&](const std::string& t) {
    c.subFens.push_back(parse_placement(t, "sub-fen"));
    add_sub_fen_facts(c.facts, c.subFens.back());
    factFens.push_back(c.subFens.back());
  });
  if (!c.subFens.empty())
    c.rules.push_back(RULE_SUB_FEN);
  for_each_text(j, "material", [&](const std::string& t) {
    Key key;
    std::pair<int, int> imbalance;
    if (!material_of(t, key, imbalance))
      throw QueryError("\"material\" needs a material code such as KQKR, not " + as_json(t));
    c.materialKeys.push_back(key);
    add_material_facts(c.facts, t);
  });
  if (!c.materialKeys.empty())
    c.rules.push_back(RULE_MATERIAL);
  for_each_text(j, "imbalance", [&](const std::string& t) {
    const std::size_t v = t.find('v');
    if (v == std::string::npos) {
      warn_value(warnings, t, "imbalance", ": it has no \"v\"");
      return;
    }
    Key key;
    std::pair<int, int> imbalance;
    if (!material_of("K" + t.substr(0, v) + "K" + t.substr(v + 1), key, imbalance))
      throw QueryError("\"imbalance\" needs White's men, v and Black's men in the letters PNBRQ "
                       "(at most 8 pawns and 15 men a side), such as BvN, not " + as_json(t));
    c.imbalances.push_back(imbalance);
  });
  if (!c.imbalances.empty())
    c.rules.push_back(RULE_IMBALANCE);
  for (Color side : {WHITE, BLACK}) {
    const char* key = side == WHITE ? "white-move" : "black-move";
    for_each_text(j, key, [&](const std::string& t) {
      const MovePattern m = parse_move(t, side);
      if (m.piece) {
        c.moves.push_back(m);
        c.moveSquares |= Bitboard(1) << m.to;
      } else
        warn_value(warnings, t, key);
    });
  }
  if (!c.moves.empty())
    c.rules.push_back(RULE_MOVE);
  for (const char* key : {"captured", "moved"})
    if (j.contains(key)) {
      const std::string& t = text_of(j[key], key);
      if (t.find_first_not_of("PNBRQKpnbrqk") != std::string::npos)
        warn(warnings, "letters other than PNBRQK in " + as_json(t) + " of \"" + key +
                           "\" ignored");
      if (key[0] == 'c') {
        c.capturedTypes = piece_types(t);
        c.rules.push_back(c.capturedTypes ? RULE_CAPTURED : RULE_QUIET);
      } else if ((c.movedTypes = piece_types(t)))
        c.rules.push_back(RULE_MOVED);
    }
  if (j.contains("stm")) {
    std::string t = text_of(j["stm"], "stm");
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (t == "white" || t == "black")
      c.rules.push_back(t == "white" ? RULE_WHITE_TO_MOVE : RULE_BLACK_TO_MOVE);
    else
      warn_value(warnings, j["stm"], "stm");
  }
  if (j.contains("pass")) {
    c.rules.push_back(RULE_PASS);
    if (j["pass"] != true)
      warn(warnings, "value " + as_json(j["pass"]) + " of \"pass\" ignored: \"pass\" always holds");
  }
  if (!c.rules.empty()) {
    finish_facts(c, factFens);
    c.rules.push_back(RULE_NEXT_CONDITION);
    data.conditions.push_back(std::move(c));
  }
}

void parse_streak(Query& data, const json& j, Warnings* warnings) {
  // Its own id within the query: above those of the conditions read so far. (A count
  // shared by every query was raced for by the server's threads and could overflow.)
  int id = 1;
  for (const Condition& c : data.conditions)
    id = std::max(id, c.streakId + 1);
  for_each_value(j, [&](const json& e) {
    check_condition_keys(e, warnings);
    parse_condition(data, e, id, warnings);
  });
}

std::string shown(const std::string& text, std::size_t most) {
  if (text.size() <= most)
    return text;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a UTF-8 sequence
  return text.substr(0, cut) + "...";
}

// Reads "headers": true (every tag), false (none) or a list of tag names (those tags).
void parse_listed_headers(Query& data, const json& v) {
  const std::string why = "\"headers\" needs true, false or a list of tag names, not ";
  if (v.is_boolean()) {
    data.listHeaders = v.get<bool>();
    return;
  }
  if (!v.is_array())
    throw QueryError(why + as_json(v));
  std::unordered_set<std::string> listed;  // a name given again is shown once, as listed first
  for (const json& name : v) {
    // A PGN tag name is letters, digits and underscores.
    if (!name.is_string() || name.get<std::string>().empty() ||
        name.get<std::string>().find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      throw QueryError(why + as_json(name));
    if (listed.insert(name.get<std::string>()).second)
      data.headerNames.push_back(name.get<std::string>());
  }
  data.listHeaders = !data.headerNames.empty();  // an empty list shows none, as false does
}

// Reads the keys that shape the answer: "next-moves", "count" and "sums" (true or false),
// and "order".
void parse_answer_keys(Query& data, const json& j) {
  for (const auto& [key, flag] : {std::pair<const char*, bool*>{"next-moves", &data.nextMoves},
                                  {"count", &data.countAll}, {"sums", &data.sums}})
    if (j.contains(key)) {
      const json& v = j[key];
      if (!v.is_boolean())
        throw QueryError(std::string("\"") + key + "\" needs true or false, not " + as_json(v));
      *flag = v.get<bool>();
    }
  if (j.contains("order")) {
    static const char* const Orders[] = {"file", "date", "-date", "rating", "-rating"};
    const json& v = j["order"];
    const auto known = std::find_if(std::begin(Orders), std::end(Orders),
                                    [&](const char* o) { return v.is_string() && v == o; });
    if (known == std::end(Orders))
      throw QueryError("\"order\" needs \"file\", \"date\", \"-date\", \"rating\" or \"-rating\", not " +
                       as_json(v));
    data.order = ListOrder(known - std::begin(Orders));
  }
}

// Reads "distinct": true, the only value it has (without it every game counts).
void parse_distinct(Query& data, const json& v) {
  if (!v.is_boolean() || !v.get<bool>())
    throw QueryError("\"distinct\" needs true (without it every game counts), not " + as_json(v));
  data.distinct = true;
}

bool compile(const std::string& text, Query& data, std::string& error, Warnings* warnings) {
  try {
    if (text.size() > MAX_QUERY_BYTES)
      throw QueryError("the query is " + std::to_string(text.size()) + " bytes long; at most " +
                       std::to_string(MAX_QUERY_BYTES) + " (16 MB) are read");
    const json value = parse_query(text, warnings);
    if (!value.is_object())
      warn(warnings, "query " + as_json(value) + " ignored: a query is a JSON object");
    else {
      for (const char* key : {"skip", "limit"})
        if (value.contains(key)) {
          const json& v = value[key];
          if (!whole_number(v, key[0] == 's' ? data.skip : data.limit))
            throw QueryError(std::string("\"") + key + "\" needs a whole number >= 0, not " +
                             as_json(v));
        }
      const std::string group = value.contains("sequence") ? "sequence"
                                : value.contains("streak") ? "streak"
                                                           : "";
      check_keys(
          value,
          [&](const KnownKey& k) {
            return group.empty() || k.name == group ||
                   (k.place == QUERY_KEY && k.name != std::string("sequence") &&
                    k.name != std::string("streak"));
          },
          "beside \"" + group + "\"", warnings);
      data.headers = parse_header_conditions(value);
      // "line" from the query object's "fen" (which stands there without a sequence or a
      // streak), or from the start.
      std::optional<PlayedLine> played;
      const bool fenHere = group.empty() && value.contains("fen");
      if (value.contains("line") || fenHere) {
        played = play_line(fenHere ? &text_of(value["fen"], "fen") : nullptr,
                           value.contains("line") ? &value["line"] : nullptr);
        data.exactLine = played->keys;
      }
      if (value.contains("headers"))
        parse_listed_headers(data, value["headers"]);
      parse_answer_keys(data, value);
      if (value.contains("distinct"))
        parse_distinct(data, value["distinct"]);
      if (value.contains("sequence"))
        for_each_value(value["sequence"], [&](const json& e) {
          if (e.is_object() && e.contains("streak")) {
            check_keys(
                e, [](const KnownKey& k) { return k.name == std::string("streak"); },
                "beside \"streak\"", warnings);
            parse_streak(data, e["streak"], warnings);
          } else {
            check_condition_keys(e, warnings);
            parse_condition(data, e, 0, warnings);
          }
        });
      else if (value.contains("streak"))
        parse_streak(data, value["streak"], warnings);
      else
        parse_condition(data, value, 0, warnings, played ? &*played : nullptr);
      if (data.conditions.empty() && !data.headers)
        warn(warnings, "the query has no condition: no game matches it");
    }
  } catch (const json::parse_error& e) {
    data.conditions.clear();
    data.exactLine.clear();
    error = not_json(text, e.byte);
    return false;
  } catch (const std::exception& e) {
    data.conditions.clear();
    data.exactLine.clear();
    error = shown(e.what(), 200);
    return false;
  }
  if (data.conditions.empty()) {
    // Header conditions alone list every game that passes them, at ply 0.
    data.conditions.emplace_back();
    data.conditions.back().rules.push_back(data.headers ? RULE_MATCH : RULE_NONE);
    finish_facts(data.conditions.back(), {});
  } else
    data.conditions.back().rules.back() = RULE_MATCH;
  return true;
}

}  // namespace Trovik::Querying
