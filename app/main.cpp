// The player: one process, one window.
#include "CPlayerApp.h"

int main(int argc, char** argv) {
    CPlayerApp theApp;
    return theApp.Run(argc, argv);
}
