// What `cmake --install` puts beside the programs: manual pages made from
// their help texts, and bash completion that offers every option they take.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/tool_decode/tool_fixtures.h"
#include "tools/doredode/help_text.h"

namespace vexo {
namespace {

// The install runs once for the suite into a scratch folder, and the tests only read the resulting
// tree. Its status and output are kept in statics so that SetUp can fail each test with the
// install's own message.
class ToolInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new ScratchDir;
    std::string out;
    install_status_ = run_shell(std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIR +
                                    "' --prefix " + prefix_->path,
                                &out);
    install_output_ = out;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_output_; }

  static std::string file(const std::string& name) {
    const std::vector<uint8_t> b = slurp(prefix_->path + "/" + name);
    return std::string(b.begin(), b.end());
  }
  // The words completion offers after the given command line words.
  static std::set<std::string> complete(const std::string& script, const std::string& function,
                                        const std::string& words) {
    std::string out;
    // The script sits in single quotes, so the outer shell leaves ${...} and $((...)) to bash, and
    // words may hold double quotes but no single ones. COMP_CWORD is the last index: for vexotool
    // "" it is 1, and the word being completed is empty.
    const std::string line = "bash -c 'source " + prefix_->path +
                             "/share/bash-completion/completions/" + script + "; COMP_WORDS=(" +
                             words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " + function +
                             "; printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    EXPECT_EQ(run_shell(line, &out), 0) << out;
    std::set<std::string> got;
    size_t at = 0;
    // Blank lines are dropped, because printf prints one when COMPREPLY is empty; no offers then
    // give an empty set. Messages on stderr land in the same output and would show up as words.
    for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
      if (nl > at) got.insert(out.substr(at, nl - at));
    return got;
  }

  static ScratchDir* prefix_;
  static int install_status_;
  static std::string install_output_;
};

ScratchDir* ToolInstall::prefix_ = nullptr;
// Non-zero until an install has set it, so SetUp cannot pass by default.
int ToolInstall::install_status_ = -1;
std::string ToolInstall::install_output_;

// Roff text of a line as the page generator writes it.
std::string roff(std::string s) {
  std::string out;
  // One pass over the source, so the backslashes added here are not escaped again: --help becomes
  // \-\-help.
  for (char c : s)
    out += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
  return out;
}

TEST_F(ToolInstall, ManualPagesHoldEveryHelpText) {
  const std::string vexotool = file("share/man/man1/vexotool.1");
  ASSERT_EQ(vexotool.rfind(".TH VEXOTOOL 1", 0), 0u) << vexotool.substr(0, 200);
  // The trailing space separates the command from --help; the empty entry asks for the help of
  // vexotool itself.
  for (const char* command : {"", "info ", "decode ", "encode ", "bundle "}) {
    SCOPED_TRACE(command);
    std::string help;
    ASSERT_EQ(run_tool(std::string(command) + "--help", &help), 0);
    // Just the first line is looked up for vexotool, while the loop for doredode below checks each
    // line of its help.
    const std::string first_line = help.substr(0, help.find('\n'));
    EXPECT_NE(vexotool.find(roff(first_line)), std::string::npos);
    if (*command) {
      const std::string name(command, std::strlen(command) - 1);
      EXPECT_NE(vexotool.find(".SS \"vexotool " + name + "\""), std::string::npos);
    }
  }
  const std::string doredode = file("share/man/man1/doredode.1");
  ASSERT_EQ(doredode.rfind(".TH DOREDODE 1", 0), 0u) << doredode.substr(0, 200);
  const std::string help = doredode::help_text();
  for (size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_NE(doredode.find(roff(help.substr(at, nl - at))), std::string::npos)
        << help.substr(at, nl - at);
}

TEST_F(ToolInstall, CompletionOffersEveryOptionOfTheHelpTexts) {
  EXPECT_EQ(complete("vexotool", "_vexotool", "vexotool \"\""),
            (std::set<std::string>{"info", "decode", "encode", "bundle", "--help", "--version"}));
  // An option counts at a line start or after a space or '['. Group 1 leaves that leading
  // character out, and the closing \b keeps -o from matching the start of a longer word.
  const std::regex option(R"((?:^|[\s\[])(--[a-z][a-z-]*|-o)\b)");
  for (const char* command : {"info", "decode", "encode", "bundle"}) {
    SCOPED_TRACE(command);
    std::string help;
    ASSERT_EQ(run_tool(std::string(command) + " --help", &help), 0);
    const std::set<std::string> offered =
        complete("vexotool", "_vexotool", std::string("vexotool ") + command + " -");
    size_t options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
      ++options;
      EXPECT_TRUE(offered.count((*it)[1].str())) << (*it)[1].str();
    }
    // Without a minimum, a pattern that matched nothing would let the loop pass unchecked.
    EXPECT_GE(options, 3u);
  }
  // The last word is a prefix of a value, so the offers must be narrowed to the formats that start
  // with it.
  EXPECT_EQ(complete("vexotool", "_vexotool", "vexotool decode x.vxo --format rgb5"),
            (std::set<std::string>{"rgb555", "rgb565"}));
  // The player's switches, each as its help lists it.
  const std::set<std::string> switches = complete("doredode", "_doredode", "doredode /");
  const std::string help = doredode::help_text();
  const std::regex listed(R"(\n    (/[A-Z]))");
  size_t count = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), listed);
       it != std::sregex_iterator(); ++it) {
    ++count;
    EXPECT_TRUE(switches.count((*it)[1].str())) << (*it)[1].str();
  }
  // An exact count, so a switch added to the help fails here until the number is raised.
  EXPECT_EQ(count, 24u);
}

}  // namespace
}  // namespace vexo
