// Query compiler: walks the JSON value, checks the type of every listed key's value and
// builds the patterns of each condition. A value of the wrong type, a partial position
// that places a piece off the board or an invalid material code refuses the whole query
// with a message; unknown keys and values that give nothing are ignored.
#include "database/query.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "board/position.h"

namespace Trovik {

const char PieceToChar[] = " PNBRQK  pnbrqk";

namespace {

int StreakCounter = 0;  // process-wide: every streak of every query gets a new id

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

// The text of a value that must be a string.
const std::string& text_of(const json& v, const char* key) {
  if (!v.is_string())
    throw QueryError(std::string("\"") + key + "\" needs a text, not " + v.dump());
  return v.get_ref<const std::string&>();
}

// Calls f for each text of a key that takes a text or a list of texts.
template <typename F> void for_each_text(const json& j, const char* key, F f) {
  auto it = j.find(key);
  if (it != j.end())
    for_each_value(*it, [&](const json& e) { f(text_of(e, key)); });
}

// The square named by two characters, or SQ_NONE.
Square square_of(char f, char r) {
  if (f < 'a' || f > 'h' || r < '1' || r > '8')
    return SQ_NONE;
  return make_square(File(f - 'a'), Rank(r - '1'));
}

// The piece type of a letter of PieceToChar, or -1 for a character not in it.
int piece_type_of(char ch) {
  const char* p = ch ? std::strchr(PieceToChar, ch) : nullptr;
  return p ? int(p - PieceToChar) & 7 : -1;
}

// Reads a FEN piece placement into a partial position, square by square as the FEN
// reader walks it (a digit advances, "/" steps down a rank); refuses a piece off the board.
SubFen parse_sub_fen(const std::string& text) {
  Bitboard byColor[COLOR_NB] = {}, byType[PIECE_TYPE_NB] = {};
  int sq = SQ_A8;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch)))
      break;
    if (ch >= '0' && ch <= '9')
      sq += ch - '0';
    else if (ch == '/')
      sq -= 16;
    else if (const char* p = ch ? std::strchr(PieceToChar, ch) : nullptr) {
      if (sq < SQ_A1 || sq > SQ_H8)
        throw QueryError("\"sub-fen\" places a piece off the board: " + text);
      const Piece pc = Piece(p - PieceToChar);
      byColor[color_of(pc)] |= Bitboard(1) << sq;
      byType[type_of(pc)] |= Bitboard(1) << sq;
      ++sq;
    }
  }
  SubFen s;
  s.white = byColor[WHITE];
  s.black = byColor[BLACK];
  for (PieceType pt = PAWN; pt <= KING; ++pt)
    if (byType[pt])
      s.pieces.emplace_back(pt, byType[pt]);
  return s;
}

