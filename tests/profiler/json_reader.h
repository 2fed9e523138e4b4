// A strict JSON reader for checking the traces the client writes: the whole
// text must be one valid JSON value in valid UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace twlite_test {

struct JsonValue {
  enum Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
  bool flag = false;
  double number = 0;
  std::string text;                                        // STRING, decoded
  std::vector<JsonValue> items;                            // ARRAY
  std::vector<std::pair<std::string, JsonValue>> members;  // OBJECT, in order

  // The member's value, or null when absent (or not an object).
  const JsonValue* find(const char* key) const;
  // The member's text, or "" when it is not a string.
  std::string text_of(const char* key) const;
};

// Parses text; false (with where it stopped in error) when it is not valid.
bool parse_json(const std::string& text, JsonValue* out, std::string* error);

}  // namespace twlite_test
