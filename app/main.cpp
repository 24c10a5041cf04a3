// The player: one process, one window.
#include "app/window/PlayerApp.h"

int main(int argc, char** argv) {
    PlayerApp theApp;
    return theApp.Run(argc, argv);
}
