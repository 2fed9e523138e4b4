// What libvexo and libvexo-sdl export, as `nm -D` lists it, against the
// functions the public headers declare: nothing else leaves either library,
// and each holds exactly the functions of its own headers.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Declared {
  std::set<std::string> functions;  // to be defined by the library
  std::set<std::string> inline_functions;
};

std::string without_comments(const std::string& text) {
  static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  return std::regex_replace(text, comments, "");
}

// Namespace-scope function declarations start in the first column; members,
// parameters continued on the next line and slots are indented.
void add_declarations(const std::string& path, Declared* out) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  static const std::regex declaration(
      R"(^(inline\s+)?[A-Za-z_][\w\s\*&:<>,]*?\b([A-Za-z_]\w*)\s*\()");
  static const std::regex skipped(R"(^(#|using\b|constexpr\b|struct\b|enum\b|namespace\b|\}))");
  std::istringstream lines(without_comments(text.str()));
  std::string line;
  std::smatch m;
  std::string pending;  // a return type on a line of its own, as a formatter may leave it
  while (std::getline(lines, line)) {
    if (line.empty() || std::isspace(static_cast<unsigned char>(line[0]))) continue;
    if (!pending.empty()) line = pending + " " + line;
    pending.clear();
    if (line.find_first_of("(;{}#") == std::string::npos) {
      pending = line;
      continue;
    }
    if (std::regex_search(line, skipped)) continue;
    if (!std::regex_search(line, m, declaration)) continue;
    (m[1].matched ? out->inline_functions : out->functions).insert(m[2].str());
  }
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::vector<std::string> public_headers() {
  std::vector<std::string> names;
  DIR* dir = opendir(VEXO_HEADER_DIR);
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The two libraries' headers: SDL's as the build lists them, the engine's
// all the others.
struct Headers {
  Declared engine, sdl;
  std::set<std::string> all_inline;
};

Headers read_headers() {
  Headers h;
  const std::vector<std::string> sdl_names = split(VEXO_SDL_HEADERS);
  for (const std::string& name : public_headers()) {
    const bool is_sdl = std::find(sdl_names.begin(), sdl_names.end(), name) != sdl_names.end();
    add_declarations(std::string(VEXO_HEADER_DIR) + "/" + name, is_sdl ? &h.sdl : &h.engine);
  }
  for (const Declared* d : {&h.engine, &h.sdl})
    h.all_inline.insert(d->inline_functions.begin(), d->inline_functions.end());
  return h;
}

// The demangled names of the library's exported definitions.
std::vector<std::string> exported(const char* library) {
  std::vector<std::string> names;
  const std::string command = std::string("nm -D --defined-only -C '") + library + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // "address type name"
    const size_t type = s.find(' ');
    if (type == std::string::npos || type + 3 > s.size()) {
      names.push_back(s);
      continue;
    }
    names.push_back(s.substr(type + 3));
  }
  EXPECT_EQ(pclose(p), 0) << "nm failed on " << library;
  return names;
}

// vexo::name(...) with no deeper scope: name; otherwise empty.
std::string public_name(const std::string& symbol) {
  static const std::regex function(R"(^vexo::([A-Za-z_]\w*)(\(.*)?$)");
  std::smatch m;
  return std::regex_match(symbol, m, function) ? m[1].str() : std::string();
}

void expect_exports(const char* library, const Declared& own, const Headers& h) {
  std::set<std::string> found;
  for (const std::string& symbol : exported(library)) {
    const std::string name = public_name(symbol);
    const bool allowed = own.functions.count(name) != 0 || h.all_inline.count(name) != 0;
    EXPECT_TRUE(allowed) << library << " exports " << symbol
                         << ", which is not a function of its public headers";
    found.insert(name);
  }
  for (const std::string& name : own.functions)
    EXPECT_TRUE(found.count(name)) << library << " lacks vexo::" << name;
}

TEST(LibraryExports, HeadersDeclareFunctionsForBothLibraries) {
  const Headers h = read_headers();
  EXPECT_GT(h.engine.functions.size(), 10u);
  EXPECT_TRUE(h.engine.functions.count("open_movie"));
  EXPECT_TRUE(h.engine.functions.count("vexo_version"));
  EXPECT_TRUE(h.engine.inline_functions.count("file_handle_name"));
  EXPECT_TRUE(h.sdl.functions.count("open_buffer"));
  EXPECT_TRUE(h.sdl.functions.count("use_sdl_audio_device"));
  for (const std::string& name : h.sdl.functions)
    EXPECT_FALSE(h.engine.functions.count(name)) << name << " declared for both libraries";
}

TEST(LibraryExports, EngineLibraryExportsItsHeadersFunctionsOnly) {
  const Headers h = read_headers();
  expect_exports(VEXO_LIBRARY, h.engine, h);
}

TEST(LibraryExports, SdlLibraryExportsItsHeadersFunctionsOnly) {
  const Headers h = read_headers();
  expect_exports(VEXO_SDL_LIBRARY, h.sdl, h);
}

}  // namespace
