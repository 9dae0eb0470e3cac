// PGN scanner: one pass over the mapped bytes, two table lookups and one action per
// byte. The move buffer, the FEN buffer and the state stack have fixed sizes; a game
// that overflows a buffer is handed over marked as truncated (the recorder rejects it),
// and nesting deeper than the stack is counted instead of stored.
#include "database/pgn/scanner.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Trovik::Pgn {

namespace {

enum Token {
  TOKEN_OTHER, TOKEN_SPACE, TOKEN_RESULT, TOKEN_MINUS, TOKEN_DOT, TOKEN_QUOTES, TOKEN_DOLLAR,
  TOKEN_LEFT_BRACKET, TOKEN_RIGHT_BRACKET, TOKEN_LEFT_BRACE, TOKEN_RIGHT_BRACE,
  TOKEN_LEFT_PAREN, TOKEN_RIGHT_PAREN, TOKEN_EVENT, TOKEN_ZERO, TOKEN_DIGIT, TOKEN_MOVE_HEAD,
  TOKEN_SEMICOLON, TOKEN_NB
};

enum State {
  HEADER, TAG, FEN_TAG, BRACE_COMMENT, VARIATION, NUMERIC_ANNOTATION_GLYPH, NEXT_MOVE,
  MOVE_NUMBER, NEXT_SAN, READ_SAN, RESULT, SKIP_GAME, LINE_COMMENT, BROKEN_GAME, STATE_NB
};

enum Action : std::uint8_t {
  FAIL, SKIP, RESUME, TAG_OPEN, COMMENT_OPEN, FEN_CHAR, FEN_CLOSE, VARIATION_OPEN, NAG_OPEN,
  POP, NUMBER, TO_SAN, ZERO, SAN_START, SAN_CHAR, SAN_END, RESULT_START, GAME_END,
  COMMENT_BRACKET, GAME_CUT, LINE_COMMENT_OPEN, LINE_COMMENT_END, BROKEN_RESUME, VARIATION_BRACKET
};

// Action per state (row) and byte class (column, in the order of Token). The PGN standard
// has two kinds of comment: "The first kind is the "rest of line" comment; this comment
// type starts with a semicolon character and continues to the end of the line"; the
// second is "{...}". Both are read wherever a token may stand, between tags as in the
// move text.
const Action Transition[STATE_NB][TOKEN_NB] = {
  // OTHER              SPACE              RESULT             MINUS              DOT
  // QUOTES             DOLLAR             LEFT_BRACKET       RIGHT_BRACKET      LEFT_BRACE
  // RIGHT_BRACE        LEFT_PAREN         RIGHT_PAREN        EVENT              ZERO
  // DIGIT              MOVE_HEAD          SEMICOLON
  {  // HEADER
     SKIP,              SKIP,              RESULT_START,      SKIP,              SKIP,
     SKIP,              SKIP,              TAG_OPEN,          SKIP,              COMMENT_OPEN,
     SKIP,              SKIP,              SKIP,              SKIP,              RESULT_START,
     NUMBER,            SKIP,              LINE_COMMENT_OPEN,
  },
  {  // TAG
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              POP,               SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,
  },
  {  // FEN_TAG
     FEN_CHAR,          FEN_CHAR,          FEN_CHAR,          FEN_CHAR,          FEN_CHAR,
     FEN_CLOSE,         FEN_CHAR,          FEN_CHAR,          FEN_CHAR,          FEN_CHAR,
     FEN_CHAR,          FEN_CHAR,          FEN_CHAR,          FEN_CHAR,          FEN_CHAR,
     FEN_CHAR,          FEN_CHAR,          FEN_CHAR,
  },
  {  // BRACE_COMMENT
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              COMMENT_BRACKET,   SKIP,              SKIP,
     POP,               SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,
  },
  {  // VARIATION
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              VARIATION_BRACKET, SKIP,              COMMENT_OPEN,
     SKIP,              VARIATION_OPEN,    POP,               SKIP,              SKIP,
     SKIP,              SKIP,              LINE_COMMENT_OPEN,
  },
  {  // NAG
     POP,               POP,               POP,               POP,               POP,
     POP,               POP,               POP,               POP,               POP,
     POP,               POP,               POP,               POP,               SKIP,
     SKIP,              POP,               LINE_COMMENT_OPEN,
  },
  {  // NEXT_MOVE
     SKIP,              SKIP,              RESULT_START,      FAIL,              FAIL,
     SKIP,              NAG_OPEN,          GAME_CUT,          SKIP,              COMMENT_OPEN,
     SKIP,              VARIATION_OPEN,    SKIP,              SKIP,              RESULT_START,
     NUMBER,            FAIL,              LINE_COMMENT_OPEN,
  },
  {  // MOVE_NUMBER
     FAIL,              TO_SAN,            RESULT_START,      RESULT_START,      TO_SAN,
     FAIL,              FAIL,              FAIL,              FAIL,              FAIL,
     FAIL,              FAIL,              FAIL,              FAIL,              SKIP,
     SKIP,              FAIL,              LINE_COMMENT_OPEN,
  },
  {  // NEXT_SAN
     SKIP,              SKIP,              RESULT_START,      SAN_START,         SKIP,
     SKIP,              NAG_OPEN,          GAME_CUT,          SKIP,              COMMENT_OPEN,
     SKIP,              VARIATION_OPEN,    SKIP,              SKIP,              ZERO,
     NUMBER,            SAN_START,         LINE_COMMENT_OPEN,
  },
  {  // READ_SAN
     SAN_CHAR,          SAN_END,           SAN_CHAR,          SAN_CHAR,          SAN_CHAR,
     SAN_CHAR,          SAN_CHAR,          SAN_CHAR,          SAN_CHAR,          COMMENT_OPEN,
     SAN_CHAR,          SAN_CHAR,          SAN_CHAR,          SAN_CHAR,          SAN_CHAR,
     SAN_CHAR,          SAN_CHAR,          SAN_END,
  },
  {  // RESULT
     SKIP,              GAME_END,          SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,
  },
  {  // SKIP_GAME
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              RESUME,            SKIP,
     SKIP,              SKIP,              SKIP,
  },
  {  // LINE_COMMENT
     SKIP,              LINE_COMMENT_END,  SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,
  },
  {  // BROKEN_GAME
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              BROKEN_RESUME,     SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,              SKIP,              SKIP,
     SKIP,              SKIP,              SKIP,
  },
};

std::uint8_t ToToken[256];  // byte class of every byte value
bool WordByte[256];         // true for the bytes that go on a move word being read

// True when the bytes from p on are `text` (never reads outside [begin, end)).
bool looking_at(const char* p, const char* begin, const char* end, const char* text) {
  std::size_t n = std::strlen(text);
  return p >= begin && p <= end && std::size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when the "[" at p opens a line of a tag: "[" and a letter at a line's start.
bool opens_tag_line(const char* p, const char* begin, const char* end) {
  return p > begin && (p[-1] == '\n' || p[-1] == '\r') && end - p > 1 &&
         std::isalpha(static_cast<unsigned char>(p[1]));
}

// The byte at p as a message names it.
std::string byte_named(char c) {
  if (c > ' ' && c < 127)
    return std::string("\"") + c + "\"";
  char text[16];
  std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned char>(c));
  return text;
}

// What is wrong at p, where the scan in `state` met a byte the move text cannot hold,
// followed by the text from the start of that word to the end of its line (50 bytes at
// most).
std::string problem_at(int state, const char* p, const char* lineLimit, const char* end) {
  std::string what;
  if (state == VARIATION)
    what = "a variation is not closed before the tags of the next game";
  else if (state == MOVE_NUMBER)
    what = "a move number runs into " + byte_named(*p) + " where \".\" or a blank was expected";
  else if (ToToken[static_cast<unsigned char>(*p)] == TOKEN_MOVE_HEAD)
    what = "a move stands where a move number was expected";
  else
    what = byte_named(*p) + " stands where a move number was expected";
  const char* from = p;
  while (from > lineLimit && !is_blank(from[-1]))
    --from;
  const char* to = from;
  while (to < end && to - from < 50 && *to != '\n' && *to != '\r')
    ++to;
  while (to < end && to > from && (static_cast<unsigned char>(*to) & 0xC0) == 0x80)
    --to;  // not inside a UTF-8 sequence
  return what + ": \"" + std::string(from, to) + "\"";
}

}  // namespace

