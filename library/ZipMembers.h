#pragma once
// What a zip archive holds, read with libzip, for the scanner: the names of its files
// and one member's bytes. Nothing is ever written out. This is the one place the
// library reads zips, so that it can follow the player's own zip reader later.
#include <cstdint>
#include <string>
#include <vector>

// The names of the files in the archive (directories left out). False with a reason
// when it is not a readable zip.
bool ListZipMembers(const std::string& zipPath, std::vector<std::string>& names,
                    std::string& reason);
// The whole member, checked against its CRC; refused above maxBytes.
bool ReadZipMember(const std::string& zipPath, const std::string& member, std::vector<char>& bytes,
                   std::size_t maxBytes, std::string& reason);
// The member's first count bytes (all of it when shorter) and its whole size, for
// reading the tags of a large member without inflating it all.
bool ReadZipMemberStart(const std::string& zipPath, const std::string& member, std::size_t count,
                        std::vector<char>& bytes, std::int64_t& size, std::string& reason);
