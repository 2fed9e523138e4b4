#include "tools/doredode/command_line.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace doredode {
namespace {

bool is_separator(char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  return u >= 1 && u <= 32;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An argument starting with '/' is a path when it names something that
// exists, or a file in an existing folder other than the root (a movie that
// is missing, has no extension yet, or carries a '|offset'). Anything else
// starting with '/' is switches, such as "/L5/S".
bool is_path_argument(const std::string& arg) {
  if (arg.empty() || arg[0] != '/') return true;
  if (exists(arg)) return true;
  const size_t last = arg.rfind('/');
  return last > 0 && is_folder(arg.substr(0, last));
}

}  // namespace

std::string process_command_line(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument would read back as an empty name, the end of the list.
    if (arg.empty()) continue;
    if (is_path_argument(arg)) {
      for (char& c : arg)
        if (c == '/') c = '\\';
    }
    bool quote = false;
    if (arg.find('"') == std::string::npos)
      for (char c : arg) quote = quote || is_separator(c);
    if (!line.empty()) line += ' ';
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
  }
  return line;
}

std::string assemble_command_line(const std::string& embedded, const std::string& process_part,
                                  bool screen_saver) {
  std::string line = embedded;
  if (screen_saver || process_part.empty()) return line;
  // Without a space the user's first name would run on from an embedded name.
  if (!line.empty()) line += ' ';
  line += process_part;
  return line;
}

void trim_spaces(std::string& text) {
  size_t b = 0;
  while (b < text.size() && is_separator(text[b])) ++b;
  size_t e = text.size();
  while (e > b && is_separator(text[e - 1])) --e;
  text = text.substr(b, e - b);
}

void next_name(std::string& list, std::string* name) {
  size_t b = 0;
  while (b < list.size() && is_separator(list[b])) ++b;
  list.erase(0, b);
  name->clear();
  if (list.empty()) return;
  if (list[0] == '"') {
    const size_t q = list.find('"', 1);
    if (q == std::string::npos) {
      // No closing quote: the rest, opening quote included, is the name.
      *name = list;
      list.clear();
    } else {
      name->assign(list, 1, q - 1);
      list.erase(0, q + 1);
    }
  } else {
    size_t e = 0;
    while (e < list.size() && !is_separator(list[e])) ++e;
    name->assign(list, 0, e);
    while (e < list.size() && is_separator(list[e])) ++e;
    if (e < list.size() && list[e] == ',') ++e;
    list.erase(0, e);
  }
  trim_spaces(*name);
  trim_spaces(list);
}

bool has_extension(const std::string& name) {
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '.') return true;
    if (name[i] == ':' || name[i] == '\\') return false;
  }
  return false;
}

std::string movie_path(const std::string& name) {
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool is_screen_saver_name(const std::string& file_name) {
  size_t n = file_name.size();
  if (n <= 4) return false;
  if (file_name[n - 1] == '"') --n;
  auto lower = [&](size_t i) {
    const char c = file_name[i];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  };
  return lower(n - 3) == 's' && lower(n - 2) == 'c' && lower(n - 1) == 'r';
}

InfoRequest info_request(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return INFO_HELP;
    if (!std::strcmp(argv[i], "--version")) return INFO_VERSION;
  }
  return INFO_NONE;
}

}  // namespace doredode