PgnScanner::PgnScanner(const char* b, const char* e, const char* at, std::uint64_t offset)
    : begin(b), end(e), nextByte(at), state(HEADER), gameOffset(offset), gameStart(at) {}

// Enters a nested part: remembers the state to return to.
void PgnScanner::push(int s) {
  if (depth < STATE_STACK_SIZE)
    stack[depth++] = s;
  else
    ++excess;
}

// Leaves a nested part: back to the remembered state.
void PgnScanner::pop() {
  if (excess > 0) {
    --excess;  // every entry past the capacity is a variation inside a variation
    state = stack[depth - 1];
  } else if (depth > 0)
    state = stack[--depth];
  else
    state = HEADER;
}

// Appends a byte of a move word; a full buffer marks the game truncated.
void PgnScanner::append_move_byte(char c) {
  if (movesLen + 1 < MOVE_BUFFER_SIZE)  // keep room for the word's NUL
    moves[movesLen++] = c;
  else
    truncated = true;
}

// Passes over the bytes after p, before `until`, whose action in the current state is to
// skip them; returns the last of them (p when there is none).
const char* PgnScanner::skip_run(const char* p, const char* until) const {
  while (p + 1 < until && Transition[state][ToToken[static_cast<unsigned char>(p[1])]] == SKIP)
    ++p;
  return p;
}