// The set of piece types named by the letters of a text (other characters ignored).
std::uint64_t piece_types(const std::string& text) {
  std::uint64_t types = 0;
  for (char ch : text)
    if (piece_type_of(ch) >= 0)
      types |= std::uint64_t(1) << piece_type_of(ch);
  return types;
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
  if (text[0] == 'O') {
    const bool kingSide = text.size() >= 3 && text.compare(0, 3, "O-O") == 0 &&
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
  const std::size_t end = text.back() == '+' || text.back() == '#' ? text.size() - 1 : text.size();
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

void parse_condition(Data& data, const json& j, int streakId) {
  if (!j.is_object())
    return;
  Condition c;
  c.streakId = streakId;
  for_each_text(j, "result", [&](const std::string& t) {
    static const char* const Names[] = {"1-0", "0-1", "1/2-1/2", "*"};
    for (int r = 0; r < 4; ++r)
      if (t == Names[r])
        c.results.push_back(GameResult(r + 1));
  });
  if (!c.results.empty())
    c.rules.push_back(RULE_RESULT);
  // A list of result types asks for nothing (only a single text names one).
  if (j.contains("result-type") && !j["result-type"].is_array()) {
    const std::string& t = text_of(j["result-type"], "result-type");
    c.resultType = t == "mate" ? 1 : t == "stalemate" ? 2 : 0;
    if (c.resultType)
      c.rules.push_back(RULE_RESULT_TYPE);
  }
  for_each_text(j, "sub-fen", [&](const std::string& t) { c.subFens.push_back(parse_sub_fen(t)); });
  if (!c.subFens.empty())
    c.rules.push_back(RULE_SUB_FEN);
  for_each_text(j, "material", [&](const std::string& t) {
    Key key;
    std::pair<int, int> imbalance;
    if (!material_of(t, key, imbalance))
      throw QueryError("\"material\" needs a material code such as KQKR, not " + t);
    c.materialKeys.push_back(key);
  });
  if (!c.materialKeys.empty())
    c.rules.push_back(RULE_MATERIAL);
  for_each_text(j, "imbalance", [&](const std::string& t) {
    const std::size_t v = t.find('v');
    if (v == std::string::npos)
      return;
    Key key;
    std::pair<int, int> imbalance;
    if (!material_of("K" + t.substr(0, v) + "K" + t.substr(v + 1), key, imbalance))
      throw QueryError("\"imbalance\" needs pieces on both sides of v, such as BvN, not " + t);
    c.imbalances.push_back(imbalance);
  });
  if (!c.imbalances.empty())
    c.rules.push_back(RULE_IMBALANCE);
  for (Color side : {WHITE, BLACK})
    for_each_text(j, side == WHITE ? "white-move" : "black-move", [&](const std::string& t) {
      const MovePattern m = parse_move(t, side);
      if (m.piece) {
        c.moves.push_back(m);
        c.moveSquares |= Bitboard(1) << m.to;
      }
    });
  if (!c.moves.empty())
    c.rules.push_back(RULE_MOVE);
  if (j.contains("captured")) {
    c.capturedTypes = piece_types(text_of(j["captured"], "captured"));
    c.rules.push_back(c.capturedTypes ? RULE_CAPTURED : RULE_QUIET);
  }
  if (j.contains("moved")) {
    c.movedTypes = piece_types(text_of(j["moved"], "moved"));
    if (c.movedTypes)
      c.rules.push_back(RULE_MOVED);
  }
  if (j.contains("stm")) {
    std::string t = text_of(j["stm"], "stm");
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (t == "white" || t == "black")
      c.rules.push_back(t == "white" ? RULE_WHITE_TO_MOVE : RULE_BLACK_TO_MOVE);
  }
  if (j.contains("pass"))
    c.rules.push_back(RULE_PASS);
  if (!c.rules.empty()) {
    c.rules.push_back(RULE_NEXT_CONDITION);
    data.conditions.push_back(std::move(c));
  }
}

void parse_streak(Data& data, const json& j) {
  const int id = ++StreakCounter;
  for_each_value(j, [&](const json& e) { parse_condition(data, e, id); });
}

bool compile(const std::string& text, Data& data, std::string& error) {
  try {
    const json value = json::parse(text);
    if (value.is_object()) {
      for (const char* key : {"skip", "limit"})
        if (value.contains(key)) {
          const json& v = value[key];
          if (!v.is_number_unsigned())
            throw QueryError(std::string("\"") + key + "\" needs a whole number >= 0, not " + v.dump());
          (key[0] == 's' ? data.skip : data.limit) = v.get<std::uint64_t>();
        }
      if (value.contains("next-moves")) {
        const json& v = value["next-moves"];
        if (!v.is_boolean())
          throw QueryError("\"next-moves\" needs true or false, not " + v.dump());
        data.nextMoves = v.get<bool>();
      }
      if (value.contains("sequence"))
        for_each_value(value["sequence"], [&](const json& e) {
          if (e.is_object() && e.contains("streak"))
            parse_streak(data, e["streak"]);
          else
            parse_condition(data, e, 0);
        });
      else if (value.contains("streak"))
        parse_streak(data, value["streak"]);
      else
        parse_condition(data, value, 0);
    }
  } catch (const std::exception& e) {
    data.conditions.clear();
    error = e.what();
    return false;
  }
  if (data.conditions.empty()) {
    data.conditions.emplace_back();
    data.conditions.back().rules.push_back(RULE_NONE);
  } else
    data.conditions.back().rules.back() = RULE_MATCH;
  return true;
}

}  // namespace Trovik
