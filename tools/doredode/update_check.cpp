/*
 * Decides whether the update reminder is due and carries out the user's answer. Dates are turned
 * into fixed-width text and compared as strings. check_for_update reads the stored date, records
 * today's, asks, and on Yes goes on to open_update_page, which ends by closing the window.
 * Settings, question, browser and window are reached through the host's callbacks; the
 * sibling-program and browser-start helpers work on the system directly and are not called by the
 * check.
 */
#include "tools/doredode/update_check.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace doredode {

// Zero padding with the largest unit first makes strcmp order equal date order: "2011-04-05" sorts
// before "2011-10-01", while an unpadded "2011-4-5" would sort after it.
void format_check_date(const CheckDate& d, char* out, size_t capacity) {
  // Four and two digits are all a date needs; the limits keep the text short.
  std::snprintf(out, capacity, "%04u-%02u-%02u", static_cast<uint32_t>(d.year) % 10000u,
                static_cast<uint32_t>(d.month) % 100u, static_cast<uint32_t>(d.day) % 100u);
}

CheckDate two_months_before(const CheckDate& t) {
  // 15 January 2012 becomes 2011-11-15.
  if (t.month <= 2) return {t.year - 1, t.month + 10, t.day};
  return {t.year, t.month - 2, t.day};
}

CheckDate week_before(const CheckDate& t) {
  if (t.day > 7) return {t.year, t.month, t.day - 7};
  // Days 1 to 7 map to 24 to 30 of the previous month: 3 January 2012 gives 2011-12-26.
  if (t.month == 1) return {t.year - 1, 12, t.day + 23};
  return {t.year, t.month - 1, t.day + 23};
}

bool update_question_due(const CheckDate& today, const char* stored) {
  char two_months_ago[16];
  char week_ago[16];
  format_check_date(two_months_before(today), two_months_ago, sizeof two_months_ago);
  format_check_date(week_before(today), week_ago, sizeof week_ago);
  // Equality still counts as too early: with the build date 2011-04-05 the first day that can ask
  // is 2011-06-06.
  if (std::strcmp(UPDATE_BUILD_DATE, two_months_ago) >= 0) return false;
  const char* last = stored && stored[0] ? stored : UPDATE_BUILD_DATE;
  // On 2011-06-20 the limit is 2011-06-13: a stored 2011-06-13 stays quiet, 2011-06-12 asks. A
  // stored date in the future stays quiet too.
  return std::strcmp(last, week_ago) < 0;
}

bool update_page_address(const char* site_root, bool for_64bit, char* out, size_t capacity) {
  size_t root_length = site_root ? std::strlen(site_root) : 0;
  while (root_length && site_root[root_length - 1] == '/') --root_length;
  const int n = std::snprintf(out, capacity, "%.*s/scripts/vexover.asp?%sver=%s",
                              static_cast<int>(root_length), site_root ? site_root : "",
                              for_64bit ? "win64&" : "", UPDATE_VERSION);
  // snprintf returns the full length it wanted, so a result equal to capacity already means the
  // text was cut.
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

bool sibling_tool_path(const char* executable, char* out, size_t capacity) {
  const char* slash = std::strrchr(executable, '/');
  // The count includes the slash; without one it is 0 and the result is the bare tool name.
  const size_t folder = slash ? static_cast<size_t>(slash - executable) + 1 : 0;
  const int n = std::snprintf(out, capacity, "%.*s%s", static_cast<int>(folder), executable,
                              SIBLING_TOOL_NAME);
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

bool sibling_tool_present() {
  char executable[4096];
  // readlink adds no terminating zero, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (n <= 0) return false;
  executable[n] = 0;
  char sibling[4096 + 16];
  struct stat st;
  return sibling_tool_path(executable, sibling, sizeof sibling) && stat(sibling, &st) == 0;
}

bool start_web_browser(const char* address, pid_t* child) {
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(address), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number, not -1. Success means the process
  // started, not that a page opened.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  if (child) *child = pid;
  return true;
}

namespace {

// Fetches the date anew, so a question left open past midnight stores the new day.
void write_today(const UpdateCheckHost& host) {
  char today[16];
  format_check_date(host.today(host.user), today, sizeof today);
  host.write_setting(host.user, UPDATE_SETTING, today);
}

}  // namespace

uint32_t check_for_update(const UpdateCheckHost& host, const char* site_root) {
  const CheckDate today = host.today(host.user);
  // The extra zeroed byte keeps the text terminated even when all 15 bytes are filled.
  char stored[UPDATE_DATE_CAPACITY + 1] = {};
  host.read_setting(host.user, UPDATE_SETTING, stored, UPDATE_BUILD_DATE, UPDATE_DATE_CAPACITY);
  if (!update_question_due(today, stored)) return 0;
  // Written before asking: the question comes at most once a week, whatever
  // the answer.
  write_today(host);
  if (!host.ask(host.user, UPDATE_QUESTION_CAPTION, UPDATE_QUESTION_TEXT)) return 0;
  open_update_page(host, site_root);
  return 1;
}

// An address that does not fit skips only the opening; the wait, the date and the closing still
// follow.
void open_update_page(const UpdateCheckHost& host, const char* site_root) {
  char address[2048];
  if (update_page_address(site_root, UPDATE_FOR_64BIT, address, sizeof address))
    host.open_address(host.user, address);
  host.pause_ms(host.user, UPDATE_PAGE_WAIT_MS);
  write_today(host);
  host.close_window(host.user);
}

}  // namespace doredode