// Appends the byte at p and the word bytes after it before `until`; returns the last
// byte appended.
const char* PgnScanner::read_word(const char* p, const char* until) {
  for (;; ++p) {
    append_move_byte(*p);
    if (p + 1 >= until || !WordByte[static_cast<unsigned char>(p[1])])
      return p;
  }
}

// Ends the move word being read and decides who moves next.
void PgnScanner::end_word() {
  if (!truncated) {
    moves[movesLen++] = '\0';
    lastWordEnd = movesLen;
  }
  ++counters->moves;
  state = side == 0 ? NEXT_SAN : NEXT_MOVE;
  side ^= 1;
}

// Reads the game result from the byte that starts it.
void PgnScanner::set_result(const char* p) {
  switch (*p) {
    case '-':
      result = p > begin && p[-1] == '1'   ? Format::WHITE_WINS
               : p > begin && p[-1] == '0' ? Format::BLACK_WINS
                                           : Format::NO_RESULT;
      break;
    case '/': result = Format::DRAWN; break;
    case '0': result = Format::BLACK_WINS; break;
    default: result = Format::NO_RESULT;
  }
  state = RESULT;
}

// Hands the game read so far, whose bytes end at textEnd, to the sink.
void PgnScanner::end_game(const char* textEnd) {
  GameText g{moves,     moves + lastWordEnd, fen,      fen + fenLen,
             gameOffset, result,              truncated, fenTruncated,
             gameStart,  textEnd,             problem.empty() ? nullptr : problem.c_str()};
  sink->game(g);
  ++counters->games;
}

// Starts a new game at p after forgetting the last one.
void PgnScanner::start_game(const char* p) {
  reset_game();
  gameStart = p;
  gameOffset = std::uint64_t(p - begin);
  state = HEADER;
}

