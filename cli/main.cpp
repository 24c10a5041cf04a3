// Placeholder entry point; the exporter's options arrive with the command-line work.
#include "CPlayFileThread.h"

int main() { return 0; }
