// Turns a program's --help texts into a manual page: the main text, then one
// subsection per command, each kept as it is laid out on a terminal.
//   help_to_man OUT NAME SUMMARY VERSION SEE_ALSO PROGRAM [COMMAND]...
#include <cstdio>
#include <string>

namespace {

// Runs `PROGRAM [COMMAND] --help` and gives its standard output.
bool help_of(const std::string& program, const char* command, std::string* text) {
  std::string line = "'" + program + "'";
  if (command) line += std::string(" ") + command;
  line += " --help";
  FILE* p = popen(line.c_str(), "r");
  if (!p) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text->append(buffer, n);
  return pclose(p) == 0 && !text->empty();
}

// Roff text that prints as the given lines do: backslashes and minus signs
// escaped, no line read as a request.
std::string roff_lines(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: help_to_man OUT NAME SUMMARY VERSION SEE_ALSO PROGRAM [COMMAND]...\n");
    return 2;
  }
  const std::string out_path = argv[1], name = argv[2], summary = argv[3], version = argv[4],
                    see_also = argv[5], program = argv[6];
  std::string main_text;
  if (!help_of(program, nullptr, &main_text)) {
    std::fprintf(stderr, "help_to_man: %s --help gave no text\n", program.c_str());
    return 1;
  }
  std::string page = ".TH " + upper(name) + " 1 \"\" \"" + name + " " + version +
                     "\" \"User Commands\"\n.SH NAME\n" + name + " \\- " + summary +
                     "\n.SH DESCRIPTION\n.nf\n" + roff_lines(main_text) + ".fi\n";
  if (argc > 7) page += ".SH COMMANDS\n";
  for (int i = 7; i < argc; ++i) {
    std::string text;
    if (!help_of(program, argv[i], &text)) {
      std::fprintf(stderr, "help_to_man: %s %s --help gave no text\n", program.c_str(), argv[i]);
      return 1;
    }
    page += ".SS \"" + name + " " + argv[i] + "\"\n.nf\n" + roff_lines(text) + ".fi\n";
  }
  if (!see_also.empty()) page += ".SH SEE ALSO\n.BR " + see_also + " (1)\n";
  FILE* f = std::fopen(out_path.c_str(), "w");
  if (!f || std::fwrite(page.data(), 1, page.size(), f) != page.size() || std::fclose(f) != 0) {
    std::perror(out_path.c_str());
    return 1;
  }
  return 0;
}
