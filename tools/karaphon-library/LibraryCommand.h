#pragma once
// The karaphon-library program: add and remove library folders, scan them, list and
// search the songs, on the player's database or the one --db names. Exit status 0;
// 1 when files were skipped (each named on standard error, the rest indexed) or a
// folder was missing; 2 for bad usage; 3 when the database cannot be used; 130 when
// interrupted.
#include <ostream>

class LibraryCommand {
public:
    static int Run(int argc, char** argv, std::ostream& out, std::ostream& err);
};
