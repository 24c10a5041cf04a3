#pragma once
// What a zip archive holds, read with libzip, for the scanner: the names of its files
// and one member's bytes. Nothing is ever written out. This is the one place the
// library reads zips, so that it can follow the player's own zip reader later.
#include <string>
#include <vector>

// The names of the files in the archive (directories left out). False with a reason
// when it is not a readable zip.
bool ListZipMembers(const std::string& zipPath, std::vector<std::string>& names,
                    std::string& reason);
// The whole member, checked against its CRC; refused above maxBytes.
bool ReadZipMember(const std::string& zipPath, const std::string& member, std::vector<char>& bytes,
                   std::size_t maxBytes, std::string& reason);