// Forgets the game's words, FEN, side, result and nesting.
void PgnScanner::reset_game() {
  movesLen = lastWordEnd = fenLen = 0;
  truncated = fenTruncated = false;
  side = 0;
  result = Format::NO_RESULT;
  depth = excess = 0;
  problem.clear();
}

// Marks the game broken at the byte p, which its move text cannot hold: the rest of the
// game is passed over up to the next line that opens a tag.
void PgnScanner::break_game(const char* p) {
  problem = problem_at(state, p, gameStart, end);
  state = BROKEN_GAME;
}

// Opens a tag at the "[" at p; returns the byte after which scanning goes on.
const char* PgnScanner::open_tag(const char* p) {
  if (looking_at(p + 1, begin, end, "Variant ") &&
      !looking_at(p + 9, begin, end, "\"Standard\"")) {
    state = SKIP_GAME;
    return p;
  }
  push(state);
  if (looking_at(p + 1, begin, end, "FEN \"")) {
    state = FEN_TAG;
    return p + 5;
  }
  state = TAG;
  return p;
}

void init_scanner_tables() {
  static const struct {
    const char* bytes;
    Token token;
  } Classes[] = {
      {"\t\n\r !#+?", TOKEN_SPACE}, {"*/", TOKEN_RESULT}, {"-", TOKEN_MINUS},
      {".", TOKEN_DOT}, {"\"", TOKEN_QUOTES}, {"$", TOKEN_DOLLAR},
      {"[", TOKEN_LEFT_BRACKET}, {"]", TOKEN_RIGHT_BRACKET}, {"{", TOKEN_LEFT_BRACE},
      {"}", TOKEN_RIGHT_BRACE}, {"(", TOKEN_LEFT_PAREN}, {")", TOKEN_RIGHT_PAREN},
      {"E", TOKEN_EVENT}, {"0", TOKEN_ZERO}, {"123456789", TOKEN_DIGIT},
      {"BKNOQRoabcdefgh", TOKEN_MOVE_HEAD}, {";", TOKEN_SEMICOLON}};
  std::memset(ToToken, TOKEN_OTHER, sizeof(ToToken));
  for (const auto& c : Classes)
    for (const char* p = c.bytes; *p; ++p)
      ToToken[static_cast<unsigned char>(*p)] = std::uint8_t(c.token);
  for (int c = 0; c < 256; ++c)
    WordByte[c] = Transition[READ_SAN][ToToken[c]] == SAN_CHAR;
}

