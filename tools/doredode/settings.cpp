#include "tools/doredode/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace doredode {
namespace {

constexpr const char* SETTINGS_FOLDER = "vexo";
constexpr const char* PROFILE_FILE = "profile.ini";
constexpr const char* STORE_FILE = "Orvitools.conf";
constexpr const char* DEFAULT_CONFIG_DIRS = "/etc/xdg";

// The per-user configuration folder; empty when neither variable gives one.
std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

std::string user_file(const char* file) {
  const std::string home = config_home();
  if (home.empty()) return {};
  return home + "/" + SETTINGS_FOLDER + "/" + file;
}

bool equal_names(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A settings file as lines. Entries are "name=value"; a profile groups them
// under "[section]" lines, the store has no sections.
struct SettingsFile {
  std::vector<std::string> lines;
};

// False when the file cannot be opened (a missing file among them).
bool load(const std::string& path, SettingsFile* f) {
  f->lines.clear();
  if (path.empty()) return false;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::string line;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      f->lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) f->lines.push_back(line);
  std::fclose(in);
  return true;
}

bool is_section_line(const std::string& line, std::string* name) {
  const std::string t = trimmed(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = trimmed(t.substr(1, t.size() - 2));
  return true;
}

// Index of the entry's line, or -1; section null means the lines before any
// section. *insert_at is where a new entry of that section belongs (-1: the
// section does not exist).
long find_entry(const SettingsFile& f, const char* section, const char* name, long* insert_at) {
  bool inside = section == nullptr;
  *insert_at = inside ? 0 : -1;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    std::string header;
    if (is_section_line(f.lines[i], &header)) {
      inside = section && equal_names(header, section);
      if (inside) *insert_at = static_cast<long>(i) + 1;
      continue;
    }
    if (!inside) continue;
    const std::string& line = f.lines[i];
    if (!trimmed(line).empty()) *insert_at = static_cast<long>(i) + 1;
    const size_t eq = line.find('=');
    if (eq != std::string::npos && equal_names(trimmed(line.substr(0, eq)), name))
      return static_cast<long>(i);
  }
  return -1;
}

bool lookup(const SettingsFile& f, const char* section, const char* name, bool trim_value,
            std::string* value) {
  long insert_at;
  const long i = find_entry(f, section, name, &insert_at);
  if (i < 0) return false;
  const std::string& line = f.lines[static_cast<size_t>(i)];
  *value = line.substr(line.find('=') + 1);
  if (trim_value) *value = trimmed(*value);
  return true;
}

void store_entry(SettingsFile* f, const char* section, const char* name, const char* text) {
  const std::string entry = std::string(name) + "=" + text;
  long insert_at;
  const long i = find_entry(*f, section, name, &insert_at);
  if (i >= 0) {
    f->lines[static_cast<size_t>(i)] = entry;
  } else if (insert_at >= 0) {
    f->lines.insert(f->lines.begin() + insert_at, entry);
  } else {
    if (!f->lines.empty() && !trimmed(f->lines.back()).empty()) f->lines.push_back("");
    f->lines.push_back(std::string("[") + section + "]");
    f->lines.push_back(entry);
  }
}

bool make_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the lines to a new file beside path and renames it over path, so a
// reader sees the old file or the new one, never a part. A symbolic link is
// followed: its target is replaced and the link kept.
bool save(const std::string& path_in, const SettingsFile& f) {
  std::string path = path_in;
  char resolved[PATH_MAX];
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!realpath(path.c_str(), resolved)) return false;
    path = resolved;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || !make_folders(path.substr(0, slash))) return false;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  std::string data;
  for (const std::string& line : f.lines) data += line + "\n";
  bool ok = true;
  for (size_t done = 0; ok && done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// For a file about to be rewritten: a missing file is an empty one, but one
// that exists and cannot be read must not be replaced by a single entry.
bool load_for_update(const std::string& path, SettingsFile* f) {
  if (load(path, f)) return true;
  return errno == ENOENT;
}

void copy_out(const std::string& value, char* out, uint32_t capacity) {
  const size_t n = value.size() < capacity - 1 ? value.size() : capacity - 1;
  std::memcpy(out, value.data(), n);
  out[n] = 0;
}

// The per-user store, or else the first system-wide one that opens.
bool open_store(SettingsFile* f) {
  if (load(user_file(STORE_FILE), f)) return true;
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = (dirs && dirs[0]) ? dirs : DEFAULT_CONFIG_DIRS;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/' && load(dir + "/" + SETTINGS_FOLDER + "/" + STORE_FILE, f))
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool read_setting(const char* name, char* out, const char* default_text, uint32_t capacity) {
  if (capacity == 0) return false;
  SettingsFile f;
  std::string value = default_text ? default_text : "";
  if (load(user_file(PROFILE_FILE), &f)) lookup(f, SETTINGS_SECTION, name, true, &value);
  copy_out(value, out, capacity);
  if (!open_store(&f)) return false;
  if (!lookup(f, nullptr, name, false, &value) || value.size() + 1 > capacity) return false;
  copy_out(value, out, capacity);
  return true;
}

bool write_setting(const char* name, const char* text) {
  // One line per entry: a line break would start another entry.
  if (std::strpbrk(text, "\r\n") || std::strpbrk(name, "\r\n=[")) return false;
  const std::string profile = user_file(PROFILE_FILE);
  const std::string store = user_file(STORE_FILE);
  if (profile.empty()) return false;
  SettingsFile f;
  if (load_for_update(profile, &f)) {
    store_entry(&f, SETTINGS_SECTION, name, text);
    save(profile, f);
  }
  if (!load_for_update(store, &f)) return false;
  store_entry(&f, nullptr, name, text);
  return save(store, f);
}

void read_quick_play(void*, char* out, uint32_t capacity) {
  read_setting(SETTING_QUICK_PLAY, out, "", capacity);
}

}  // namespace doredode
