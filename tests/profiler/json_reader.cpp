/*
 * Turns JSON text into a tree of JsonValue by recursive descent, refusing what strict JSON or
 * UTF-8 does not allow. parse_json builds a Reader over the text and asks for one value; value
 * looks at the next character, hands over to string, number or literal, and calls itself for
 * members and items. They share one position, which moves forward past what was accepted, and one
 * error text. A false result travels straight up to parse_json, which also refuses anything but
 * white space after the value.
 */
#include "tests/profiler/json_reader.h"

#include <cstdlib>
#include <cstring>

namespace twlite_test {
namespace {

// Holds the text by reference, so the text must outlive the reader. at does not pass s.size(),
// which keeps the s.compare calls from throwing on a cut-off text.
struct Reader {
  const std::string& s;
  size_t at = 0;
  std::string error;

  // Returns false so that a caller can fail and return in one statement. The first message wins: a
  // bad digit in a low surrogate is reported as such, though string then calls fail again with its
  // own text.
  bool fail(const char* what) {
    if (error.empty()) error = std::string(what) + " at byte " + std::to_string(at);
    return false;
  }
  void skip_space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return fail("bad literal");
    at += n;
    return true;
  }
  // Puts six bits in each trailing byte: 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void put_utf8(std::string* out, unsigned code) {
    if (code < 0x80) {
      out->push_back(char(code));
    } else if (code < 0x800) {
      out->push_back(char(0xC0 | (code >> 6)));
      out->push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(char(0xE0 | (code >> 12)));
      out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(char(0x80 | (code & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (code >> 18)));
      out->push_back(char(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(char(0x80 | (code & 0x3F)));
    }
  }
  bool hex4(unsigned* code) {
    if (at + 4 > s.size()) return fail("short \\u escape");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s[at++];
      unsigned v;
      if (c >= '0' && c <= '9')
        v = unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        v = unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v = unsigned(c - 'A' + 10);
      else
        return fail("bad hex digit");
      *code = *code * 16 + v;
    }
    return true;
  }
  // One UTF-8 sequence copied to out; false if it is not valid.
  bool utf8(std::string* out) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    // The length comes from the lead byte. C0 and C1 could only start overlong forms, F5 and above
    // lie past 0x10FFFF, and 80 to BF are trailing bytes, so they all give 0.
    size_t n = b < 0x80                   ? 1
               : (b >= 0xC2 && b <= 0xDF) ? 2
               : (b >= 0xE0 && b <= 0xEF) ? 3
               : (b >= 0xF0 && b <= 0xF4) ? 4
                                          : 0;
    if (!n || at + n > s.size()) return fail("invalid UTF-8");
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    unsigned code = n == 1 ? b : b & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[at + i]);
      if ((c & 0xC0) != 0x80) return fail("invalid UTF-8");
      code = (code << 6) | (c & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 AF has the right shape but decodes to 0x2F,
    // which fits one byte.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return fail("invalid UTF-8");
    out->append(s, at, n);
    at += n;
    return true;
  }
  // Expects at on the opening quote and appends the decoded text to out; on failure out keeps what
  // was decoded so far.
  bool string(std::string* out) {
    ++at;  // opening quote
    for (;;) {
      if (at >= s.size()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return fail("raw control character in string");
      if (c != '\\') {
        if (!utf8(out)) return false;
        continue;
      }
      if (++at >= s.size()) return fail("unterminated escape");
      const char e = s[at++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(&code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (s.compare(at, 2, "\\u") != 0) return fail("lone surrogate");
            at += 2;
            if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
            // Each half carries ten bits: D83C DFAC gives 0x10000 + (0x3C << 10) + 0x3AC =
            // 0x1F3AC.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("lone surrogate");
          }
          put_utf8(out, code);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
  }
  // Checks the JSON grammar by hand first, because strtod alone would also take forms such as hex
  // or inf. A leading zero ends the integer part, so 012 reads as 0 and the caller then trips over
  // the 12.
  bool number(double* out) {
    const size_t start = at;
    if (s[at] == '-') ++at;
    if (at >= s.size() || !(s[at] >= '0' && s[at] <= '9')) return fail("bad number");
    if (s[at] == '0')
      ++at;
    else
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at < s.size() && s[at] == '.') {
      ++at;
      if (at >= s.size() || !(s[at] >= '0' && s[at] <= '9')) return fail("bad fraction");
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
      if (at >= s.size() || !(s[at] >= '0' && s[at] <= '9')) return fail("bad exponent");
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    }
    *out = std::strtod(s.substr(start, at - start).c_str(), nullptr);
    return true;
  }
  bool value(JsonValue* v, int depth) {
    // Bounds the recursion: the outermost value has depth 0, so a value inside 64 containers is
    // read and one inside 65 is refused.
    if (depth > 64) return fail("nested too deeply");
    skip_space();
    if (at >= s.size()) return fail("value expected");
    const char c = s[at];
    if (c == '{') {
      v->type = JsonValue::OBJECT;
      ++at;
      skip_space();
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        skip_space();
        if (at >= s.size() || s[at] != '"') return fail("member name expected");
        std::string key;
        if (!string(&key)) return false;
        skip_space();
        if (at >= s.size() || s[at] != ':') return fail("':' expected");
        ++at;
        JsonValue member;
        if (!value(&member, depth + 1)) return false;
        v->members.emplace_back(std::move(key), std::move(member));
        skip_space();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v->type = JsonValue::ARRAY;
      ++at;
      skip_space();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        JsonValue item;
        if (!value(&item, depth + 1)) return false;
        v->items.push_back(std::move(item));
        skip_space();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v->type = JsonValue::STRING;
      return string(&v->text);
    }
    if (c == 't') {
      v->type = JsonValue::BOOL;
      v->flag = true;
      return literal("true");
    }
    if (c == 'f') {
      v->type = JsonValue::BOOL;
      return literal("false");
    }
    if (c == 'n') {
      v->type = JsonValue::NUL;
      return literal("null");
    }
    // Whatever starts no other kind lands here, so a stray character is reported as a bad number.
    v->type = JsonValue::NUMBER;
    return number(&v->number);
  }
};

}  // namespace

// Repeated names are all kept in members; the first one is found.
const JsonValue* JsonValue::find(const char* key) const {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

std::string JsonValue::text_of(const char* key) const {
  const JsonValue* v = find(key);
  return v && v->type == STRING ? v->text : std::string();
}

// On failure out may hold the part read before the error. error may be null and is not touched on
// success.
bool parse_json(const std::string& text, JsonValue* out, std::string* error) {
  Reader r{text, 0, {}};
  *out = JsonValue{};
  bool ok = r.value(out, 0);
  if (ok) {
    r.skip_space();
    if (r.at != text.size()) ok = r.fail("text after the value");
  }
  if (!ok && error) *error = r.error;
  return ok;
}

}  // namespace twlite_test
