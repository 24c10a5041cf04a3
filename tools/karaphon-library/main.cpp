/*
 * Passes the arguments and standard streams on; the result becomes the exit status.
 */
#include "tools/karaphon-library/LibraryCommand.h"

#include <iostream>

int main(int argc, char** argv) {
    return LibraryCommand::Run(argc, argv, std::cout, std::cerr);
}
