#pragma once
// The rotation as a page for the singers' phones shows it: who sings now, who is
// next, and each singer's place with an estimate of the wait.
#include <cstdint>
#include <string>
#include <vector>

struct RotationPlace {
    std::int64_t singerId = 0;
    std::string name;
    int place = 0;           // 1: next up (0: singing now); in order of the turns to come
    int songs = 0;           // songs queued
    std::int64_t waitMs = 0; // until their next turn; -1 with nothing queued
};

struct RotationSnapshot {
    std::string singingNow; // empty between songs
    std::string songNow;    // its title
    std::string nextUp;     // empty when nobody has a song queued
    std::vector<RotationPlace> places;
};
