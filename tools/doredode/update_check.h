// The weekly reminder to look for a newer version: the date rules, the
// question, the version-check address, and the sibling program whose
// presence enables the reminder. The player supplies its own settings store,
// message box, browser start and window through an UpdateCheckHost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace doredode {

inline constexpr const char* UPDATE_SETTING = "LastVersionCheckDate";
inline constexpr const char* UPDATE_BUILD_DATE = "2011-04-05";  // also the stored default
inline constexpr uint32_t UPDATE_DATE_CAPACITY = 15;            // bytes read of the stored date
inline constexpr const char* UPDATE_VERSION = "1.99e";
inline constexpr const char* UPDATE_QUESTION_CAPTION = "New version check...";
inline constexpr const char* UPDATE_QUESTION_TEXT =
    "It's been a while since you checked for a more recent Vexo version.\n\n"
    "Would you like to check for a newer version of Vexo on the Internet?\n\n"
    "If you choose to check for a new version, Vexo will close to allow the update to install.";
inline constexpr uint32_t UPDATE_PAGE_WAIT_MS = 250;
// The maker's site: the logo's link and the root of the version-check
// address, when the player's "VexoHomePage" setting does not name another.
inline constexpr const char* DEFAULT_HOME_PAGE = "https://www.orvane.example/";
// The address names the 64-bit build, as it does a 32-bit player on a 64-bit
// system.
inline constexpr bool UPDATE_FOR_64BIT = sizeof(void*) == 8;
inline constexpr const char* SIBLING_TOOL_NAME = "devorevu";

struct CheckDate {
  int32_t year, month, day;
};

// "%04i-%02i-%02i"; out holds at least 16 bytes.
void format_check_date(const CheckDate& date, char* out, size_t capacity);

// The same day two months earlier, and seven days earlier counted as the
// reminder counts them (day + 23 of the previous month in the first week, so
// that days such as 30 February can come out: the text only serves for
// comparison).
CheckDate two_months_before(const CheckDate& today);
CheckDate week_before(const CheckDate& today);

// Whether to ask today, given the stored date text (null or empty: never
// stored, which counts as the build date): not until two months after the
// build date, and not while the stored date is no older than a week.
bool update_question_due(const CheckDate& today, const char* stored);

// "<site root>/scripts/vexover.asp?[win64&]ver=1.99e" (slashes at the end of
// the root dropped). False when it does not fit.
bool update_page_address(const char* site_root, bool for_64bit, char* out, size_t capacity);

// The path of the sibling program: the executable's path with its file name
// replaced. False when it does not fit.
bool sibling_tool_path(const char* executable, char* out, size_t capacity);
// Whether the sibling program is installed beside the running executable.
bool sibling_tool_present();

// Starts xdg-open for address with an argument vector (no shell). The
// child's id goes to child for the caller to reap; false if it did not start.
bool start_web_browser(const char* address, pid_t* child);

// What the check needs from the player.
struct UpdateCheckHost {
  void* user;
  CheckDate (*today)(void* user);
  void (*read_setting)(void* user, const char* name, char* out, const char* default_text,
                       uint32_t capacity);
  void (*write_setting)(void* user, const char* name, const char* text);
  bool (*ask)(void* user, const char* caption, const char* text);  // true for Yes
  void (*open_address)(void* user, const char* address);
  void (*pause_ms)(void* user, uint32_t ms);
  void (*close_window)(void* user);
};

// For a movie named on the command line, when the sibling program is
// present: asks at most once a week whether to look for a newer version and,
// on Yes, opens the version-check page and closes the window. 1 when the user
// chose to update (the player then exits with code 1), else 0.
uint32_t check_for_update(const UpdateCheckHost& host, const char* site_root);

// Opens the version-check page, waits a moment, writes today's date and
// closes the window.
void open_update_page(const UpdateCheckHost& host, const char* site_root);

}  // namespace doredode
