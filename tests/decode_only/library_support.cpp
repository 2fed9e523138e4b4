/*
 * Has a separate program write the test movie into a temporary folder, and lists the objects
 * loaded into this process. The first call creates the folder and registers its removal at exit;
 * later calls reuse it. Running the writer as a child keeps its libraries out of that list.
 */
#include "library_support.h"

#include <link.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

std::string g_folder;

void remove_folder() {
  if (g_folder.empty()) return;
  std::remove((g_folder + "/movie.vxo").c_str());
  std::remove((g_folder + "/embedded.bin").c_str());
  rmdir(g_folder.c_str());
}

int add_object(dl_phdr_info* info, size_t, void* list) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
    static_cast<std::vector<std::string>*>(list)->push_back(info->dlpi_name);
  return 0;
}

}  // namespace

std::string write_test_movie() {
  if (g_folder.empty()) {
    char pattern[] = "/tmp/vexo_library_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    g_folder = pattern;
    std::atexit(remove_folder);
  }
  const pid_t child = fork();
  if (child == 0) {
    execl(MOVIE_WRITER, MOVIE_WRITER, g_folder.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the atexit handler, which would delete the parent's
    // folder.
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {};
  return g_folder + "/movie.vxo";
}

std::vector<std::string> loaded_objects() {
  std::vector<std::string> list;
  dl_iterate_phdr(add_object, &list);
  return list;
}

bool loaded(const char* text) {
  for (const std::string& path : loaded_objects()) {
    const size_t slash = path.rfind('/');
    // The search starts at the last slash, so folder names cannot match.
    if (path.find(text, slash == std::string::npos ? 0 : slash) != std::string::npos) return true;
  }
  return false;
}
