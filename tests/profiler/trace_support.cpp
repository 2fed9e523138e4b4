/*
 * Gives the profiler tests a folder that lives as long as its TempFolder, the contents of a file,
 * a trace read into events, and the stderr of a call. read_trace feeds read_file into parse_json
 * and hands out pointers into the tree it filled; unbalanced_zones works on such a list.
 * capture_stderr points descriptor 2 at a file in a TempFolder of its own, so it changes state
 * shared by the whole process while run executes.
 */
#include "tests/profiler/trace_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace twlite_test {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so pattern becomes the real name; on failure path stays
  // empty, which the destructor checks for.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/twlite_XXXXXX";
  if (mkdtemp(pattern.data())) path = pattern;
}

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> out;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  // rmdir takes only an empty folder, so the entries go first; unlink does not remove subfolders.
  for (const std::string& name : names()) unlink(file(name.c_str()).c_str());
  rmdir(path.c_str());
}

std::string read_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

bool read_trace(const std::string& path, JsonValue* trace, std::vector<const JsonValue*>* events) {
  std::string error;
  const std::string text = read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  if (!parse_json(text, trace, &error)) {
    ADD_FAILURE() << "not valid JSON: " << error;
    return false;
  }
  const JsonValue* list = trace->find("traceEvents");
  if (!list || list->type != JsonValue::ARRAY) {
    ADD_FAILURE() << "no traceEvents array";
    return false;
  }
  events->clear();
  // The pointers are good only while trace lives unchanged.
  for (const JsonValue& e : list->items) events->push_back(&e);
  return true;
}

std::string unbalanced_zones(const std::vector<const JsonValue*>& events) {
  std::map<double, int> open;  // by tid
  for (const JsonValue* e : events) {
    const std::string ph = e->text_of("ph");
    const JsonValue* tid = e->find("tid");
    if (!tid) return "event without tid";
    if (ph == "B") ++open[tid->number];
    // B then E ends at 0; an E that comes first gives -1 and is reported at once.
    if (ph == "E" && --open[tid->number] < 0)
      return "end without begin on thread " + std::to_string(int64_t(tid->number));
  }
  for (const auto& [tid, n] : open)
    if (n) return std::to_string(n) + " zones left open on thread " + std::to_string(int64_t(tid));
  return "";
}

std::string capture_stderr(const std::function<void()>& run) {
  TempFolder folder;
  const std::string path = folder.file("stderr");
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  run();
  // Flushed before descriptor 2 is put back, or buffered text would go to the old stderr.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return read_file(path);
}

}  // namespace twlite_test
