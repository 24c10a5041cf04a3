// The player: one process, one window.
#include "app/PlayerApp.h"

int main(int argc, char** argv) {
    PlayerApp theApp;
    return theApp.Run(argc, argv);
}
