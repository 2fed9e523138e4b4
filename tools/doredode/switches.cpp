#include "tools/doredode/switches.h"

namespace doredode {
namespace {

// Only ASCII letters change case; switch letters are ASCII.
uint8_t upper(char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<uint8_t>(u - 32) : u;
}

// The character at i as an unsigned code, 0 past the end.
uint8_t code_at(const std::string& s, size_t i) {
  return i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool is_switch_at(const std::string& s, size_t i, char letter) {
  return s[i] == '/' && i + 1 < s.size() && upper(s[i + 1]) == upper(letter);
}

// First "/X" followed by a digit or by '-' and a digit; npos when none.
size_t find_number_switch(const std::string& s, char letter) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!is_switch_at(s, i, letter)) continue;
    const uint8_t c = code_at(s, i + 2);
    if (is_digit(c) || (c == '-' && is_digit(code_at(s, i + 3)))) return i;
  }
  return std::string::npos;
}

// Decimal digits at *pos, accumulated with 32-bit wrapping.
uint32_t read_digits(const std::string& s, size_t* pos, uint32_t start, uint32_t* scale) {
  uint32_t v = start;
  while (is_digit(code_at(s, *pos))) {
    v = v * 10u + static_cast<uint32_t>(s[*pos] - '0');
    if (scale) *scale *= 10u;
    ++*pos;
  }
  return v;
}

uint32_t gcd(uint32_t a, uint32_t b) {
  while (b) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

void reduce(uint32_t* num, uint32_t* den) {
  while (*num && *den) {
    const uint32_t g = gcd(*num, *den);
    if (g == 1) break;
    *num /= g;
    *den /= g;
  }
}

// "d[.d]" at *pos as a reduced fraction; the '.' is taken even without
// digits after it.
void read_decimal(const std::string& s, size_t* pos, uint32_t* num, uint32_t* den) {
  *den = 1;
  *num = read_digits(s, pos, 0, nullptr);
  if (code_at(s, *pos) == '.') {
    ++*pos;
    *num = read_digits(s, pos, *num, den);
  }
  reduce(num, den);
}

// Where the argument of a switch whose letter is at letter_pos ends, not
// going past limit: a quoted argument ends after its closing quote; a plain
// one at the next character of code 32 or below or '/'.
size_t argument_end(const std::string& s, size_t letter_pos, size_t limit) {
  size_t k = letter_pos + 1;
  if (k < limit && s[k] == '"') {
    const size_t q = s.find('"', k + 1);
    return (q == std::string::npos || q >= limit) ? limit : q + 1;
  }
  while (k < limit && code_at(s, k) > 32 && s[k] != '/') ++k;
  return k;
}

}  // namespace

bool has_switch(std::string& line, char letter) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (is_switch_at(line, i, letter) && code_at(line, i + 2) < '0') {
      line.erase(i, 2);
      return true;
    }
  }
  return false;
}

bool number_switch(std::string& line, char letter, int32_t* value) {
  const size_t i = find_number_switch(line, letter);
  if (i == std::string::npos) return false;
  size_t pos = i + 2;
  const bool negative = line[pos] == '-';
  if (negative) ++pos;
  const uint32_t v = read_digits(line, &pos, 0, nullptr);
  line.erase(i, pos - i);
  *value = static_cast<int32_t>(negative ? 0u - v : v);
  return true;
}

int32_t int_switch(std::string& line, char letter, int32_t default_value) {
  int32_t v = default_value;
  number_switch(line, letter, &v);
  return v;
}

bool fraction_switch(std::string& line, char letter, int32_t* numerator, int32_t* denominator,
                     int32_t default_numerator, int32_t default_denominator) {
  const size_t i = find_number_switch(line, letter);
  if (i == std::string::npos) {
    *numerator = default_numerator;
    *denominator = default_denominator;
    return false;
  }
  size_t pos = i + 2;
  const bool negative = line[pos] == '-';
  if (negative) ++pos;
  uint32_t num, den;
  read_decimal(line, &pos, &num, &den);
  if (code_at(line, pos) == ';') {
    ++pos;
    uint32_t num2, den2;
    read_decimal(line, &pos, &num2, &den2);
    const uint32_t n = num * den2;
    den = den * num2;
    num = n;
    reduce(&num, &den);
  }
  if (negative) num = 0u - num;
  if (den == 0) den = 1;
  line.erase(i, pos - i);
  *numerator = static_cast<int32_t>(num);
  *denominator = static_cast<int32_t>(den);
  return true;
}

bool text_switch(std::string& line, char letter, std::string* out) {
  out->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (!is_switch_at(line, i, letter) || code_at(line, i + 2) <= 32) continue;
    const size_t start = i + 2;
    size_t end;
    if (line[start] == '"') {
      // Without a closing quote the argument is the rest of the line.
      const size_t q = line.find('"', start + 1);
      const size_t text_end = q == std::string::npos ? line.size() : q;
      out->assign(line, start + 1, text_end - start - 1);
      end = q == std::string::npos ? line.size() : q + 1;
    } else {
      end = argument_end(line, i + 1, line.size());
      out->assign(line, start, end - start);
    }
    line.erase(i, end - i);
    return true;
  }
  return false;
}

void cancel_switches(std::string& line) {
  size_t i = 0;
  while ((i = line.find('/', i)) != std::string::npos) {
    if (code_at(line, i + 1) != '-') {
      ++i;
      continue;
    }
    if (i + 2 >= line.size()) {
      line.erase(i);
      return;
    }
    const char letter = line[i + 2];
    for (size_t j = 0; j < i;) {
      if (line[j] == '/' && j + 1 < i && upper(line[j + 1]) == upper(letter)) {
        const size_t end = argument_end(line, j + 1, i);
        line.erase(j, end - j);
        i -= end - j;
      } else {
        ++j;
      }
    }
    line.erase(i, 3);
  }
}

}  // namespace doredode