void PgnScanner::run(const char* until, GameSink& s, ScanCounters& c) {
  sink = &s;
  counters = &c;
  const char* p = nextByte;
  for (; p < until; ++p) {
    switch (Transition[state][ToToken[static_cast<unsigned char>(*p)]]) {
      case FAIL: break_game(p); break;
      case SKIP:
        if (state == TAG || state == LINE_COMMENT) {
          // within a tag only its "]" counts, within a comment to the line's end only the
          // line feed: go straight to it
          const void* close =
              std::memchr(p + 1, state == TAG ? ']' : '\n', std::size_t(until - p - 1));
          p = close ? static_cast<const char*>(close) - 1 : until - 1;
        } else
          p = skip_run(p, until);
        break;
      case RESUME:
        if (looking_at(p - 1, begin, end, "[Event ")) {
          start_game(p - 1);
          p -= 2;  // the "[" is read again
        }
        break;
      case TAG_OPEN: p = open_tag(p); break;
      case COMMENT_OPEN: push(state); state = BRACE_COMMENT; break;
      case FEN_CHAR:
        if (fenLen + 1 < FEN_BUFFER_SIZE)
          fen[fenLen++] = *p;
        else
          fenTruncated = true;
        break;
      case FEN_CLOSE:
        fen[fenLen] = '\0';
        if (std::strstr(fen, " b "))
          side = 1;
        state = TAG;
        break;
      case VARIATION_OPEN: push(state); state = VARIATION; break;
      case NAG_OPEN: push(state); state = NUMERIC_ANNOTATION_GLYPH; break;
      case POP: pop(); break;
      case NUMBER: state = MOVE_NUMBER; p = skip_run(p, until); break;
      case TO_SAN: state = NEXT_SAN; p = skip_run(p, until); break;
      case ZERO:
        if (end - p > 2 && p[2] == '0') {
          append_move_byte(*p);
          state = READ_SAN;
        } else
          set_result(p);
        break;
      case SAN_START:
        state = READ_SAN;
        [[fallthrough]];
      case SAN_CHAR:
        p = read_word(p, until);
        // Most words end at a blank: take it here.
        if (p + 1 >= until ||
            Transition[READ_SAN][ToToken[static_cast<unsigned char>(p[1])]] != SAN_END)
          break;
        ++p;
        [[fallthrough]];
      case SAN_END:
        end_word();
        if (*p == ';') {
          --p;  // the comment opens in the state after the word
          break;
        }
        p = skip_run(p, until);
        break;
      case RESULT_START: set_result(p); break;
      case GAME_END:
        // at the line end after the result: a line feed, or a carriage return alone (the
        // line end of old Mac files)
        if (*p == '\n' || (*p == '\r' && (end - p == 1 || p[1] != '\n'))) {
          end_game(p + 1);
          start_game(p + 1);
        }
        break;
      case COMMENT_BRACKET:
        if (!looking_at(p, begin, end, "[Event "))
          break;
        [[fallthrough]];
      case GAME_CUT:
        end_game(p);
        start_game(p);
        p = open_tag(p);
        break;
      case LINE_COMMENT_OPEN:
        if (state == NUMERIC_ANNOTATION_GLYPH)
          pop();  // the comment ends the glyph
        push(state == MOVE_NUMBER ? NEXT_SAN : state);
        state = LINE_COMMENT;
        break;
      case LINE_COMMENT_END:
        if (*p == '\n')
          pop();
        else {
          const void* nl = std::memchr(p + 1, '\n', std::size_t(until - p - 1));
          p = nl ? static_cast<const char*>(nl) - 1 : until - 1;
        }
        break;
      case VARIATION_BRACKET:
        // A variation still open at a line that opens a tag: the game is broken there,
        // and the "[" is read again as the broken game's end.
        if (opens_tag_line(p, begin, end)) {
          break_game(p);
          --p;
        }
        break;
      case BROKEN_RESUME:
        if (opens_tag_line(p, begin, end)) {
          end_game(p);
          start_game(p);
          p = open_tag(p);
        }
        break;
    }
  }
  nextByte = p;
}

void PgnScanner::finish(GameSink& s, ScanCounters& c) {
  sink = &s;
  counters = &c;
  // A text that ends inside a comment to the line's end or a move word ends them as a
  // line feed would.
  if (state == LINE_COMMENT)
    pop();
  if (state == READ_SAN)
    end_word();
  if (((lastWordEnd > 0 || state == RESULT) && state != HEADER && state != SKIP_GAME) ||
      state == BROKEN_GAME)
    end_game(end);
}

bool PgnScanner::fresh_at(const char* at, std::uint64_t offset) const {
  return nextByte == at && state == HEADER && depth == 0 && excess == 0 && movesLen == 0 &&
         lastWordEnd == 0 && fenLen == 0 && !truncated && !fenTruncated && side == 0 &&
         result == Format::NO_RESULT && gameOffset == offset && gameStart == at &&
         problem.empty();
}


void scan(const char* begin, const char* end, std::uint64_t firstOffset, GameSink& sink,
          ScanCounters& counters) {
  PgnScanner scanner(begin, end, begin, firstOffset);
  scanner.run(end, sink, counters);
  scanner.finish(sink, counters);
}

}  // namespace Trovik::Pgn
