// karaphon-mp3-export IN.mp3 OUT.wav [--plain]: one engine export, for timing beside
// other decoders. --plain passes the decoded sound through the filter unchanged.
#include "bench/Mp3ExportJob.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--plain") != 0) || argc > 4) {
        std::fprintf(stderr, "usage: %s IN.mp3 OUT.wav [--plain]\n", argv[0]);
        return 2;
    }
    return ExportMp3File(argv[1], argv[2], argc == 3) ? 0 : 1;
}
