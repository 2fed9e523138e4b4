// What the shared-library tests share: the test movie in a private folder,
// and the shared objects this process has loaded.
#pragma once

#include <string>
#include <vector>

// Writes the test movie (176x144, 30 frames, one silent track with id 5)
// into a new private folder; its path, or empty on failure. The folder goes
// when the program ends.
std::string write_test_movie();

// Paths of every object loaded into this process.
std::vector<std::string> loaded_objects();

// True when one of them has text in its file name.
bool loaded(const char* text);
